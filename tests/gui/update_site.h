// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hostile-or-honest update site for the update check tests: Python's
// http.server over HTTPS on 127.0.0.1 with a certificate made for the test
// (the check trusts it through its settings), an Ed25519 key made for the
// test, and helpers that publish pages, installers and signed manifests.
#include "engine/net/web_update_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace updatesite {

// An Ed25519 key pair for signing files.
class Signer {
  public:
    // The context is needed only to generate the key. The key itself belongs to this object and is
    // freed in the destructor, which is why copying is disabled: two copies would free it twice.
    Signer()
    {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(c);
        EVP_PKEY_keygen(c, &key_);
        EVP_PKEY_CTX_free(c);
    }
    ~Signer() { EVP_PKEY_free(key_); }
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;
    QString publicHex() const
    {
        // A raw Ed25519 public key is 32 bytes, so the result has 64 hex digits.
        uint8_t pub[32];
        size_t n = sizeof pub;
        EVP_PKEY_get_raw_public_key(key_, pub, &n);
        return QByteArray(reinterpret_cast<const char*>(pub), 32).toHex();
    }
    QByteArray sign(const QByteArray& data) const
    {
        QByteArray sig(64, 0);
        size_t n = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // No digest is named because Ed25519 hashes the message itself; OpenSSL then requires the
        // whole message in one EVP_DigestSign call. The signature is 64 bytes.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, reinterpret_cast<uint8_t*>(sig.data()), &n,
                       reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }

  private:
    EVP_PKEY* key_ = nullptr;
};

// What a manifest says; the defaults describe installer.
struct ManifestFields {
    QByteArray name = "t.deb";
    QByteArray version = "4.48";
    qint64 size = -1;  // -1: the installer's
    QByteArray sha256; // empty: the installer's
};

// The default fields with one change: with([](ManifestFields& f) { f.version = "4.46"; }).
template <typename F> ManifestFields with(F change)
{
    ManifestFields f;
    change(f);
    return f;
}

// Size and hash come from the installer unless the fields override them, so a test can publish a
// manifest that does not match its file. Only a negative size means the default; 0 is written as
// 0.
inline QByteArray manifestBody(const ManifestFields& f, const QByteArray& installer)
{
    const QByteArray sha = f.sha256.isEmpty()
                               ? QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()
                               : f.sha256;
    return "torva32-update-manifest 1\nname=" + f.name + "\nversion=" + f.version +
           "\nsize=" + QByteArray::number(f.size < 0 ? installer.size() : f.size) + "\nsha256=" + sha + "\n";
}
// The signature covers the body up to and including its last newline, but not the signature line,
// which adds 128 hex digits.
inline QByteArray signedManifest(const QByteArray& body, const Signer& s)
{
    return body + "signature=" + s.sign(body).toHex() + "\n";
}

// The news entry comes first and names no version, so a reader of the page has to pick the entry
// by its title.
inline std::string companyPage(const char* version, const char* link = "9.html")
{
    return std::string("<html><body><ul>\n<li><a href=\"/gongsimianmao/news.html\" title=\"Company "
                       "news\">n</a></li>\n<li><a href=\"/gongsimianmao/") +
           link + "\" title=\"TORVA32 FLASH V" + version + "\">d</a></li>\n</ul></body></html>\n";
}
// An older 4.40 archive is listed before the wanted package. The link is joined to a path ending
// in "20", so the default "230101/t.deb" gives exactly installerPath.
inline std::string downloadPage(const char* version, const char* link = "230101/t.deb")
{
    return std::string("<p><a href=\"/uploads/allimg/20200101/old.rar\">TORVA32 FLASH 4.40.rar</a></p>\n"
                       "<p><a href=\"/uploads/allimg/20") +
           link + "\">TORVA32 FLASH " + version + ".deb</a></p>\n";
}

constexpr const char* installerPath = "/uploads/allimg/20230101/t.deb";

// Owns the served folder, the cache folder and the server process. Files may be published or
// changed at any time after construction, as the server reads from the folder while it runs.
class Site {
  public:
    Site()
    {
        EXPECT_TRUE(root_.isValid() && cache_.isValid());
        server_.start("python3", {QString(TORVA32_SOURCE_DIR) + "/tests/gui/https_server.py", root_.path(),
                                  cert().filePath("cert.pem"), cert().filePath("key.pem")});
        // The server reports its port as its first output line, so the constructor blocks until
        // that line arrives, for 20 seconds at most.
        EXPECT_TRUE(server_.waitForReadyRead(20000)) << server_.readAllStandardError().toStdString();
        port_ = server_.readLine().trimmed().toInt();
        EXPECT_GT(port_, 0);
    }
    ~Site()
    {
        // Waiting for the process to end lets it go before the members are destroyed and the
        // folder it serves is deleted.
        server_.kill();
        server_.waitForFinished(5000);
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    void put(const QString& path, const QByteArray& data)
    {
        // The leading slash is dropped because filePath() returns an absolute path unchanged,
        // which would lead outside the served folder.
        const QString full = root_.filePath(path.mid(1));
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        // A failed assertion returns from put() only; the caller carries on with the file missing.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QString rootPath(const QString& path) const { return root_.filePath(path.mid(1)); }
    void clear()
    {
        // This removes the root folder too, so it is created again for the running server.
        QDir(root_.path()).removeRecursively();
        QDir().mkpath(root_.path());
    }
    // A release 4.48 with its installer and signed manifest.
    void publishNewer()
    {
        // The pages form a chain: the index links to 9.html, that page links to the installer, and
        // the manifest lies beside the installer under the same name plus ".manifest".
        put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage("4.48")));
        put("/gongsimianmao/9.html", QByteArray::fromStdString(downloadPage("4.48")));
        put(installerPath, installer);
        putManifest(ManifestFields{});
    }
    // The body is computed from the installer member at the time of the call, so a later change to
    // that member needs a new manifest. Passing another signer gives a signature that does not fit
    // the key in config().
    void putManifest(const ManifestFields& f, const Signer* by = nullptr)
    {
        put(QString(installerPath) + ".manifest",
            signedManifest(manifestBody(f, installer), by ? *by : signer));
    }
    WebUpdateConfig config() const
    {
        WebUpdateConfig c;
        c.site = site();
        c.publicKeyHex = signer.publicHex();
        c.caFiles = {cert().filePath("cert.pem")};
        c.cacheDir = cache_.path();
        // 447 is version 4.47, one step below the 4.48 that publishNewer() offers.
        c.programVersion = 447;
        c.timeoutMs = 10000;
        return c;
    }
    QString site() const { return QString("https://127.0.0.1:%1").arg(port_); }
    QString certFile() const { return cert().filePath("cert.pem"); }
    QString cacheDir() const { return cache_.path(); }
    // The files an update check left in folder (pages aside).
    static QStringList installerFiles(const QString& folder)
    {
        // Hidden files are included so that a leftover whose name starts with a dot is found too.
        return QDir(folder).entryList({"TORVA32*", "*.part", "*.manifest"}, QDir::Files | QDir::Hidden);
    }

    Signer signer;
    QByteArray installer = QByteArray(300000, 'P');

  private:
    // One throw-away certificate for the process.
    static const QTemporaryDir& cert()
    {
        // Made on the first call and shared by every Site in the process; the folder is deleted at
        // exit.
        static const std::unique_ptr<QTemporaryDir> dir = [] {
            auto d = std::make_unique<QTemporaryDir>();
            QProcess openssl;
            // The address is entered as an IP in subjectAltName because the site URL uses a bare
            // address, and host checks compare that with the IP entries.
            openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                      d->filePath("key.pem"), "-out", d->filePath("cert.pem")});
            EXPECT_TRUE(openssl.waitForFinished(20000));
            EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
            return d;
        }();
        return *dir;
    }

    QTemporaryDir root_, cache_;
    QProcess server_;
    int port_ = 0;
};

} // namespace updatesite
