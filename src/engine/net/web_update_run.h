// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the web update check over HTTPS with Qt Network: the company
// page, the download page and the installer's signed manifest, then (once
// the user agreed) the installer itself, streamed into a temporary file in
// the user's cache folder and checked as it arrives. The decisions are the
// core's (engine/web_update.h); this only fetches, bounds and stores. One
// deadline covers the whole run on the network.
#include "common/bilingual.h"
#include "engine/web_update.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTemporaryFile;

struct WebUpdateConfig {
    QString site;         // https://host[:port], no trailing slash
    QString publicKeyHex; // Ed25519 public key of the maker, 64 hex digits
    QStringList caFiles;  // extra trusted certificates (PEM), besides the system's
    QString cacheDir;     // where pages and the installer go
    uint32_t programVersion = 0;
    int timeoutMs = 30000;                             // one transfer without a byte
    int deadlineMs = webDeadlineDefaultSeconds * 1000; // the whole run on the network
    qint64 installerMaxBytes = qint64(webInstallerMaxBytes);
    // [update] site, publicKey, caCertificates, deadlineSeconds of
    // torva32.ini in appDir; the cache folder below the XDG cache folder.
    static WebUpdateConfig fromSettings(const QString& appDir, uint32_t programVersion);
};

class WebUpdateRun : public QObject {
    Q_OBJECT
  public:
    enum class Outcome { noUpdate, failed, verified, cancelled };
    explicit WebUpdateRun(WebUpdateConfig config, QObject* parent = nullptr);
    ~WebUpdateRun() override;

    // Fetches and scans both pages and checks the manifest; ends with
    // offered() or finished(). The deadline stands still while an offer
    // waits for fetchInstaller() or cancel().
    void start();
    // After offered(): fetches the installer and checks it against the manifest.
    void fetchInstaller();
    void cancel();
    bool running() const { return reply_ != nullptr; }
    const QString& installerPath() const { return installerPath_; }
    uint32_t offeredVersion() const { return manifest_.version; }
    const QString& installerUrl() const { return installerUrl_; }

  signals:
    void line(const Bilingual& line); // for the list box
    void offered(uint32_t version);
    void progress(uint32_t percent); // of the installer, as it arrives
    void finished(WebUpdateRun::Outcome outcome);

  private:
    using Done = std::function<void(const QByteArray*)>; // nullptr: failed, the line is out
    QNetworkReply* get(const QString& path);
    void fetch(const QString& path, const QString& file, qint64 maxBytes, const QString& okName, Done done);
    void fetchManifest();
    void end(Outcome o);
    void fail(const Bilingual& why);
    void runClock();
    void pauseClock();
    void deadlinePassed();
    void dropPartial();

    WebUpdateConfig cfg_;
    QNetworkAccessManager* net_;
    QPointer<QNetworkReply> reply_;
    QString installerPath_, installerUrl_, installerSubPath_;
    WebManifest manifest_;
    bool manifestOk_ = false;
    bool ended_ = false;
    QTimer deadline_;
    QElapsedTimer clock_;
    qint64 spentMs_ = 0;
    std::unique_ptr<QTemporaryFile> partial_;
};
