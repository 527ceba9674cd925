// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-combination's command-line mode in-process: what it saves, and the
// exit codes and messages of what it refuses.
#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, named after the process and the test so that parallel runs
// do not share files. file() prepares inputs and names, run() calls the command in-process, and
// out_ and err_ hold the text of the latest run only.
class CombinationCommand : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("combination_cli_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same number may have left, since several tests
        // check that a file does not exist.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Without content it only returns the path and creates nothing, which is how the tests name an
    // output file.
    std::string file(const std::string& name, const std::string& content = {})
    {
        std::string p = (dir_ / name).string();
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before any command reads the file.
        if (!content.empty()) std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    int run(std::vector<std::string> args)
    {
        // Cleared for each run, or a message of an earlier call could satisfy a later check.
        out_.str({});
        err_.str({});
        return runCombinationCommand(args, out_, err_);
    }
    std::string read(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    fs::path dir_;
    std::ostringstream out_, err_;
};

TEST_F(CombinationCommand, MergesPiecesAndReportsSizeAndChecksum)
{
    std::string a = file("a.bin", "AB"), b = file("b.bin", "CD"), out = file("out.bin");
    // The second piece takes one byte of its file, C, at offset 4; the gaps and the tail up to
    // size 8 are filled with 00.
    ASSERT_EQ(run({"--fill", "00", "--size", "8", a + "@0", b + "@0x4:1", "-o", out}), 0) << err_.str();
    // The length is given because the text holds zero bytes and would otherwise end after AB.
    EXPECT_EQ(read(out), std::string("AB\0\0C\0\0\0", 8));
    // The checksum is the plain sum of the bytes: 0x41 + 0x42 + 0x43 = 0xC6, with the zero fill
    // adding nothing.
    EXPECT_EQ(out_.str(), "Saved " + out + ": size 0000 0008, checksum 0000 00C6H\n");
}

TEST_F(CombinationCommand, UsesAProjectFileAndLetsOptionsOverrideIt)
{
    file("a.bin", "AB");
    // The piece is named without a folder, so it is looked up beside the project file and not in
    // the working directory. It lands at offset 1, leaving one fill byte on each side in a size of
    // 4.
    std::string project =
        file("l.combination", "torva32-combination 1\nfill 00\nsize 4\npiece 1 all bin a.bin\n");
    std::string out = file("out.bin");
    ASSERT_EQ(run({"--project", project, "-o", out}), 0) << err_.str();
    EXPECT_EQ(read(out), std::string("\0AB\0", 4));
    ASSERT_EQ(run({"--project", project, "--fill", "EE", "-o", out}), 0) << err_.str();
    // The literal is split after \xEE because a hex escape would also swallow the A and B that
    // follow.
    EXPECT_EQ(read(out), "\xEE"
                         "AB\xEE");
}

TEST_F(CombinationCommand, CutsARange)
{
    std::string in = file("in.bin", "0123456789"), out = file("part.bin");
    // START:LENGTH: three bytes from offset 2.
    ASSERT_EQ(run({"--cut", "2:3", in, "-o", out}), 0) << err_.str();
    EXPECT_EQ(read(out), "234");
    // START..END, in hexadecimal and with the end left out: offsets 7, 8 and 9, where A is 10.
    ASSERT_EQ(run({"--cut", "7..A", in, "-o", out}), 0) << err_.str();
    EXPECT_EQ(read(out), "789");
    // An empty length runs to the end of the data.
    ASSERT_EQ(run({"--cut", "8:", in, "-o", out}), 0) << err_.str();
    EXPECT_EQ(read(out), "89");
}

TEST_F(CombinationCommand, RefusalsExitTwoWithAReasonAndWriteNothing)
{
    // The output is only named, so any file found there later came from the command. Both inputs
    // are four bytes: b at offset 2 meets a at offsets 2 and 3. A piece at 1FFFFFFE would end at
    // 20000002, just past 512 MiB, which is 20000000.
    std::string a = file("a.bin", "AAAA"), b = file("b.bin", "BBBB"), out = (dir_ / "out.bin").string();
    struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{a + "@0", b + "@2", "-o", out}, "Pieces 1 (a.bin) and 2 (b.bin) overlap at 0000 0002 - 0000 0003"},
        {{a + "@1FFFFFFE", "-o", out}, "Piece 1 (a.bin): the piece ends beyond the 512 MiB bound"},
        {{"--size", "20000001", a + "@0", "-o", out}, "The total size is larger than 512 MiB"},
        {{"--size", "2", a + "@0", "-o", out}, "Piece 1 (a.bin): the piece ends beyond the total size"},
        {{(dir_ / "gone.bin").string() + "@0", "-o", out}, "Piece 1 (gone.bin): The file cannot be opened"},
        {{"--cut", "2:3", (dir_ / "gone.bin").string(), "-o", out}, "The file cannot be opened"},
        {{"--cut", "2:3", a, "-o", out}, "The range runs past the end of the file's data (0000 0004)"},
        {{"--cut", "0x40000000:1", a, "-o", out}, "The range runs past the end"},
        {{"--cut", "2", a, "-o", out}, "--cut takes START:LENGTH"},
        {{a + "@0"}, "no output file"},
        {{"-o", out}, "no pieces"},
        {{a, "-o", out}, "a piece is FILE@OFFSET"},
        {{a + "@zz", "-o", out}, "bad offset"},
        {{"--fill", "100", a + "@0", "-o", out}, "--fill takes one hexadecimal byte"},
        {{"--bogus", "-o", out}, "unknown option --bogus"},
        {{"--project", (dir_ / "gone.combination").string(), "-o", out}, "The file cannot be opened"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 2) << c.reason;
        EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
        // Checked after each case, so a partly written output is tied to the refusal that left it.
        EXPECT_FALSE(fs::exists(out)) << c.reason;
    }
}

TEST_F(CombinationCommand, AnUnwritableOutputExitsOne)
{
    std::string a = file("a.bin", "AAAA");
    // The folder "no" is never created, so the arguments are valid and only the saving fails. That
    // exits 1, apart from the 2 of refused input.
    EXPECT_EQ(run({a + "@0", "-o", (dir_ / "no" / "out.bin").string()}), 1);
    EXPECT_NE(err_.str().find("cannot be written"), std::string::npos) << err_.str();
    // Help is no error: it exits 0 and goes to the normal output.
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_.str().find("--cut"), std::string::npos);
}

} // namespace
