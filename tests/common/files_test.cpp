// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/routines.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

class FileRoutines : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("torva32-files-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    static void write(const std::string& p, const std::string& bytes)
    {
        std::ofstream(p, std::ios::binary) << bytes;
    }
};

TEST_F(FileRoutines, LoadRespectsCapacity)
{
    std::vector<uint8_t> buf(8, 0xEE);
    write(path("empty"), "");
    write(path("four"), std::string("\x01\x02\r\n", 4)); // raw bytes, no newline translation
    write(path("nine"), "123456789");

    struct Case {
        const char* name;
        size_t capacity;
        uint32_t size;
    };
    const Case cases[] = {
        {"missing", 8, 0}, {"empty", 8, 0}, {"four", 8, 4}, {"four", 4, 4}, {"nine", 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadFile(path(c.name).c_str(), buf.data(), c.capacity), c.size) << c.name;
    EXPECT_EQ(buf[2], '\r');
    EXPECT_EQ(buf[4], 0xEE); // the refused nine-byte file wrote nothing past the four bytes
    EXPECT_EQ(LoadFile(dir.c_str(), buf.data(), 8), 0u); // a folder is not a file
    // Nor is a FIFO, and opening one must not wait for a writer.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(LoadFile(path("pipe").c_str(), buf.data(), 8), 0u);
}

TEST_F(FileRoutines, SaveReplacesAtomically)
{
    std::string p = path("out.bin");
    EXPECT_EQ(SaveFile(p.c_str(), "", 0), 0u); // zero length creates an empty file
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(fs::file_size(p), 0u);

    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    EXPECT_EQ(SaveFile(p.c_str(), data.data(), data.size()), 0u);
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(LoadFile(p.c_str(), back.data(), back.size()), data.size());
    EXPECT_EQ(back, data);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A folder that does not exist: failure reported.
    EXPECT_EQ(SaveFile(path("nope/out.bin").c_str(), "x", 1), 1u);
}

TEST_F(FileRoutines, FailedSaveKeepsTheOldFile)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    std::string p = path("keep.bin");
    write(p, "good");
    ::chmod(dir.c_str(), 0500); // the temporary file cannot be created
    EXPECT_EQ(SaveFile(p.c_str(), "bad!!", 5), 1u);
    ::chmod(dir.c_str(), 0700);
    char buf[8] = {};
    EXPECT_EQ(LoadFile(p.c_str(), buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "good");
}

TEST_F(FileRoutines, ShortWriteIsAFailure)
{
    // A disk that fills up half-way, simulated by a file size limit: the
    // write comes up short and the old file must survive.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string p = path("big.bin");
    write(p, "previous");
    std::vector<uint8_t> data(5000, 0x55);
    uint32_t r = SaveFile(p.c_str(), data.data(), data.size());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r, 1u);
    char buf[16] = {};
    EXPECT_EQ(LoadFile(p.c_str(), buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "previous");
}

TEST_F(FileRoutines, SaveKeepsTheModeAndWritesThroughSymbolicLinks)
{
    std::string p = path("private.bin");
    write(p, "old");
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    ASSERT_EQ(SaveFile(p.c_str(), "new", 3), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A link (relative, through a second link) stays a link; its target gets
    // the bytes and keeps its mode.
    fs::create_directories(dir / "real");
    write(path("real/target.bin"), "old");
    ASSERT_EQ(::chmod(path("real/target.bin").c_str(), 0640), 0);
    fs::create_symlink("real/target.bin", dir / "hop");
    fs::create_symlink("hop", dir / "link.bin");
    ASSERT_EQ(SaveFile(path("link.bin").c_str(), "via link", 8), 0u);
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    char buf[16] = {};
    EXPECT_EQ(LoadFile(path("real/target.bin").c_str(), buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "via link");
    ASSERT_EQ(::stat(path("real/target.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A link whose target does not exist yet creates the target.
    fs::create_symlink("real/fresh.bin", dir / "dangling");
    ASSERT_EQ(SaveFile(path("dangling").c_str(), "x", 1), 0u);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(fs::file_size(dir / "real/fresh.bin"), 1u);
    // Nothing else appeared beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
}

TEST_F(FileRoutines, ASaveKilledHalfWayLeavesTheOldFileAndNothingElse)
{
    std::string p = path("image.bin");
    write(p, "previous");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        replaceFileAtomicallyWith(p, [](int fd) {
            std::vector<uint8_t> part(1 << 20, 0x5A);
            (void)writeAllBytes(fd, part.data(), part.size());
            ::raise(SIGKILL); // as kill -9 in the middle of the write
            return true;
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    char buf[16] = {};
    EXPECT_EQ(LoadFile(p.c_str(), buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "the killed save left a temporary file";
}
