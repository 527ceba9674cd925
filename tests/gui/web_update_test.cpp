// SPDX-License-Identifier: GPL-3.0-or-later
// The web update check against a local HTTPS site (update_site.h): what a
// newer signed release gives, and every way a hostile or broken site is
// refused, through the run, the command line and the dialog.
#include "gui_fixture.h"
#include "update_site.h"

#include "cli.h"
#include "engine/gui/updata.h"
#include "engine/net/web_update_run.h"
#include "engine/web_update.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

using guitest::testApp;
using namespace updatesite;

// Fixture shared by the update tests. googletest builds a new one for each test, so the local site
// starts afresh. A test stages pages, manifest and installer on site_, runs the check through
// check(), runCli() or the dialog, and then compares the reported lines and the cache folder.
class WebUpdate : public ::testing::Test {
  protected:
    // Done once before the first test of the suite, because event loops, timers and widgets need
    // an application object.
    static void SetUpTestSuite() { testApp(); }
    // webUpdataSta is a global that outlives any dialog; zeroing it keeps the result of one test
    // out of the next.
    void SetUp() override { webUpdataSta = 0; }

    // What one run reported, in the order it was reported. offered stays 0 when no offer came,
    // which is how the tests tell "nothing offered" from a version number.
    struct Result {
        WebUpdateRun::Outcome outcome;
        uint32_t offered = 0;
        QStringList lines;
        std::vector<uint32_t> progress;
    };
    // One check; an offer is taken up when accept is true.
    Result check(const WebUpdateConfig& c, bool accept = true)
    {
        // The run answers through signals, so a local event loop turns it into a blocking call.
        // The handlers hold references to the locals below and fill in the result as the signals
        // arrive.
        WebUpdateRun run(c);
        Result r;
        // Starts as failed, so a run that never finishes cannot read as verified.
        r.outcome = WebUpdateRun::Outcome::failed;
        QEventLoop loop;
        // Only the English half of each line is kept, so the expected texts do not depend on the
        // chosen language.
        QObject::connect(&run, &WebUpdateRun::line,
                         [&](const Bilingual& l) { r.lines << QString::fromStdString(l.english); });
        // The offer is answered from inside the signal itself. TheDeadlineWaitsWhileTheUserIsAsked
        // covers an answer that comes later.
        QObject::connect(&run, &WebUpdateRun::offered, [&](uint32_t v) {
            r.offered = v;
            if (accept)
                run.fetchInstaller();
            else
                run.cancel();
        });
        QObject::connect(&run, &WebUpdateRun::progress, [&](uint32_t p) { r.progress.push_back(p); });
        bool done = false;
        QObject::connect(&run, &WebUpdateRun::finished, [&](WebUpdateRun::Outcome o) {
            r.outcome = o;
            done = true;
            loop.quit();
        });
        // Time limit for a run that hangs: the loop ends with done still false, and the
        // expectation below reports it.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        run.start();
        // start() may emit finished before it returns. A quit() on a loop that is not yet running
        // is lost, so entering exec() then would wait the full 60 s.
        if (!done) loop.exec();
        EXPECT_TRUE(done) << "the check ends";
        return r;
    }
    // Looks directly in cacheDir(), where check() keeps its files; the command line uses a torva32
    // folder below its cache home instead.
    bool cached(const QString& name) const { return QFile::exists(QDir(site_.cacheDir()).filePath(name)); }

    Site site_;
};

TEST_F(WebUpdate, ANewerSignedReleaseIsOfferedAndAccepted)
{
    site_.publishNewer();
    Result r = check(site_.config());
    EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::verified) << r.lines.join("\n").toStdString();
    // Versions travel as a number without the point: 4.48 is 448.
    EXPECT_EQ(r.offered, 448u);
    EXPECT_EQ(r.lines.first(), "download mainPage.html = OK");
    EXPECT_TRUE(r.lines.contains("9.html"));
    EXPECT_TRUE(r.lines.contains("download DownloadPage.html = OK"));
    EXPECT_TRUE(r.lines.contains("TORVA32 FLASH 4.48.deb"));
    EXPECT_TRUE(r.lines.contains("manifest = OK: t.deb, version 4.48, 300000 bytes"));
    EXPECT_EQ(r.lines.last(), "SHA-256 = OK: the installer is the one its signed manifest names");
    // Stops the test here if nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(r.progress.empty());
    // is_sorted accepts repeated values: the percentage may stand still but not fall.
    EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
    EXPECT_EQ(r.progress.back(), 100u);
    QFile f(QDir(site_.cacheDir()).filePath("TORVA32.deb"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), site_.installer);
    // The comparison is with the whole list of installer files, so a leftover under another name
    // fails as well as a missing installer.
    EXPECT_EQ(Site::installerFiles(site_.cacheDir()), QStringList{"TORVA32.deb"}) << "no partial file";
    EXPECT_TRUE(cached("mainPage.html"));
    EXPECT_TRUE(cached("downloadPage.html"));
}

TEST_F(WebUpdate, AnOlderOrEqualReleaseOffersNothing)
{
    // The program counts as 4.47, so the two rounds are the equal and the older release.
    for (const char* v : {"4.47", "4.46"}) {
        site_.put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage(v)));
        // The download page still names 4.48, so only the version on the company page can end the
        // check. The absent DownloadPage line then shows that the second page was not even
        // fetched.
        site_.put("/gongsimianmao/9.html", QByteArray::fromStdString(downloadPage("4.48")));
        Result r = check(site_.config());
        EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::noUpdate) << v;
        EXPECT_EQ(r.offered, 0u);
        EXPECT_FALSE(r.lines.contains("download DownloadPage.html = OK")) << v;
    }
    // The company page names a newer one, the download page does not.
    site_.put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage("4.48")));
    site_.put("/gongsimianmao/9.html", QByteArray::fromStdString(downloadPage("4.47")));
    Result r = check(site_.config());
    EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::noUpdate);
    EXPECT_EQ(r.offered, 0u);
    EXPECT_FALSE(cached("TORVA32.deb"));
}

// ---------------------------------------------------------------------------
// torva32-cli update-check --fetch against each refusal
// ---------------------------------------------------------------------------

std::string readAll(FILE* f)
{
    std::string out;
    // The command has just written through this same stream, so its position is at the end. C also
    // requires a flush or a repositioning between writing and reading, and rewind does that.
    std::rewind(f);
    char buf[4096];
    size_t n;
    // Appends by count and not as a C string, so a zero byte in the output does not cut it short.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// Exit status of one command, with its normal and error output in a single text.
struct CliRun {
    int status = -1;
    std::string out;
    std::string lastLine() const
    {
        std::string t = out;
        // Drops the closing newlines first; otherwise the last line would always be the empty text
        // after them.
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        // Without a newline rfind gives npos, and npos + 1 wraps to 0, so the whole text is
        // returned. "a\nb\n" gives "b", and empty output gives an empty line.
        return t.substr(t.rfind('\n') + 1);
    }
};

// torva32-cli with an application folder whose torva32.ini points at the
// site, and the cache below cacheHome.
CliRun runCli(const Site& site, const QString& cacheHome, std::vector<const char*> extra,
              const QString& publicKey = {}, int deadlineSeconds = 0)
{
    // Lives until the function returns, so the folder and its ini file exist for as long as the
    // command runs.
    QTemporaryDir app;
    {
        // The inner block closes the file, which writes out its buffer before the command opens
        // it.
        QFile ini(app.filePath("torva32.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        // An empty publicKey means the key the site signs with. A test that wants an unusable key
        // must therefore pass some other text, not an empty one.
        QString text =
            QString("[update]\nsite=%1\npublicKey=%2\ncaCertificates=%3\n")
                .arg(site.site(), publicKey.isEmpty() ? site.signer.publicHex() : publicKey, site.certFile());
        // Left out when 0, so the program's own default deadline applies.
        if (deadlineSeconds) text += QString("deadlineSeconds=%1\n").arg(deadlineSeconds);
        ini.write(text.toUtf8());
    }
    // The command runs inside this process, so the changed environment would leak into later tests
    // if it were not put back. A variable that was unset comes back empty, which the XDG
    // specification treats as unset.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cacheHome.toLocal8Bit());
    // argv keeps a pointer into this string, so it has to be a named local that outlives the call.
    const std::string dir = app.path().toStdString();
    std::vector<const char*> argv{"torva32-cli", "--app-dir", dir.c_str(), "update-check"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // One file takes both output streams, so lastLine() finds the final message whichever stream
    // it was written to.
    FILE* out = std::tmpfile();
    CliIo io;
    io.out = out;
    io.err = out;
    CliRun r;
    r.status = cli_main(int(argv.size()), argv.data(), io);
    r.out = readAll(out);
    std::fclose(out);
    qputenv("XDG_CACHE_HOME", oldCache);
    return r;
}

TEST_F(WebUpdate, CommandLinePrintsTheVerifiedOfferAndFetchesOnlyWhenAsked)
{
    site_.publishNewer();
    // The command adds its own torva32 folder below XDG_CACHE_HOME.
    const QString cache = site_.cacheDir() + "/torva32";
    CliRun r = runCli(site_, site_.cacheDir(), {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "download mainPage.html = OK");
    EXPECT_NE(r.out.find("manifest = OK: t.deb, version 4.48, 300000 bytes\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.lastLine(), "newer version 4.48: " + site_.site().toStdString() + installerPath);
    // Without --fetch the signed manifest is checked and the address printed, but no installer may
    // be on disk.
    EXPECT_TRUE(Site::installerFiles(cache).isEmpty());

    r = runCli(site_, site_.cacheDir(), {"--fetch"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.lastLine(), "installer checked (not started): " + (cache + "/TORVA32.deb").toStdString());
}

TEST_F(WebUpdate, EachRefusalEndsWithItsOwnLineStatusOneAndNoFile)
{
    // A second signer whose key is not the one in the ini file: its signature is well formed but
    // belongs to the wrong key.
    Signer other;
    const QByteArray manifestPath = QByteArray(installerPath) + ".manifest";
    // One way to spoil a good site. prepare changes the freshly published files, and line is the
    // start of the last line the command must print. An empty key means the site's own and a
    // deadline of 0 the default.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string line;
        QString key = {};
        int deadline = 0;
    } cases[] = {
        {"downgrade: an older release's own signed manifest under a page saying 4.48",
         [&] { site_.putManifest(with([](ManifestFields& f) { f.version = "4.46"; })); },
         "manifest = refused: version 4.46 is not newer than this program's 4.47"},
        {"same version", [&] { site_.putManifest(with([](ManifestFields& f) { f.version = "4.47"; })); },
         "manifest = refused: version 4.47 is not newer than this program's 4.47"},
        {"wrong digest",
         [&] { site_.putManifest(with([](ManifestFields& f) { f.sha256 = QByteArray(64, 'a'); })); },
         "download = refused: the installer's SHA-256 differs from its manifest"},
        {"installer longer than its manifest says",
         [&] { site_.putManifest(with([](ManifestFields& f) { f.size = 1000; })); },
         "download = refused: the server announces 300000 bytes, the manifest 1000"},
        {"installer shorter than its manifest says, no length announced",
         [&] {
             // The file holds 300000 bytes against 400000 in the manifest. With no length
             // announced, the mismatch can only be seen once the body has ended, unlike the 1000
             // byte case above, which is refused from the announced length.
             site_.putManifest(with([](ManifestFields& f) { f.size = 400000; }));
             site_.put(QString(installerPath) + ".chunked", "300000");
         },
         "download = refused: the installer is 300000 bytes, its manifest 400000"},
        {"empty installer with its own signed manifest",
         [&] {
             site_.put(installerPath, {});
             // The manifest is made for an empty body and signed with the site's own key, so the
             // zero size is the only ground for refusal.
             site_.put(
                 QString::fromLatin1(manifestPath),
                 signedManifest(manifestBody(with([](ManifestFields& f) { f.size = 0; }), {}), site_.signer));
         },
         "manifest = refused: the installer it names is empty"},
        {"manifest of another installer",
         [&] { site_.putManifest(with([](ManifestFields& f) { f.name = "other.deb"; })); },
         "manifest = refused: it is for other.deb, not for t.deb"},
        {"signed with another key", [&] { site_.putManifest({}, &other); },
         "signature = Fail: the manifest is not the one the maker signed"},
        {"tampered manifest",
         [&] {
             // Edited after signing: the text now says 4.49, while the signature still belongs to
             // the text with 4.48.
             QByteArray m = signedManifest(manifestBody({}, site_.installer), site_.signer);
             m.replace("version=4.48", "version=4.49");
             site_.put(QString::fromLatin1(manifestPath), m);
         },
         "signature = Fail: the manifest is not the one the maker signed"},
        {"no update key in the settings",
         {},
         "signature = Fail: no valid update key in the settings",
         "none"},
        {"no manifest", [&] { QFile::remove(site_.rootPath(QString::fromLatin1(manifestPath))); },
         "download = Fail or no net. t.deb.manifest: "},
        {"a manifest without a signature",
         [&] { site_.put(QString::fromLatin1(manifestPath), manifestBody({}, site_.installer)); },
         "manifest = Fail: no signature line"},
        {"download page link with a query",
         [&] {
             site_.put("/gongsimianmao/index.html",
                       QByteArray::fromStdString(companyPage("4.48", "9.html?x=1")));
         },
         "update = Fail: version 4.48 is offered, but its download page link is not a plain path"},
        {"installer link on another host",
         [&] {
             // A link starting with two slashes keeps the scheme but names a new host, so
             // resolving it against the site would leave the site.
             site_.put("/gongsimianmao/9.html",
                       QByteArray::fromStdString(downloadPage("4.48", "//evil.example/t.deb")));
         },
         "update = Fail: version 4.48 is offered, but its installer link is not a plain path"},
        {"installer link out of the uploads folder",
         [&] {
             // The first ".." only cancels "23"; the second climbs out of the folder the link
             // starts from.
             site_.put("/gongsimianmao/9.html",
                       QByteArray::fromStdString(downloadPage("4.48", "23/../../t.deb")));
         },
         "update = Fail: version 4.48 is offered, but its installer link is not a plain path"},
        {"download page without an installer",
         [&] { site_.put("/gongsimianmao/9.html", "<html>moved</html>"); },
         "update = Fail: no TORVA32 FLASH installer on the download page"},
        {"download page missing", [&] { QFile::remove(site_.rootPath("/gongsimianmao/9.html")); },
         "download = Fail or no net. downloadPage.html: "},
        {"truncated installer", [&] { site_.put(QString(installerPath) + ".cut", ""); },
         "download = Fail or no net. TORVA32.deb: "},
        {"page over 2 MiB",
         [&] {
             // 2 << 20 is 2097152, the limit itself, so the page text in front of the spaces takes
             // the total over it. The page is otherwise a good one.
             site_.put("/gongsimianmao/index.html",
                       QByteArray::fromStdString(companyPage("4.48")) + QByteArray(2 << 20, ' '));
         },
         "download = refused: mainPage.html is larger than 2097152 bytes"},
        {"download page dripped one byte at a time past the deadline",
         [&] { site_.put("/gongsimianmao/9.html.drip", "0.2"); },
         "download = Fail: the update check took longer than 2 s",
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from a good site, so companion files such as .chunked or .cut do
        // not reach the cases after them.
        site_.clear();
        site_.publishNewer();
        // The case without a key has nothing to prepare, and calling an empty std::function
        // throws.
        if (c.prepare) c.prepare();
        QTemporaryDir cacheHome;
        // "none" has to become a non-empty text, because runCli() replaces an empty key with the
        // site's valid one.
        const QString key = c.key == "none" ? QString("-") : c.key;
        const CliRun r = runCli(site_, cacheHome.path(), {"--fetch"}, key, c.deadline);
        EXPECT_EQ(r.status, 1) << r.out;
        // Compares only as many characters as the case gives, since the network failures go on
        // with an error text after the colon.
        EXPECT_EQ(r.lastLine().substr(0, c.line.size()), c.line) << r.out;
        // A refusal must not read as if the program were up to date.
        EXPECT_EQ(r.out.find("no newer version"), std::string::npos);
        EXPECT_TRUE(Site::installerFiles(cacheHome.path() + "/torva32").isEmpty())
            << Site::installerFiles(cacheHome.path() + "/torva32").join(" ").toStdString();
    }
}

TEST_F(WebUpdate, CtrlCEndsTheCommandLineCheck)
{
    site_.publishNewer();
    // Slows the download page down so that the check is still busy when the timer fires after 500
    // ms.
    site_.put("/gongsimianmao/9.html.drip", "0.5");
    QTemporaryDir cacheHome;
    // Raised while the command runs, which catches it; never after.
    QTimer interrupt;
    interrupt.setSingleShot(true);
    // The timeout is delivered by the event loop the command itself runs on this thread, so the
    // signal arrives in the middle of the check.
    QObject::connect(&interrupt, &QTimer::timeout, [] { std::raise(SIGINT); });
    interrupt.start(500);
    const CliRun r = runCli(site_, cacheHome.path(), {"--fetch"});
    // Had the command ended early, a timer still pending would raise SIGINT later, when nothing
    // catches it, and end the whole test program.
    interrupt.stop();
    // 128 plus the signal number: SIGINT is 2, which gives 130.
    EXPECT_EQ(r.status, 130) << r.out << "(^C: the shell's status)";
    EXPECT_EQ(r.lastLine(), "update check interrupted");
}

TEST_F(WebUpdate, FailuresBeforeAnyPage)
{
    struct Case {
        const char* what;
        std::function<void(WebUpdateConfig&)> configure;
        QString line;
    } cases[] = {
        {"server down",
         [](WebUpdateConfig& c) {
             // The system picks an unused port, and the server closes when the lambda returns. The
             // address is then well formed, but nothing listens there.
             QTcpServer free;
             free.listen(QHostAddress::LocalHost);
             c.site = QString("https://127.0.0.1:%1").arg(free.serverPort());
         },
         "download = Fail or no net. mainPage.html: "},
        {"plain http", [](WebUpdateConfig& c) { c.site.replace("https:", "http:"); },
         "no https update site in torva32.ini"},
    };
    site_.publishNewer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebUpdateConfig cfg = site_.config();
        c.configure(cfg);
        Result r = check(cfg);
        EXPECT_EQ(r.outcome, WebUpdateRun::Outcome::failed);
        ASSERT_FALSE(r.lines.isEmpty());
        EXPECT_TRUE(r.lines.last().startsWith(c.line)) << r.lines.last().toStdString();
    }
}

TEST_F(WebUpdate, TheDeadlineWaitsWhileTheUserIsAsked)
{
    site_.publishNewer();
    WebUpdateConfig cfg = site_.config();
    // The answer comes after 2500 ms, so the run can only succeed if the time between the offer
    // and fetchInstaller() does not count towards these 1500 ms.
    cfg.deadlineMs = 1500;
    WebUpdateRun run(cfg);
    bool done = false;
    WebUpdateRun::Outcome outcome = WebUpdateRun::Outcome::failed;
    QObject::connect(&run, &WebUpdateRun::offered, [&](uint32_t) {
        // The user thinks for longer than the whole deadline.
        QTimer::singleShot(2500, &run, [&] { run.fetchInstaller(); });
    });
    QObject::connect(&run, &WebUpdateRun::finished, [&](WebUpdateRun::Outcome o) {
        outcome = o;
        done = true;
    });
    run.start();
    // Keeps handling events while it waits; the run and the delayed answer both depend on that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(outcome, WebUpdateRun::Outcome::verified);
}

TEST_F(WebUpdate, TheDialogHandsOnlyAVerifiedInstallerToTheDesktop)
{
    site_.publishNewer();
    // The bad digest comes first, so the good round also shows that a refused download does not
    // spoil the next one in the same cache folder.
    for (bool goodDigest : {false, true}) {
        SCOPED_TRACE(goodDigest);
        site_.putManifest(goodDigest ? ManifestFields{}
                                     : with([](ManifestFields& f) { f.sha256 = QByteArray(64, '0'); }));
        webUpdataSta = 0;
        updata dlg(site_.config());
        QList<QUrl> opened;
        int asked = 0;
        // Both hooks use the comma operator to record the call and then return true. They take the
        // place of the question and of the desktop's opener, so no second window waits for a
        // person.
        dlg.confirmUpdate = [&] { return ++asked, true; };
        dlg.openExternal = [&](const QUrl& u) { return opened << u, true; };
        dlg.show();
        QTest::mouseClick(dlg.button1OK, Qt::LeftButton);
        // There are two ways to end: a refusal enables the button again, a success closes the
        // dialog.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.button1OK->isEnabled() || !dlg.isVisible(); }, 60000));
        // Asked in both rounds, because the digest can only be compared after the download, which
        // needs the user's consent first.
        EXPECT_EQ(asked, 1);
        if (goodDigest) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(site_.cacheDir()).filePath("TORVA32.deb")));
            EXPECT_EQ(webUpdataSta, 1u);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(webUpdataSta, 0u);
            EXPECT_TRUE(dlg.isVisible());
            // The last row of the list has to give the reason for the refusal.
            EXPECT_EQ(dlg.listBox1->item(dlg.listBox1->count() - 1)->text(),
                      "download = refused: the installer's SHA-256 differs from its manifest");
        }
    }
    // A refused link: the window says so, nothing is asked.
    site_.put("/gongsimianmao/index.html", QByteArray::fromStdString(companyPage("4.48", "9/../x.html")));
    updata dlg(site_.config());
    int asked = 0;
    dlg.confirmUpdate = [&] { return ++asked, true; };
    dlg.openExternal = [](const QUrl&) { return true; };
    dlg.show();
    QTest::mouseClick(dlg.button1OK, Qt::LeftButton);
    // A refusal leaves the window open, so the button is the only sign of the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.button1OK->isEnabled(); }, 60000));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(dlg.listBox1->item(dlg.listBox1->count() - 1)->text().toStdString(),
              "update = Fail: version 4.48 is offered, but its download page link is not a plain path");
}

} // namespace
