// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/net/web_update_run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

Bilingual both(const QString& english, const QString& chinese)
{
    return {english.toStdString(), chinese.toStdString()};
}

Bilingual same(const QString& text)
{
    return Bilingual::same(text.toStdString());
}

// The Part's line, with what failed and why.
Bilingual noNet(const QString& file, const QString& why)
{
    return same("download = Fail or no net. " + file + ": " + why);
}

// Returns an empty string for a usable reply. The transport error is tested first because a
// request that got no HTTP answer has no status, and toInt would make that 0. The last test looks
// at the address reached after redirects.
QString replyProblem(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) return reply->errorString();
    if (status != 200) return QString("HTTP %1").arg(status);
    if (reply->url().scheme() != "https") return "redirected away from https";
    return {};
}

bool isHttpsSite(const QString& site)
{
    QUrl u(site);
    return u.isValid() && u.scheme() == "https" && !u.host().isEmpty() && u.path().isEmpty() && !u.hasQuery();
}

// Reads what has arrived in pieces of at most one buffer; each piece to take,
// which returns false to stop.
template <typename F> void drain(QNetworkReply* reply, F take)
{
    char buf[64 * 1024];
    for (;;) {
        // read gives 0 when nothing more is waiting and -1 on an error; both end the loop. The
        // buffer is reused, so take must consume its piece before returning.
        const qint64 n = reply->read(buf, sizeof buf);
        if (n <= 0 || !take(buf, n)) return;
    }
}

} // namespace

WebUpdateConfig WebUpdateConfig::fromSettings(const QString& appDir, uint32_t programVersion)
{
    QSettings s(QDir(appDir).filePath("torva32.ini"), QSettings::IniFormat);
    WebUpdateConfig c;
    c.site = s.value("update/site").toString();
    while (c.site.endsWith('/'))
        c.site.chop(1);
    c.publicKeyHex = s.value("update/publicKey").toString().trimmed();
    // Entries are separated by semicolons. A relative one is taken from appDir, an absolute one
    // stays as it is.
    for (const QString& f : s.value("update/caCertificates").toString().split(';', Qt::SkipEmptyParts))
        c.caFiles << QDir(appDir).absoluteFilePath(f.trimmed());
    bool ok = false;
    const int seconds = s.value("update/deadlineSeconds").toInt(&ok);
    // A missing, non-numeric or out-of-range value keeps the default; 90 gives 90000 ms.
    if (ok && seconds >= 1 && seconds <= 3600) c.deadlineMs = seconds * 1000;
    c.cacheDir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("torva32");
    c.programVersion = programVersion;
    return c;
}

WebUpdateRun::WebUpdateRun(WebUpdateConfig config, QObject* parent)
    : QObject(parent), cfg_(std::move(config)), net_(new QNetworkAccessManager(this))
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &WebUpdateRun::deadlinePassed);
}

// reply_ is cleared before abort because abort emits finished at once; the handler then sees that
// the reply is no longer current and returns without touching a half-destroyed object.
WebUpdateRun::~WebUpdateRun()
{
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        r->abort();
    }
}

void WebUpdateRun::runClock()
{
    clock_.start();
    // Only the unused part of the deadline is armed: with 60000 ms allowed and 12000 spent, 48000
    // remain. A used-up budget gives 0, which fires on the next pass of the event loop.
    deadline_.start(int(std::max<qint64>(0, cfg_.deadlineMs - spentMs_)));
}

void WebUpdateRun::pauseClock()
{
    // The active test keeps a second pause from counting time again, as when cancel() ends a run
    // whose clock already stands still for an offer.
    if (deadline_.isActive()) spentMs_ += clock_.elapsed();
    deadline_.stop();
}

void WebUpdateRun::dropPartial()
{
    partial_.reset(); // removes the file
}

// The single exit of a run. ended_ is set before the signal, so a slot that calls cancel() does
// not cause a second finished(). On verified the partial file has already been renamed and
// released.
void WebUpdateRun::end(Outcome o)
{
    pauseClock();
    if (o != Outcome::verified) dropPartial();
    if (ended_) return;
    ended_ = true;
    emit finished(o);
}

void WebUpdateRun::fail(const Bilingual& why)
{
    // The reason goes out before finished(), so a listener has it when the run ends.
    emit line(why);
    end(Outcome::failed);
}

void WebUpdateRun::deadlinePassed()
{
    if (ended_) return;
    if (reply_) {
        QNetworkReply* r = reply_;
        // Cleared before abort so that the finished handler stays silent and the deadline message
        // below is the one shown.
        reply_ = nullptr;
        r->abort();
    }
    // Rounds up to whole seconds: 1500 ms is reported as 2 s.
    const int s = (cfg_.deadlineMs + 999) / 1000;
    fail(both(QString("download = Fail: the update check took longer than %1 s").arg(s),
              QString("下载 = 失败: 更新检查超过 %1 秒").arg(s)));
}

// Also withdraws a waiting offer: no reply is open then, so only end() runs. After a finished run
// it emits nothing more.
void WebUpdateRun::cancel()
{
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        r->abort();
    }
    end(Outcome::cancelled);
}

QNetworkReply* WebUpdateRun::get(const QString& path)
{
    QNetworkRequest req(QUrl(cfg_.site + path));
    // Redirects from https to http are not followed; replyProblem checks the final scheme once
    // more.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(cfg_.timeoutMs);
    // A copy of the default configuration, so the extra certificates add to the system's and apply
    // to this request alone.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const QString& ca : cfg_.caFiles)
        ssl.addCaCertificates(QSslCertificate::fromPath(ca));
    req.setSslConfiguration(ssl);
    QNetworkReply* reply = net_->get(req);
    // The finished handlers compare their own reply with this pointer to learn whether they are
    // still current.
    reply_ = reply;
    return reply;
}

// Calls done with the body, or with nullptr once the reason has been emitted. If the reply was
// cancelled or ran out of time, done is not called at all. The body pointer holds only during the
// call. An empty file name keeps the data in memory only.
void WebUpdateRun::fetch(const QString& path, const QString& file, qint64 maxBytes, const QString& okName,
                         Done done)
{
    QNetworkReply* reply = get(path);
    const QString label = file.isEmpty() ? QUrl(path).fileName() : file;
    // The handlers run after this function has returned, so they share the body and the flag
    // through shared pointers.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    // The flag is set before abort because abort runs the finished handler at once, and that
    // handler reads it.
    auto refuse = [reply, tooLarge] {
        *tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, maxBytes, refuse] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // A declared length that is too large ends the transfer early. The header may be missing,
        // so the arriving bytes are counted as well.
        if (known && length > maxBytes) refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, maxBytes, refuse] {
        drain(reply, [&](const char* p, qint64 n) {
            // With a limit of 100 and 90 bytes held, a piece of 20 is refused whole, not cut to
            // fit.
            if (body->size() + n > maxBytes) return refuse(), false;
            body->append(p, n);
            return true;
        });
    });
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        if (reply_ != reply) return; // cancelled or out of time
        // Cleared before done runs, because done may start the next fetch and store a new reply
        // here.
        reply_ = nullptr;
        // Picks up bytes still waiting when the transfer ended. The reply is already over, so
        // exceeding the limit only sets the flag.
        if (!*tooLarge)
            drain(reply, [&](const char* p, qint64 n) {
                if (body->size() + n > maxBytes) return *tooLarge = true, false;
                body->append(p, n);
                return true;
            });
        // Tested before replyProblem, which would report the abort instead of the size.
        if (*tooLarge) {
            emit line(both(QString("download = refused: %1 is larger than %2 bytes").arg(label).arg(maxBytes),
                           QString("下载 = 拒绝: %1 大于 %2 字节").arg(label).arg(maxBytes)));
            return done(nullptr);
        }
        if (const QString why = replyProblem(reply); !why.isEmpty()) {
            emit line(noNet(label, why));
            return done(nullptr);
        }
        if (!file.isEmpty()) {
            // QSaveFile replaces the old page only on commit, so a failed write leaves the earlier
            // one intact.
            QSaveFile out(QDir(cfg_.cacheDir).filePath(file));
            if (!out.open(QIODevice::WriteOnly) || out.write(*body) != body->size() || !out.commit()) {
                emit line(both("cannot write " + out.fileName(), "无法写入 " + out.fileName()));
                return done(nullptr);
            }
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
    installerSubPath_.clear();
    manifest_ = {};
    manifestOk_ = false;
    spentMs_ = 0;
    dropPartial();
    if (!isHttpsSite(cfg_.site)) {
        emit line(both("no https update site in torva32.ini", "torva32.ini 中没有 https 更新网址"));
        // finished() is emitted from inside start() here, so listeners must be connected before
        // the call.
        return end(Outcome::failed);
    }
    if (!QDir().mkpath(cfg_.cacheDir)) {
        emit line(both("cannot create " + cfg_.cacheDir, "无法创建 " + cfg_.cacheDir));
        return end(Outcome::failed);
    }
    // What a check that was killed left behind (a running one's file is fresh).
    const QDateTime stale = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& f :
         QDir(cfg_.cacheDir).entryInfoList({"TORVA32-*.part"}, QDir::Files | QDir::Hidden))
        if (f.lastModified() < stale) QFile::remove(f.filePath());
    // Started after the local checks, so that only network time counts.
    runClock();
    auto showStep = [this](const WebStep& s) {
        for (const std::string& l : s.lines)
            emit line(same(QString::fromUtf8(l.data(), qsizetype(l.size()))));
        if (!s.why.empty()) emit line(s.why);
    };
    // The steps are chained through callbacks: company page, download page, manifest. Each either
    // ends the run or starts the next request, and start() returns long before the last, which is
    // why showStep is captured by value.
    fetch(webCompanyPath, "mainPage.html", qint64(webPageMaxBytes), "download mainPage.html = OK",
          [this, showStep](const QByteArray* page) {
              if (!page) return end(Outcome::failed);
              WebStep s = webAfterCompanyPage(reinterpret_cast<const uint8_t*>(page->constData()),
                                              size_t(page->size()), cfg_.programVersion);
              showStep(s);
              // Tested before goOn, so a step that failed is not reported as "no update".
              if (s.failed) return end(Outcome::failed);
              if (!s.goOn) return end(Outcome::noUpdate);
              fetch(QString::fromStdString(s.nextPath), "downloadPage.html", qint64(webPageMaxBytes),
                    "download DownloadPage.html = OK", [this, showStep](const QByteArray* page2) {
                        if (!page2) return end(Outcome::failed);
                        WebStep d = webAfterDownloadPage(reinterpret_cast<const uint8_t*>(page2->constData()),
                                                         size_t(page2->size()), cfg_.programVersion);
                        showStep(d);
                        if (d.failed) return end(Outcome::failed);
                        if (!d.goOn) return end(Outcome::noUpdate);
                        // Kept in a member because fetchManifest and, after the user's answer,
                        // fetchInstaller build their requests from it.
                        installerSubPath_ = QString::fromStdString(d.nextPath);
                        installerUrl_ = cfg_.site + installerSubPath_;
                        fetchManifest();
                    });
          });
}

void WebUpdateRun::fetchManifest()
{
    // For "/a/x.exe" the request goes to "/a/x.exe.manifest" and the line names "x.exe.manifest".
    const QString name = QUrl(installerSubPath_).fileName() + ".manifest";
    fetch(installerSubPath_ + ".manifest", {}, qint64(webManifestMaxBytes), "download " + name + " = OK",
          [this](const QByteArray* data) {
              if (!data) return end(Outcome::failed);
              const WebManifestResult r =
                  webCheckManifest(reinterpret_cast<const uint8_t*>(data->constData()), size_t(data->size()),
                                   cfg_.publicKeyHex.toStdString(),
                                   webLinkFileName(installerSubPath_.toStdString()), cfg_.programVersion);
              // The line goes out whether the check passed or not, so a failure needs no further
              // message.
              emit line(r.line);
              if (r.check != WebManifestCheck::ok) return end(Outcome::failed);
              manifest_ = r.manifest;
              manifestOk_ = true;
              pauseClock(); // the user's answer is not the server's time
              // Comes last: the manifest is stored and reply_ is empty, so a slot may call
              // fetchInstaller() directly.
              emit offered(manifest_.version);
          });
}

void WebUpdateRun::fetchInstaller()
{
    // Does nothing without an accepted manifest, after the run has ended, or while a transfer is
    // open.
    if (!manifestOk_ || ended_ || reply_) return;
    runClock();
    const std::string ext = webInstallerExtension(installerSubPath_.toStdString());
    const QString name = "TORVA32" + QString::fromStdString(ext.empty() ? ".bin" : ext);
    const QString path = QDir(cfg_.cacheDir).filePath(name);
    QFile::remove(path); // one from an earlier check is not this one
    // The file lies in the folder of the final name, so the later rename stays within one
    // directory. Its name also matches the pattern start() uses to clear old leftovers.
    partial_ = std::make_unique<QTemporaryFile>(QDir(cfg_.cacheDir).filePath("TORVA32-XXXXXX.part"));
    if (!partial_->open())
        return fail(both("cannot write " + partial_->fileTemplate(), "无法写入 " + partial_->fileTemplate()));

    auto check = std::make_shared<WebInstallerCheck>(manifest_);
    auto refused = std::make_shared<bool>(false), writeFailed = std::make_shared<bool>(false);
    // The smaller of the configured limit and the manifest's size: a limit of 500 and a size of
    // 300 give 300.
    const qint64 bound = std::min<qint64>(cfg_.installerMaxBytes, qint64(manifest_.size));
    QNetworkReply* reply = get(installerSubPath_);
    reply->setReadBufferSize(1 << 20); // Qt stops reading the socket when this much waits
    // Each piece goes to the file and into the digest, never into a buffer
    // that grows.
    auto shown = std::make_shared<uint32_t>(0);
    // Checks a piece before writing it, so a refused one never reaches the file. The two flags
    // tell the finished handler which failure to report.
    auto take = [this, check, refused, writeFailed, bound, shown](const char* p, qint64 n) {
        if (!check->add(reinterpret_cast<const uint8_t*>(p), size_t(n)) ||
            qint64(check->received()) > bound) {
            *refused = true;
            return false;
        }
        if (!partial_ || partial_->write(p, n) != n) {
            *writeFailed = true;
            return false;
        }
        // 50 of 200 bytes give 25. The signal goes out only when the whole number changes, and not
        // for the initial 0.
        const uint32_t percent = uint32_t(check->received() * 100 / manifest_.size);
        if (percent != *shown) emit progress(*shown = percent);
        return true;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, check, refused] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // Compares the declared length before the body is taken; the flag is again set ahead of
        // abort for the finished handler.
        if (known && length >= 0 && !check->announced(uint64_t(length))) {
            *refused = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, take, refused, writeFailed] {
        drain(reply, take);
        // The abort stands here and not in take, because take also runs from the finished handler,
        // when the transfer is already over.
        if (*refused || *writeFailed) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        if (reply_ != reply) return; // cancelled or out of time
        reply_ = nullptr;
        if (!*refused && !*writeFailed) drain(reply, take);
        // Comes before replyProblem because our own abort leaves an error in the reply. If the
        // check gives no text of its own, the message names the bound.
        if (*refused)
            return fail(
                check->refusal().empty()
                    ? both(QString("download = refused: %1 is larger than %2 bytes").arg(name).arg(bound),
                           QString("下载 = 拒绝: %1 大于 %2 字节").arg(name).arg(bound))
                    : check->refusal());
        // Buffered bytes are written out now, so that a full disk shows up before the file is
        // accepted.
        if (*writeFailed || !partial_->flush())
            return fail(both("cannot write " + partial_->fileName(), "无法写入 " + partial_->fileName()));
        if (const QString why = replyProblem(reply); !why.isEmpty()) return fail(noNet(name, why));
        // Runs only once all pieces are in and the reply had no error, since the digest covers the
        // whole file.
        if (!check->finish()) return fail(check->refusal());
        partial_->close();
        // If the rename fails, auto-removal is still on and fail() deletes the temporary file.
        // Once renamed, it must be switched off before the reset, or the reset would delete the
        // installer.
        if (!partial_->rename(path)) return fail(both("cannot write " + path, "无法写入 " + path));
        partial_->setAutoRemove(false);
        partial_.reset();
        emit line(same("download " + name + " = OK"));
        emit line(both("SHA-256 = OK: the installer is the one its signed manifest names",
                       "SHA-256 = 成功: 安装文件与签名清单相符"));
        // Set only after every check has passed and before finished(), so a slot can read it
        // there.
        installerPath_ = path;
        end(Outcome::verified);
    });
}
