// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the web update check over HTTPS with Qt Network: the company
// page, the download page, then (once the user agreed) the installer and its
// signature, each into the user's cache folder. The decisions are the core's
// (engine/web_update.h); this only fetches, bounds and stores.
#include "common/bilingual.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QNetworkAccessManager;

struct WebUpdateConfig {
    QString site;         // https://host[:port], no trailing slash
    QString publicKeyHex; // Ed25519 public key of the maker, 64 hex digits
    QStringList caFiles;  // extra trusted certificates (PEM), besides the system's
    QString cacheDir;     // where pages and the installer go
    uint32_t programVersion = 0;
    int timeoutMs = 30000;
    // [update] site, publicKey, caCertificates of torva32.ini in appDir; the
    // cache folder below the XDG cache folder.
    static WebUpdateConfig fromSettings(const QString& appDir, uint32_t programVersion);
};

class WebUpdateRun : public QObject {
    Q_OBJECT
  public:
    enum class Outcome { noUpdate, failed, verified, cancelled };
    explicit WebUpdateRun(WebUpdateConfig config, QObject* parent = nullptr);
    ~WebUpdateRun() override;

    // Fetches and scans both pages; ends with offered() or finished().
    void start();
    // After offered(): fetches the installer and its signature and checks it.
    void fetchInstaller();
    void cancel();
    bool running() const { return reply_ != nullptr; }
    const QString& installerPath() const { return installerPath_; }
    uint32_t offeredVersion() const { return offeredVersion_; }
    const QString& installerUrl() const { return installerUrl_; }

  signals:
    void line(const Bilingual& line); // for the list box
    void offered(uint32_t version);
    void finished(WebUpdateRun::Outcome outcome);

  private:
    using Done = std::function<void(const QByteArray*)>; // nullptr: failed, the line is out
    void fetch(const QString& path, const QString& file, qint64 maxBytes, const QString& okName, Done done);
    void end(Outcome o);
    void afterInstaller(const QByteArray* data);

    WebUpdateConfig cfg_;
    QNetworkAccessManager* net_;
    QPointer<QNetworkReply> reply_;
    QString installerPath_, installerUrl_, installerSubPath_;
    uint32_t offeredVersion_ = 0;
    bool ended_ = false;
};
