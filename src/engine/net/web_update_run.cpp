// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/net/web_update_run.h"

#include "engine/web_update.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

// Downloads two web pages, lets the core decide after each whether to go on, and on request
// downloads an installer and checks its signature. start() chains the page fetches through
// callbacks and stops at offered(); the caller must then call fetchInstaller() or cancel(). Every
// transfer goes through fetch(), which bounds the size, stores the file in the cache folder and
// hands the bytes to its Done callback. reply_ marks the transfer in progress, and ended_ lets a
// run report finished() only once.
Bilingual both(const QString& english, const QString& chinese)
{
    return {english.toStdString(), chinese.toStdString()};
}

Bilingual same(const QString& text)
{
    return Bilingual::same(text.toStdString());
}

const Bilingual noNet = Bilingual::same("download = Fail or no net.");

std::vector<uint8_t> bytesOf(const QByteArray& a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}

bool isHttpsSite(const QString& site)
{
    QUrl u(site);
    return u.isValid() && u.scheme() == "https" && !u.host().isEmpty() && u.path().isEmpty() && !u.hasQuery();
}

} // namespace

// Missing keys read as empty strings; an empty site is then refused by start().
WebUpdateConfig WebUpdateConfig::fromSettings(const QString& appDir, uint32_t programVersion)
{
    QSettings s(QDir(appDir).filePath("torva32.ini"), QSettings::IniFormat);
    WebUpdateConfig c;
    c.site = s.value("update/site").toString();
    // Takes off every trailing slash, since isHttpsSite() refuses a site that still has a path.
    while (c.site.endsWith('/'))
        c.site.chop(1);
    c.publicKeyHex = s.value("update/publicKey").toString().trimmed();
    // The list is split at semicolons, and "a.pem;;b.pem" gives two entries. Relative names are
    // resolved against appDir, absolute ones stay as they are.
    for (const QString& f : s.value("update/caCertificates").toString().split(';', Qt::SkipEmptyParts))
        c.caFiles << QDir(appDir).absoluteFilePath(f.trimmed());
    c.cacheDir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("torva32");
    c.programVersion = programVersion;
    return c;
}

WebUpdateRun::WebUpdateRun(WebUpdateConfig config, QObject* parent)
    : QObject(parent), cfg_(std::move(config)), net_(new QNetworkAccessManager(this))
{
}

WebUpdateRun::~WebUpdateRun()
{
    if (reply_) reply_->abort();
}

void WebUpdateRun::end(Outcome o)
{
    // Later calls are ignored until start() clears the flag, so a cancel() after the run has ended
    // emits nothing.
    if (ended_) return;
    ended_ = true;
    emit finished(o);
}

void WebUpdateRun::cancel()
{
    if (reply_) {
        QNetworkReply* r = reply_;
        // Cleared before abort(), because abort() emits the reply's finished signal at once and
        // the handler in fetch() recognises a cancelled transfer by reply_ no longer matching. The
        // Done callback is then not called, and the outcome comes from end() below.
        reply_ = nullptr;
        r->abort();
    }
    end(Outcome::cancelled);
}

// Starts one GET and returns at once; done runs later from the event loop, with the bytes on
// success or with nullptr after a line about the failure was emitted. The pointer is valid only
// during the call, so a callback that needs the bytes longer must copy them.
void WebUpdateRun::fetch(const QString& path, const QString& file, qint64 maxBytes, const QString& okName,
                         Done done)
{
    QNetworkRequest req(QUrl(cfg_.site + path));
    // Redirects are followed, but not from https down to http; the scheme of the final address is
    // tested again when the reply finishes.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The limit applies to a stalled transfer, not to the total time, so a slow download that
    // keeps moving is not cut off.
    req.setTransferTimeout(cfg_.timeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const QString& ca : cfg_.caFiles)
        ssl.addCaCertificates(QSslCertificate::fromPath(ca));
    req.setSslConfiguration(ssl);

    QNetworkReply* reply = net_->get(req);
    reply_ = reply;
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    // The flag is set before abort(), since the finished handler runs inside that call and needs
    // it to report the size rather than a network failure.
    auto refuse = [reply, tooLarge] {
        *tooLarge = true;
        reply->abort();
    };
    // Refuses an oversized body as soon as the headers announce it. The length can be absent, so
    // the readyRead handler also counts the bytes that arrive.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, maxBytes, refuse] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBytes) refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, maxBytes, refuse] {
        body->append(reply->readAll());
        if (body->size() > maxBytes) refuse();
    });
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        if (reply_ != reply) return; // cancelled
        // Cleared before done runs, because done may call fetch() again and store the next reply
        // here; clearing it afterwards would lose that transfer for cancel() and running().
        reply_ = nullptr;
        if (*tooLarge) {
            emit line(both(QString("download = refused: %1 is larger than %2 bytes").arg(file).arg(maxBytes),
                           QString("下载 = 拒绝: %1 大于 %2 字节").arg(file).arg(maxBytes)));
            return done(nullptr);
        }
        body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200 || reply->url().scheme() != "https") {
            emit line(noNet);
            return done(nullptr);
        }
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
        // leaves an earlier file of that name untouched.
        QSaveFile out(QDir(cfg_.cacheDir).filePath(file));
        if (!out.open(QIODevice::WriteOnly) || out.write(*body) != body->size() || !out.commit()) {
            emit line(both("cannot write " + out.fileName(), "无法写入 " + out.fileName()));
            return done(nullptr);
        }
        emit line(same(okName));
        done(body.get());
    });
}

void WebUpdateRun::start()
{
    ended_ = false;
    installerPath_.clear();
    installerUrl_.clear();
    offeredVersion_ = 0;
    if (!isHttpsSite(cfg_.site)) {
        emit line(both("no https update site in torva32.ini", "torva32.ini 中没有 https 更新网址"));
        return end(Outcome::failed);
    }
    if (!QDir().mkpath(cfg_.cacheDir)) {
        emit line(both("cannot create " + cfg_.cacheDir, "无法创建 " + cfg_.cacheDir));
        return end(Outcome::failed);
    }
    auto showStep = [this](const WebStep& s) {
        for (const std::string& l : s.lines)
            emit line(same(QString::fromUtf8(l.data(), qsizetype(l.size()))));
        if (!s.why.empty()) emit line(same(QString::fromStdString(s.why)));
    };
    // The second fetch starts inside the first one's callback because its path comes out of the
    // first page. A failed fetch ends the run as failed, while a page that gives no reason to go
    // on ends it as noUpdate.
    fetch(webCompanyPath, "mainPage.html", qint64(webPageMaxBytes), "download mainPage.html = OK",
          [this, showStep](const QByteArray* page) {
              if (!page) return end(Outcome::failed);
              WebStep s = webAfterCompanyPage(reinterpret_cast<const uint8_t*>(page->constData()),
                                              size_t(page->size()), cfg_.programVersion);
              showStep(s);
              if (!s.goOn) return end(Outcome::noUpdate);
              fetch(QString::fromStdString(s.nextPath), "downloadPage.html", qint64(webPageMaxBytes),
                    "download DownloadPage.html = OK", [this, showStep](const QByteArray* page2) {
                        if (!page2) return end(Outcome::failed);
                        WebStep d = webAfterDownloadPage(reinterpret_cast<const uint8_t*>(page2->constData()),
                                                         size_t(page2->size()), cfg_.programVersion);
                        showStep(d);
                        if (!d.goOn) return end(Outcome::noUpdate);
                        installerSubPath_ = QString::fromStdString(d.nextPath);
                        installerUrl_ = cfg_.site + installerSubPath_;
                        offeredVersion_ = d.version;
                        // The run is not ended here: ended_ stays false, which is what lets
                        // fetchInstaller() proceed.
                        emit offered(d.version);
                    });
          });
}

void WebUpdateRun::fetchInstaller()
{
    if (installerSubPath_.isEmpty() || ended_) return;
    std::string ext = webInstallerExtension(installerSubPath_.toStdString());
    // An address without a recognised extension is stored as TORVA32.bin.
    const QString name = "TORVA32" + QString::fromStdString(ext.empty() ? ".bin" : ext);
    const QString path = QDir(cfg_.cacheDir).filePath(name);
    fetch(installerSubPath_, name, qint64(webInstallerMaxBytes), "download " + name + " = OK",
          [this, name, path](const QByteArray* data) {
              if (!data) return end(Outcome::failed);
              // The bytes are copied because the signature arrives in a later callback, after the
              // buffer behind data may be gone.
              auto installer = std::make_shared<QByteArray>(*data);
              fetch(installerSubPath_ + ".sig", name + ".sig", qint64(webSignatureMaxBytes),
                    "download " + name + ".sig = OK", [this, path, installer](const QByteArray* sig) {
                        // Starts as a failure value, so a signature that could not be fetched
                        // takes the same deleting branch as a wrong one.
                        WebSignature r = WebSignature::badLength;
                        if (sig)
                            r = webCheckSignature(bytesOf(*installer), bytesOf(*sig),
                                                  cfg_.publicKeyHex.toStdString());
                        if (r != WebSignature::ok) {
                            // fetch() has already put the installer in the cache folder before its
                            // signature was known, so a refusal has to remove it.
                            QFile::remove(path);
                            QFile::remove(path + ".sig");
                            if (!sig)
                                emit line(both("no signature beside the installer: deleted, not started",
                                               "安装文件没有签名: 已删除, 未启动"));
                            else
                                emit line(both(QString(webSignatureText(r)) + ": deleted, not started",
                                               QString(webSignatureText(r)) + ": 已删除, 未启动"));
                            return end(Outcome::failed);
                        }
                        emit line(same(webSignatureText(r)));
                        // Set only here, so installerPath() stays empty for a run that did not
                        // reach the verified outcome.
                        installerPath_ = path;
                        end(Outcome::verified);
                    });
          });
}
