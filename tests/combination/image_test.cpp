// SPDX-License-Identifier: GPL-3.0-or-later
// Merging and cutting real files: binary and Intel HEX pieces, the fill in
// gaps (also inside a HEX file), the checksum, refused files, the savers,
// and the project file.
#include "buffer/buffer_sums.h"
#include "buffer/intel_hex.h"
#include "combination/image.h"
#include "combination/project_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Each test works in a folder named after the process and the test. Images are built into out_,
// which starts with a known pattern so that the tests can see which bytes were left alone.
class CombinationFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("combination_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers of an earlier process with the same number before the folder is made
        // anew.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content)
    {
        std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string writeBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Values count up from first and wrap after 0xFF, since the elements are bytes:
    // counting(0x100, 0) holds each value once, with the value equal to its offset.
    static std::vector<uint8_t> counting(size_t n, uint8_t first)
    {
        std::vector<uint8_t> v(n);
        std::iota(v.begin(), v.end(), first);
        return v;
    }
    std::string read(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    fs::path dir_;
    // 1 MiB of 0x5A. A byte that still holds it was not written, which is how refused builds and
    // the space behind a result are checked.
    std::vector<uint8_t> out_ = std::vector<uint8_t>(1u << 20, 0x5A);
};

TEST_F(CombinationFiles, BinaryAndHexPiecesLandAtTheirOffsetsWithTheFillAround)
{
    // The value ranges do not meet: boot holds 0x01 to 0x30, app 0x80 to 0x9F, and the fill is
    // 0xA5. A misplaced byte therefore shows where it came from.
    std::vector<uint8_t> boot = counting(0x30, 1), app = counting(0x20, 0x80);
    Layout layout;
    layout.fill = 0xA5;
    layout.totalSize = 0x200;
    // The HEX file's data lies at 0x40..0x4F and 0x60..0x6F: a gap inside it.
    std::vector<uint8_t> lo(app.begin(), app.begin() + 16), hi(app.begin() + 16, app.end());
    std::vector<uint8_t> image(0x70, 0);
    std::copy(lo.begin(), lo.end(), image.begin() + 0x40);
    std::copy(hi.begin(), hi.end(), image.begin() + 0x60);
    std::string full = intelHexText(image.data(), 0x70);
    // Keep only the records that carry the two pieces (and the address/end records).
    std::string kept;
    size_t pos = 0;
    while (pos < full.size()) {
        size_t nl = full.find('\n', pos);
        std::string line = full.substr(pos, nl - pos + 1);
        // Keeps the 16-byte data records at 0x0040 and 0x0060, the two-byte address records and
        // the end record. The dropped ones carry the zeros around the data; the record at 0x0050
        // in particular would turn the gap into real zeros, and the fill there would go untested.
        if (line.rfind(":10004000", 0) == 0 || line.rfind(":10006000", 0) == 0 || line.rfind(":02", 0) == 0 ||
            line.rfind(":00", 0) == 0)
            kept += line;
        pos = nl + 1;
    }
    // The fields of a piece are path, offset, length and format. An empty length takes the whole
    // file, and Auto leaves the format to be found out.
    layout.pieces = {{writeBytes("boot.bin", boot), 0, {}, PieceFormat::Auto},
                     {write("app.hex", kept), 0x100, {}, PieceFormat::Auto}};

    BuildResult r = buildImage(layout, out_.data(), out_.size());
    ASSERT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems[0].english);
    EXPECT_EQ(r.size, 0x200u);
    // The extent runs from the first to the last data address of the file, gap included: 0x40 to
    // 0x6F is 0x30 bytes.
    ASSERT_EQ(r.extents[1].start, 0x40u);
    EXPECT_EQ(r.extents[1].size, 0x30u);
    // The offset is added to the addresses inside the HEX file: 0x100 + 0x40 = 0x140.
    EXPECT_EQ(r.plan.pieces[1].begin, 0x140u);
    // Starting from the fill, the two halves go to 0x140 and 0x160, so 0x150 to 0x15F stays 0xA5
    // although it lies inside the piece.
    std::vector<uint8_t> want(0x200, 0xA5);
    std::copy(boot.begin(), boot.end(), want.begin());
    std::copy(lo.begin(), lo.end(), want.begin() + 0x140);
    std::copy(hi.begin(), hi.end(), want.begin() + 0x160);
    EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 0x200), want);
    // The checksum covers the whole result, fill bytes included.
    EXPECT_EQ(r.checksum, byteSum(want.data(), want.size()));
    EXPECT_EQ(out_[0x200], 0x5A) << "nothing written past the result";
}

TEST_F(CombinationFiles, LengthUsedAndNegativeOffsetOfAHighHexFile)
{
    std::vector<uint8_t> data = counting(0x40, 0x10);
    // The first 17 characters of the generated text are its own address record of 15 characters
    // plus the line end. They are replaced by a record with the upper half 0x0800, which moves the
    // data to 0x08000000.
    std::string text = ":020000040800F2\r\n" + intelHexText(data.data(), 0x40).substr(17); // 0x0800 0000
    Layout layout;
    // The negative offset cancels the file's base address, so the data lands at 0. The length 0x20
    // takes only the first half of the 0x40 bytes, and without a total size the result is as long
    // as the piece.
    layout.pieces = {{write("stm.hex", text), -0x08000000, 0x20, PieceFormat::IntelHex}};
    BuildResult r = buildImage(layout, out_.data(), out_.size());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.extents[0].start, 0x08000000u);
    EXPECT_EQ(r.size, 0x20u);
    EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 0x20),
              std::vector<uint8_t>(data.begin(), data.begin() + 0x20));
}

TEST_F(CombinationFiles, RefusedFilesAndOverlapsBuildNothing)
{
    Layout layout;
    // Three pieces with three different faults: no file, a bad HEX record and an empty file. They
    // do not overlap, so each problem belongs to a file.
    layout.pieces = {{(dir_ / "missing.bin").string(), 0, {}, PieceFormat::Auto},
                     {write("bad.hex", ":10000000zz\r\n:00000001FF\r\n"), 0x100, {}, PieceFormat::Auto},
                     {write("empty.bin", ""), 0x200, {}, PieceFormat::Auto}};
    BuildResult r = buildImage(layout, out_.data(), out_.size());
    EXPECT_FALSE(r.ok);
    // All pieces are examined before the build is refused, and the problems come in the order of
    // the pieces.
    ASSERT_EQ(r.problems.size(), 3u);
    EXPECT_NE(r.problems[0].english.find("cannot be opened"), std::string::npos) << r.problems[0].english;
    EXPECT_NE(r.problems[1].english.find("line 1"), std::string::npos) << r.problems[1].english;
    EXPECT_NE(r.problems[2].english.find("empty"), std::string::npos) << r.problems[2].english;
    // The buffer still holds its pattern, so a refused build has not begun to write.
    EXPECT_EQ(out_[0], 0x5A);

    // Both files can be read this time. The first covers 0x00 to 0x0F and the second 0x08 to 0x17,
    // so the plan has one overlap and that alone stops the build.
    layout.pieces = {{writeBytes("a.bin", counting(0x10, 0)), 0, {}, PieceFormat::Auto},
                     {writeBytes("b.bin", counting(0x10, 0)), 8, {}, PieceFormat::Auto}};
    r = buildImage(layout, out_.data(), out_.size());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.plan.overlaps.size(), 1u);
    EXPECT_EQ(out_[0], 0x5A);
}

TEST_F(CombinationFiles, CutsFromBinaryAndHexImages)
{
    std::vector<uint8_t> data = counting(0x100, 0);
    std::string bin = writeBytes("dump.bin", data);
    // A range holds a start and then either a length or an end. The end is not part of the cut:
    // 0xF0 up to 0x100 gives 0x10 bytes, the last of them 0xFF.
    CutResult r = cutImage(bin, PieceFormat::Auto, {0xF0, {}, 0x100}, 0xFF, out_.data(), out_.size());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 0x10u);
    EXPECT_EQ(out_[0], 0xF0);
    EXPECT_EQ(out_[15], 0xFF);

    // 0xF0 + 0x11 = 0x101 is one byte past the 0x100 bytes of the file. The cut is refused, not
    // shortened or padded with the fill.
    r = cutImage(bin, PieceFormat::Auto, {0xF0, 0x11, {}}, 0xFF, out_.data(), out_.size());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].english, "The range runs past the end of the file's data (0000 0100)");

    // A HEX file from 0x1000: its addresses are the cut's addresses.
    std::string text = ":020000020100FB\r\n" + intelHexText(data.data(), 0x100).substr(17);
    // The text opens with a segment record of 0x0100, which counts in steps of 16 and so puts the
    // data at 0x1000.
    std::string hex = write("part.hex", text);
    // 0x1080 lies 0x80 bytes into the data, and as each byte equals its offset the cut gives 80 to
    // 83.
    r = cutImage(hex, PieceFormat::Auto, {0x1080, 4, {}}, 0xFF, out_.data(), out_.size());
    ASSERT_TRUE(r.ok) << r.problems[0].english;
    EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 4),
              (std::vector<uint8_t>{0x80, 0x81, 0x82, 0x83}));
    EXPECT_EQ(r.checksum, 0x80u + 0x81 + 0x82 + 0x83);
}

TEST_F(CombinationFiles, SavesBinaryAndHexAtomically)
{
    // 0x123 is not a multiple of 16, so the HEX output must end in a short record, and reading it
    // back must give the exact length.
    std::vector<uint8_t> data = counting(0x123, 7);
    std::string bin = (dir_ / "out.bin").string(), hex = (dir_ / "out.HEX").string();
    EXPECT_EQ(outputKind(bin, PieceFormat::Auto), DataFileKind::Binary);
    // The extension is recognised in capitals too.
    EXPECT_EQ(outputKind(hex, PieceFormat::Auto), DataFileKind::IntelHex);
    // A format that is asked for outranks the extension.
    EXPECT_EQ(outputKind(hex, PieceFormat::Binary), DataFileKind::Binary);
    ASSERT_TRUE(saveImage(bin, DataFileKind::Binary, data.data(), uint32_t(data.size())));
    EXPECT_EQ(read(bin), std::string(data.begin(), data.end()));
    ASSERT_TRUE(saveImage(hex, DataFileKind::IntelHex, data.data(), uint32_t(data.size())));
    std::vector<uint8_t> back(0x200, 0);
    EXPECT_EQ(readIntelHexFile(hex, back.data(), back.size(), back.size(), nullptr), 0x123u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));

    // A folder that cannot be written: a reason, and no file.
    InfoLine why;
    // The folder "no" does not exist, so the file cannot be created.
    EXPECT_FALSE(saveImage((dir_ / "no" / "x.bin").string(), DataFileKind::Binary, data.data(), 4, &why));
    EXPECT_NE(why.english.find("cannot be written"), std::string::npos) << why.english;
}

TEST_F(CombinationFiles, ProjectFileRoundTripsWithRelativeAndAbsoluteNames)
{
    Layout layout;
    layout.fill = 0x00;
    layout.totalSize = 0x400000;
    // Covers the forms a piece can take: a name with a space, a file in a subfolder with a length,
    // and a file outside the project's folder with a negative offset.
    layout.pieces = {{(dir_ / "boot loader.bin").string(), 0, {}, PieceFormat::Auto},
                     {(dir_ / "sub" / "app.hex").string(), 0x10000, 0x8000, PieceFormat::IntelHex},
                     {"/elsewhere/cfg.dat", -0x100, {}, PieceFormat::Binary}};
    std::string project = (dir_ / ("layout" + std::string(projectExtension))).string();
    ASSERT_TRUE(saveProject(project, layout));
    std::string text = read(project);
    // Names below the project's folder are stored relative to it, so the folder can be moved as a
    // whole; others stay absolute. The name comes last on its line, which lets it hold spaces
    // without quotes. A missing length is written as "all".
    EXPECT_EQ(text, "torva32-combination 1\n"
                    "fill 00\n"
                    "size 0x00400000\n"
                    "piece 0x00000000 all auto boot loader.bin\n"
                    "piece 0x00010000 0x00008000 hex sub/app.hex\n"
                    "piece -0x00000100 all bin /elsewhere/cfg.dat\n");
    Layout back;
    InfoLine why;
    ASSERT_TRUE(loadProject(project, back, why)) << why.english;
    EXPECT_EQ(back.fill, 0x00);
    EXPECT_EQ(back.totalSize, layout.totalSize);
    ASSERT_EQ(back.pieces.size(), 3u);
    // Loading joins the relative names to the project's folder again, so the paths must equal the
    // full ones that were saved.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.pieces[i].path, layout.pieces[i].path);
        EXPECT_EQ(back.pieces[i].offset, layout.pieces[i].offset);
        EXPECT_EQ(back.pieces[i].length, layout.pieces[i].length);
        EXPECT_EQ(back.pieces[i].format, layout.pieces[i].format);
    }
}

TEST(ProjectFile, RefusesWhatItCannotReadWithTheLine)
{
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"fill FF\n", "line 1: not a torva32-combination project file"},
        {"", "Not a torva32-combination project file"},
        {"torva32-combination 1\n# note\nfill 1FF\n", "line 3: the fill byte"},
        {"torva32-combination 1\nfill FF\nfill 00\n", "line 3: the fill byte"},
        {"torva32-combination 1\nsize 4M\n", "line 2: the size"},
        {"torva32-combination 1\npiece 0 all auto\n", "line 2: a piece is"},
        {"torva32-combination 1\npiece 0 12 elf a.elf\n", "line 2: a piece is"},
        {"torva32-combination 1\npiece 0 0 0 bin a.bin\n", "line 2: a piece is"},
        {"torva32-combination 1\r\noutput x.bin\r\n", "line 2: unknown setting 'output'"},
    };
    for (const auto& c : cases) {
        Layout l;
        InfoLine why;
        EXPECT_FALSE(parseProject(c.text, "/p", l, why)) << c.text;
        // rfind from position 0 tests whether the message begins with the reason, so the line
        // number must be right and stand first.
        EXPECT_EQ(why.english.rfind(c.reason, 0), 0u) << why.english;
        EXPECT_FALSE(why.chinese.empty());
    }
    Layout l;
    InfoLine why;
    // Windows line ends are accepted, and the extra space before the name is dropped while the one
    // inside it is kept. The relative name is joined to the folder passed in, /p.
    ASSERT_TRUE(parseProject("torva32-combination 1\r\npiece 10 all auto  a b.bin\r\n", "/p", l, why));
    ASSERT_EQ(l.pieces.size(), 1u);
    EXPECT_EQ(l.pieces[0].path, "/p/a b.bin");
    EXPECT_FALSE(l.totalSize);
}

} // namespace

#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "combination/tool_language.h"

namespace {

TEST_F(CombinationFiles, StartsInTheLanguageOfTheWindowOrOfTheCatalogue)
{
    // A program in a Tools folder also looks in the directory above that folder, before the user's
    // own. One in /usr/bin has only the user's.
    EXPECT_EQ(toolAppDirs("/opt/t/Tools/combination", "/home/u"),
              (std::vector<std::string>{"/opt/t", "/home/u"}));
    EXPECT_EQ(toolAppDirs("/usr/bin/torva32-combination", "/home/u"), (std::vector<std::string>{"/home/u"}));

    // A catalogue that stores Chinese, in an application directory of its own.
    ASSERT_TRUE(work_set_appDir(TORVA32_APPDIR));
    // The two calls report success in opposite ways: loading returns something other than 0,
    // saving returns 0.
    ASSERT_NE(LoadDeviceFile(), 0u);
    // The catalogue is held in global state: it is loaded from one directory, changed in memory
    // and saved to another. The load must come before the directory is switched, because the new
    // one has no catalogue yet.
    fhead.languageFlag = 1;
    fs::create_directories(dir_ / "app" / "device");
    ASSERT_TRUE(work_set_appDir((dir_ / "app").string()));
    ASSERT_EQ(SaveDeviceFile(), 0u);
    // Put back after the save, so that a Chinese result below can only come from the file and not
    // from this variable.
    fhead.languageFlag = 0;

    // The first directory does not exist, so the search has to go on to the second.
    std::vector<std::string> dirs = {(dir_ / "none").string(), (dir_ / "app").string()};
    EXPECT_EQ(toolLanguage("0", dirs), 0) << "the window's choice comes first";
    EXPECT_EQ(toolLanguage("1", {}), 1);
    // Without a choice from the window, the flag stored in the catalogue decides.
    EXPECT_EQ(toolLanguage(nullptr, dirs), 1);
    EXPECT_EQ(toolLanguage("chinese", dirs), 1) << "an unknown value is ignored";
    // With neither a choice nor a catalogue the result is 0.
    EXPECT_EQ(toolLanguage(nullptr, {(dir_ / "none").string()}), 0);
    // The application directory is shared by the whole process, and TearDown deletes the one set
    // here, so later tests must not inherit it.
    work_set_appDir("");
}

} // namespace
