// SPDX-License-Identifier: GPL-3.0-or-later
// The web update check against a local HTTPS server on 127.0.0.1 (Python's
// http.server with a certificate made for the test and trusted through the
// settings), with an Ed25519 key made for the test.
#include "gui_fixture.h"

#include "cli.h"
#include "engine/gui/updata.h"
#include "engine/net/web_update_run.h"
#include "engine/web_update.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using guitest::testApp;

// An Ed25519 key pair for signing files.
class Signer {
  public:
    // The pair is made in memory for the one test that owns this object, so a signature from one
    // test does not fit the key of another.
    Signer()
    {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(c);
        EVP_PKEY_keygen(c, &key_);
        EVP_PKEY_CTX_free(c);
    }
    ~Signer() { EVP_PKEY_free(key_); }
    // The raw key is 32 bytes, which gives the 64 hex digits that the settings expect.
    QString publicHex() const
    {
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
        // No digest is named because Ed25519 hashes the message itself. It also needs the whole
        // message in one call, so EVP_DigestSign is used without update steps.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, reinterpret_cast<uint8_t*>(sig.data()), &n,
                       reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }

  private:
    EVP_PKEY* key_ = nullptr;
};

// The first entry carries no version, so the check has to pass over it and find the one whose
// title names the release. That entry leads to 9.html, where downloadPage is published.
std::string companyPage(const char* version)
{
    return std::string("<html><body><ul>\n<li><a href=\"/gongsimianmao/news.html\" title=\"Company "
                       "news\">n</a></li>\n"
                       "<li><a href=\"/gongsimianmao/9.html\" title=\"TORVA32 FLASH V") +
           version + "\">d</a></li>\n</ul></body></html>\n";
}
// The first link is an older archive of another type. The check has to pick the .deb link below
// it, whose text carries the version.
std::string downloadPage(const char* version)
{
    return std::string("<p><a href=\"/uploads/allimg/20200101/old.rar\">TORVA32 FLASH 4.40.rar</a></p>\n"
                       "<p><a href=\"/uploads/allimg/20230101/t.deb\">TORVA32 FLASH ") +
           version + ".deb</a></p>\n";
}

// Fixture with a small update site: root_ is the folder served over HTTPS, cache_ receives the
// downloads, and signer_ plays the maker of the installer. The certificate is made once for the
// suite, while server, folders and key are new for each test.
class WebUpdate : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        testApp();
        certDir_ = new QTemporaryDir;
        QProcess openssl;
        // The certificate names the address as an IP subjectAltName, since the client connects to
        // an address and not to a host name. -nodes leaves the key without a passphrase, so the
        // server can start unattended.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                       "-keyout", certDir_->filePath("key.pem"), "-out", certDir_->filePath("cert.pem")});
        ASSERT_TRUE(openssl.waitForFinished(20000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder with the certificate and its key.
        delete certDir_;
        certDir_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && cache_.isValid());
        server_.start("python3", {QString(TORVA32_SOURCE_DIR) + "/tests/gui/https_server.py", root_.path(),
                                  certDir_->filePath("cert.pem"), certDir_->filePath("key.pem")});
        ASSERT_TRUE(server_.waitForReadyRead(20000)) << server_.readAllStandardError().toStdString();
        // The first line the server prints is its port, so no fixed number is needed. Text that is
        // not a number turns into 0 and is caught by the next line.
        port_ = server_.readLine().trimmed().toInt();
        ASSERT_GT(port_, 0);
        // The result of the dialog is a global and would otherwise carry over from an earlier
        // test.
        webUpdataSta = 0;
    }
    void TearDown() override
    {
        server_.kill();
        // The process has to be gone before the members are destroyed, because it still serves the
        // folder that root_ removes.
        server_.waitForFinished(5000);
    }
    // Paths are written as the server sees them, with a leading slash. It is cut off to place the
    // file under root_: /uploads/a becomes uploads/a there. Missing folders are made, and an
    // existing file is replaced.
    void put(const QString& path, const QByteArray& data)
    {
        QString full = root_.filePath(path.mid(1));
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A site with a newer release 4.48 whose installer is signed.
    void publishNewer()
    {
        put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage("4.48")));
        put("/gongsimianmao/9.html", QByteArray::fromStdString(downloadPage("4.48")));
        put("/uploads/allimg/20230101/t.deb", installer_);
        put("/uploads/allimg/20230101/t.deb.sig", signer_.sign(installer_));
    }
    WebUpdateConfig config() const
    {
        WebUpdateConfig c;
        c.site = QString("https://127.0.0.1:%1").arg(port_);
        c.publicKeyHex = signer_.publicHex();
        // The certificate is self-signed, so it has to be listed as its own authority for the
        // connection to be accepted.
        c.caFiles = {certDir_->filePath("cert.pem")};
        c.cacheDir = cache_.path();
        // 447 stands for 4.47: a page naming 4.48 is newer, 4.47 is equal and 4.46 is older.
        c.programVersion = 447;
        c.timeoutMs = 10000;
        return c;
    }
    struct Result {
        WebUpdateRun::Outcome outcome;
        uint32_t offered = 0;
        QStringList lines;
    };
    // One check; an offer is taken up when accept is true.
    Result check(const WebUpdateConfig& c, bool accept = true)
    {
        WebUpdateRun run(c);
        Result r;
        // Starting from failed keeps a run that does not end from being read as a success.
        r.outcome = WebUpdateRun::Outcome::failed;
        QEventLoop loop;
        QObject::connect(&run, &WebUpdateRun::line,
                         [&](const Bilingual& l) { r.lines << QString::fromStdString(l.english); });
        // The run stops at an offer until it is answered, so one of the two calls has to follow.
        // Neither leaves the loop here; the finished signal does that.
        QObject::connect(&run, &WebUpdateRun::offered, [&](uint32_t v) {
            r.offered = v;
            if (accept)
                run.fetchInstaller();
            else
                run.cancel();
        });
        // A run may finish inside start, before the loop is entered, and quit would then have no
        // effect. The flag keeps exec from waiting for a signal that has already come.
        bool done = false;
        QObject::connect(&run, &WebUpdateRun::finished, [&](WebUpdateRun::Outcome o) {
            r.outcome = o;
            done = true;
            loop.quit();
        });
        // After 60 seconds the loop ends with done still false, so a stuck run fails the check
        // below and does not hang the test.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        run.start();
        if (!done) loop.exec();
        EXPECT_TRUE(done) << "the check ends";
        return r;
    }
    bool cached(const QString& name) const { return QFile::exists(QDir(cache_.path()).filePath(name)); }

    static QTemporaryDir* certDir_;
    QTemporaryDir root_, cache_;
    QProcess server_;
    int port_ = 0;
    Signer signer_;
    // At 300000 bytes the installer is far larger than the pages, and its content is known, so the
    // downloaded copy can be compared with it.
    QByteArray installer_ = QByteArray(300000, 'P');
};
QTemporaryDir* WebUpdate::certDir_ = nullptr;

TEST_F(WebUpdate, ANewerSignedReleaseIsOfferedAndAccepted)
{
    publishNewer();
    Result r = check(config());
    EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::verified) << r.lines.join("\n").toStdString();
    EXPECT_EQ(r.offered, 448u);
    // The lines follow the steps of the check: company page, download page, installer, and the
    // signature as the last one.
    EXPECT_EQ(r.lines.first(), "download mainPage.html = OK");
    EXPECT_TRUE(r.lines.contains("9.html"));
    EXPECT_TRUE(r.lines.contains("download DownloadPage.html = OK"));
    EXPECT_TRUE(r.lines.contains("TORVA32 FLASH 4.48.deb"));
    EXPECT_EQ(r.lines.last(), "signature = OK");
    // The installer is stored under a fixed name, whatever the site calls it; here the site has
    // t.deb.
    QFile f(QDir(cache_.path()).filePath("TORVA32.deb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), installer_);
    EXPECT_TRUE(cached("mainPage.html"));
    EXPECT_TRUE(cached("downloadPage.html"));
}

TEST_F(WebUpdate, AnOlderOrEqualReleaseOffersNothing)
{
    for (const char* v : {"4.47", "4.46"}) {
        put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage(v)));
        // The download page does offer 4.48, so a missing line for it shows that the check stopped
        // at the company page and did not read on.
        put("/gongsimianmao/9.html", QByteArray::fromStdString(downloadPage("4.48")));
        Result r = check(config());
        EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::noUpdate) << v;
        EXPECT_EQ(r.offered, 0u);
        EXPECT_FALSE(r.lines.contains("download DownloadPage.html = OK")) << v;
    }
    // The company page names a newer one, the download page does not.
    put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage("4.48")));
    // Both pages have to name a newer release. With 4.48 on the first and 4.47 on the second,
    // nothing is offered.
    put("/gongsimianmao/9.html", QByteArray::fromStdString(downloadPage("4.47")));
    Result r = check(config());
    EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::noUpdate);
    EXPECT_EQ(r.offered, 0u);
    EXPECT_FALSE(cached("TORVA32.deb"));
}

TEST_F(WebUpdate, EveryFailureEndsWithItsLineAndKeepsNoInstaller)
{
    struct Case {
        const char* what;
        // prepare changes the published site and configure changes the settings of the check.
        // Either may be left empty, so both are tested before the call.
        std::function<void()> prepare;
        std::function<void(WebUpdateConfig&)> configure;
        QString line;
    } cases[] = {
        {"bad signature",
         [&] { put("/uploads/allimg/20230101/t.deb.sig", signer_.sign("other")); },
         {},
         "signature = Fail: the file is not the one the maker signed: deleted, not started"},
        {"missing signature",
         [&] { QFile::remove(root_.filePath("uploads/allimg/20230101/t.deb.sig")); },
         {},
         "no signature beside the installer: deleted, not started"},
        {"signature of another key",
         {},
         [](WebUpdateConfig& c) { c.publicKeyHex = QString(64, 'a'); },
         "signature = Fail: the file is not the one the maker signed: deleted, not started"},
        {"truncated installer",
         [&] { put("/uploads/allimg/20230101/t.deb.cut", ""); },
         {},
         "download = Fail or no net."},
        {"page over 2 MiB",
         [&] {
             // 2 shifted left by 20 is 2097152, the limit in the expected message. The page text
             // comes on top of that many blanks, so the total is over it.
             put("/gongsimianmao/index.html",
                 QByteArray::fromStdString(companyPage("4.48")) + QByteArray(2 << 20, ' '));
         },
         {},
         "download = refused: mainPage.html is larger than 2097152 bytes"},
        {"server down",
         {},
         [](WebUpdateConfig& c) {
             // Listening without a port number picks a free one. The object closes at the end of
             // this function, so nothing answers there when the check runs.
             QTcpServer free;
             free.listen(QHostAddress::LocalHost);
             c.site = QString("https://127.0.0.1:%1").arg(free.serverPort());
         },
         "download = Fail or no net."},
        {"plain http",
         {},
         [](WebUpdateConfig& c) { c.site.replace("https:", "http:"); },
         "no https update site in torva32.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The site is emptied and published again for each case, so a removed signature or an
        // extra file from one case does not reach the next.
        QDir(root_.path()).removeRecursively();
        QDir().mkpath(root_.path());
        publishNewer();
        if (c.prepare) c.prepare();
        WebUpdateConfig cfg = config();
        // This runs after config has filled in the good settings, so a case changes just the one
        // value it is about.
        if (c.configure) c.configure(cfg);
        Result r = check(cfg);
        EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::failed);
        ASSERT_FALSE(r.lines.isEmpty());
        // The reason has to be the last line, because that is where a user looks for how the check
        // ended.
        EXPECT_EQ(r.lines.last().toStdString(), c.line.toStdString());
        // The cache is not cleared between cases, so a file left behind by one of them would show
        // up here.
        EXPECT_FALSE(cached("TORVA32.deb"));
        EXPECT_FALSE(cached("TORVA32.deb.sig"));
    }
}

TEST_F(WebUpdate, TheDialogHandsOnlyAVerifiedInstallerToTheDesktop)
{
    publishNewer();
    // The refused installer comes first and both passes share the cache folder, so the good pass
    // also shows that a refusal does not block a later check.
    for (bool goodSignature : {false, true}) {
        SCOPED_TRACE(goodSignature);
        if (!goodSignature)
            put("/uploads/allimg/20230101/t.deb.sig", signer_.sign("other"));
        else
            put("/uploads/allimg/20230101/t.deb.sig", signer_.sign(installer_));
        webUpdataSta = 0;
        updata dlg(config());
        QList<QUrl> opened;
        int asked = 0;
        // The two hooks stand in for the question box and the desktop. The comma expression counts
        // the call, or keeps the address, and then answers true.
        dlg.confirmUpdate = [&] { return ++asked, true; };
        dlg.openExternal = [&](const QUrl& u) { return opened << u, true; };
        dlg.show();
        QTest::mouseClick(dlg.button1OK, Qt::LeftButton);
        // The wait covers both endings: after a failure the button is enabled again, after a
        // success the dialog closes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.button1OK->isEnabled() || !dlg.isVisible(); }, 60000));
        // The question comes before the download, so it is asked once even when the signature
        // turns out to be bad.
        EXPECT_EQ(asked, 1);
        if (goodSignature) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(cache_.path()).filePath("TORVA32.deb")));
            // The value 1 marks that an installer was handed over; after a bad signature it stays
            // 0.
            EXPECT_EQ(webUpdataSta, 1u);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(webUpdataSta, 0u);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_TRUE(dlg.listBox1->item(dlg.listBox1->count() - 1)->text().startsWith("signature = Fail"));
        }
    }
}

// ---------------------------------------------------------------------------
// torva32-cli update-check
// ---------------------------------------------------------------------------

std::string readAll(FILE* f)
{
    std::string out;
    // The command has written up to the end of the file, so reading has to start from the
    // beginning. C also requires a repositioning between writing and reading the same stream.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

TEST_F(WebUpdate, CommandLinePrintsWhatTheDialogWouldFind)
{
    publishNewer();
    QTemporaryDir app;
    {
        // The file lives in its own block so that it is closed, and its text written out, before
        // the command reads it.
        QFile ini(app.filePath("torva32.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        WebUpdateConfig c = config();
        ini.write(QString("[update]\nsite=%1\npublicKey=%2\ncaCertificates=%3\n")
                      .arg(c.site, c.publicKeyHex, c.caFiles.first())
                      .toUtf8());
    }
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // This moves the user's cache folder into the test's own one; the command adds a torva32
    // folder below it. The old value is put back at the end.
    qputenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit());
    // The argument lists hold pointers into this string, so it has to outlive the calls below.
    const std::string dir = app.path().toStdString();
    struct Case {
        std::vector<const char*> extra;
        int status;
        // This is the text the output must end with. Without --fetch it is the address of the
        // installer, with it the path of the checked file.
        std::string last;
    } cases[] = {
        {{}, 0, "newer version 4.48: " + config().site.toStdString() + "/uploads/allimg/20230101/t.deb\n"},
        {{"--fetch"},
         0,
         "installer checked (not started): " +
             QDir(cache_.path()).filePath("torva32/TORVA32.deb").toStdString() + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"torva32-cli", "--app-dir", dir.c_str(), "update-check"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        CliIo io;
        io.out = out;
        io.err = err;
        EXPECT_EQ(cli_main(int(argv.size()), argv.data(), io), c.status) << readAll(err);
        std::string text = readAll(out);
        EXPECT_EQ(text.substr(0, text.find('\n')), "download mainPage.html = OK");
        // A shorter text would make the subtraction below wrap around, since sizes are unsigned.
        ASSERT_GE(text.size(), c.last.size());
        EXPECT_EQ(text.substr(text.size() - c.last.size()), c.last) << text;
        std::fclose(out);
        std::fclose(err);
    }
    // A bad signature: the file is deleted and the status says it failed.
    put("/uploads/allimg/20230101/t.deb.sig", signer_.sign("other"));
    std::vector<const char*> argv{"torva32-cli", "--app-dir", dir.c_str(), "update-check", "--fetch"};
    FILE* out = std::tmpfile();
    CliIo io;
    io.out = out;
    // Both streams go to one file, so the message is found whichever of them it is written to.
    io.err = out;
    EXPECT_EQ(cli_main(int(argv.size()), argv.data(), io), 1);
    EXPECT_NE(readAll(out).find("signature = Fail"), std::string::npos);
    // The good --fetch run above had left an installer at this path, so the failed run must also
    // leave no earlier copy there.
    EXPECT_FALSE(QFile::exists(QDir(cache_.path()).filePath("torva32/TORVA32.deb")));
    std::fclose(out);
    qputenv("XDG_CACHE_HOME", oldCache);
}

} // namespace
