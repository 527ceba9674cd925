// SPDX-License-Identifier: GPL-3.0-or-later
// An installer body far above the bound is refused while it streams: the
// process's own peak resident size stays below 64 MiB, and nothing is left
// in the cache. A test process of its own, so that the peak is this case's.
#include "update_site.h"

#include "cli.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

using namespace updatesite;

long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss; // KiB on Linux
}

std::string readAll(FILE* f)
{
    std::string out;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

TEST(UpdateMemory, AnOverSizeChunkedInstallerIsRefusedWithinABuffer)
{
    static int argc = 1;
    static char name[] = "update_memory_test";
    static char* argv0[] = {name, nullptr};
    QCoreApplication app(argc, argv0);
    Site site;
    site.publishNewer();
    // A manifest at the bound itself, and 300 MiB sent chunked, no length.
    const qint64 bound = qint64(webInstallerMaxBytes);
    site.putManifest(with([&](ManifestFields& f) {
        f.size = bound;
        f.sha256 = QByteArray(64, 'b');
    }));
    site.put(QString(installerPath) + ".chunked", QByteArray::number(300ll << 20));

    QTemporaryDir app_dir, cacheHome;
    {
        QFile ini(app_dir.filePath("torva32.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[update]\nsite=%1\npublicKey=%2\ncaCertificates=%3\n")
                      .arg(site.site(), site.signer.publicHex(), site.certFile())
                      .toUtf8());
    }
    qputenv("XDG_CACHE_HOME", cacheHome.path().toLocal8Bit());
    const long before = peakRssKiB();
    const std::string dir = app_dir.path().toStdString();
    const char* argv[] = {"torva32-cli", "--app-dir", dir.c_str(), "update-check", "--fetch"};
    FILE* out = std::tmpfile();
    CliIo io;
    io.out = out;
    io.err = out;
    const int status = cli_main(5, argv, io);
    const long peak = peakRssKiB();
    const std::string text = readAll(out);
    std::fclose(out);

    EXPECT_EQ(status, 1) << text;
    const std::string want = "download = refused: the installer is larger than the " + std::to_string(bound) +
                             " bytes of its manifest\n";
    ASSERT_GE(text.size(), want.size());
    EXPECT_EQ(text.substr(text.size() - want.size()), want) << text;
    EXPECT_TRUE(Site::installerFiles(cacheHome.path() + "/torva32").isEmpty());
    std::printf("peak resident size: %ld KiB before the check, %ld KiB after\n", before, peak);
    EXPECT_LT(peak, 64l * 1024) << "KiB";
}

} // namespace
