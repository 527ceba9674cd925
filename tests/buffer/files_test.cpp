// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/buffer_sums.h"
#include "buffer/data_files.h"
#include "buffer/file_commands.h"
#include "buffer/intel_hex.h"
#include "buffer/recent_files.h"
#include "buffer/sec_reg_origin.h"
#include "buffer_fixture.h"
#include "catalogue/app_dir.h"
#include "common/routines.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// Checks how data files get into and out of the global UserBuff: naming, choice of reader,
// loading, saving and the recent list. A load picks binary or Intel HEX from the dialog filter,
// the extension or the contents, fills the buffer, and returns an outcome whose lines, sums and
// fault are compared here. The same load also moves shared state such as wusb.programEnd, so the
// tests look at both. Most tests set a chip size first and pass in a RecentFiles object, which
// dialog loads add to and recent loads only consult or prune.
TEST(FileNames, ExtensionIsAddedWhenMissing)
{
    // A dot counts as an extension only when it is fourth or fifth from the end. In "/home/u/a.c"
    // it is second from the end, so ".bin" is still added, while an existing ".bin" stays even
    // when kind 2 would add ".hex".
    struct Case {
        int kind;
        const char* name;
        const char* result;
    } cases[] = {
        {2, "/home/u/image", "/home/u/image.hex"},
        {1, "/home/u/image", "/home/u/image.bin"},
        {3, "/home/u/image", "/home/u/image.dat"},
        {2, "/home/u/a.bin", "/home/u/a.bin"},   // fourth from the end
        {1, "/home/u/a.json", "/home/u/a.json"}, // fifth from the end
        {1, "/home/u/a.c", "/home/u/a.c.bin"},
        {1, "a.hex", "a.hex"},
        {1, ".bin", ".bin.bin"}, // not longer than 4 characters
        {2, "/数据/镜像.bin", "/数据/镜像.bin"},
        {2, "/数据/镜像文件", "/数据/镜像文件.hex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameAutoAddBinHex(c.kind, c.name), c.result) << c.name;
    EXPECT_EQ(saveKindForFilter(1), 1);
    EXPECT_EQ(saveKindForFilter(2), 2);
    // Filter 3 saves as binary, which is why the save test below gets "typed.bin" from it.
    EXPECT_EQ(saveKindForFilter(3), 1);
}

TEST_F(BufferTest, ReaderChoice)
{
    std::string hexText = ":020000040000FA\r\n:00000001FF\r\n";
    std::string hexLike = file("a.txt", hexText), binLike = file("b.txt", "plain"),
                hexNoExt = file("hexnoext", hexText), upperHex = file("C.HEX", "x"),
                binHex = file("d.bin", hexText);
    using K = DataFileKind;
    EXPECT_EQ(readerForDialog(2, binLike), K::IntelHex);
    EXPECT_EQ(readerForDialog(1, hexLike), K::Binary);
    EXPECT_EQ(readerForDialog(3, upperHex), K::IntelHex);
    EXPECT_EQ(readerForDialog(3, binHex), K::Binary);
    EXPECT_EQ(readerForDialog(3, hexLike), K::IntelHex);
    EXPECT_EQ(readerForDialog(3, binLike), K::Binary);
    EXPECT_EQ(readerForDialog(3, hexNoExt), K::IntelHex);
    EXPECT_EQ(readerForRecent(hexNoExt), K::Binary); // no extension at all
    EXPECT_EQ(readerForRecent(hexLike), K::IntelHex);
    EXPECT_EQ(readerForRecent(binHex), K::Binary);
    // A dot in a folder name is not the start of an extension.
    EXPECT_EQ(lowerExtension("/a.b/c"), "");
    EXPECT_EQ(lowerExtension("/a/c.BiN"), ".bin");
}

TEST_F(BufferTest, DialogLoadOfABinaryFile)
{
    chip(16u << 20, 1);
    std::vector<uint8_t> data = randomBytes(1u << 20, 1);
    // Fixes the last byte to something other than 0xFF, so the end of the data cannot be mistaken
    // for the erased fill that follows it.
    data.back() = 0x12;
    std::string p = file("one.bin", data);
    RecentFiles recent(dir + "/recent.txt");
    FileLoadOutcome out = loadFileFromDialog(p, 1, recent);
    ASSERT_TRUE(out.loaded);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].english, "load File Size= 0x0010 0000");
    EXPECT_EQ(out.lines[0].chinese, "加载文件大小= 0x0010 0000");
    EXPECT_EQ(out.lines[0].colour, InfoColour::Green);
    EXPECT_TRUE(allErased(1u << 20, 16u << 20));
    EXPECT_EQ(uint32_t(wusb.programEnd), 0x100000u);
    uint32_t sum = 0;
    for (uint8_t b : data)
        sum += b;
    EXPECT_EQ(*out.fileSumText, sumText(sum));
    // The buffer sum covers the whole 16 MiB chip: the 1 MiB file plus 0xFF for each of the 15 MiB
    // left erased. Even with a file of nothing but 0xFF the total is 0xFF000000, so it fits 32
    // bits without wrapping.
    EXPECT_EQ(*out.bufferSumText, sumText(sum + 0xFFu * (15u << 20)));
    EXPECT_EQ(uint32_t(wusb.bufferChecksum), sum + 0xFFu * (15u << 20));
    EXPECT_EQ(*out.dataFileText, p);
    EXPECT_STREQ(ObjfilePath, p.c_str());
    EXPECT_EQ(DevicebuffSize, 16u << 20);
    EXPECT_EQ(recent.files(), std::vector<std::string>{p});
}

TEST_F(BufferTest, DialogLoadOfAHexFileCountsTheGaps)
{
    chip(8192, 3);
    // 3 bytes at 0x100 and 1 byte at 0xBB7: size 3000, the gap is 0xFF.
    std::string p = file("gap.hex", ":03010000010203F6\r\n:010BB7000538\r\n:00000001FF\r\n");
    RecentFiles recent(dir + "/recent.txt");
    FileLoadOutcome out = loadFileFromDialog(p, 3, recent);
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.lines[0].english, "loadFile Size = 0x0000 0BB8");
    EXPECT_EQ(out.lines[0].chinese, "加载Hex文件大小= 0x0000 0BB8");
    // The end is moved up from 3000 to 4096, not to the chip's 8192 as the recent-list load of
    // 3000 bytes does further down.
    EXPECT_EQ(uint32_t(wusb.programEnd), 4096u); // 3000 bytes, class 3
    // The size runs from address 0 to the last byte, 0xBB7 + 1 = 3000. Four of those bytes come
    // from records, and the other 2996 count as 0xFF each, including the ones before 0x100.
    EXPECT_EQ(*out.fileSumText, sumText(0xFFu * (3000 - 4) + 1 + 2 + 3 + 5));
}

TEST_F(BufferTest, DialogLoadFailures)
{
    chip(0x10000, 1, 0x100, 1);
    RecentFiles recent(dir + "/recent.txt");
    // The cases fail at different stages. The broken record sums to 0x69 before its checksum, so
    // it would have to end in 97 and not 00. The address record is valid (its checksum FC is
    // right) but brings no data, which counts as a failure as well.
    struct Case {
        const char* what;
        std::string path;
        int filter;
    } cases[] = {
        {"empty file", file("empty.bin", ""), 1},
        {"missing file", dir + "/missing.bin", 1},
        {"broken hex", file("broken.hex", ":0300000011223300\r\n"), 3},
        {"hex without data", file("nodata.hex", ":00000001FF\r\n"), 2},
        {"hex with only an address record", file("addr.hex", ":02000004FFFFFC\r\n:00000001FF\r\n"), 3},
    };
    for (const auto& c : cases) {
        // With a 0x10000 byte chip this is the first security register byte. It is set again for
        // each case to show that a failed load leaves the main area erased but does not touch the
        // bytes beyond it.
        UserBuff[0x10000] = 0x5A;
        FileLoadOutcome out = loadFileFromDialog(c.path, c.filter, recent);
        EXPECT_TRUE(out.attempted) << c.what;
        EXPECT_FALSE(out.loaded) << c.what;
        ASSERT_EQ(out.lines.size(), 2u) << c.what;
        EXPECT_EQ(out.lines[0].english, "loadFile = fail !") << c.what;
        EXPECT_EQ(out.lines[0].chinese, "加载文件 = 失败 !");
        EXPECT_EQ(out.lines[0].colour, InfoColour::Red);
        EXPECT_EQ(out.lines[1].colour, InfoColour::Red);
        EXPECT_NE(out.fault.fault, DataFileFault::None) << c.what;
        // The three texts stay unset on failure, so a caller can tell that there is nothing new to
        // show.
        EXPECT_FALSE(out.dataFileText || out.fileSumText || out.bufferSumText) << c.what;
        EXPECT_TRUE(allErased(0, 0x10000)) << c.what;
        EXPECT_EQ(UserBuff[0x10000], 0x5A) << c.what;
        // Listed before reading, so it stays listed.
        EXPECT_EQ(recent.files().front(), c.path);
    }
    // An empty path is not a failed load: it does not count as an attempt at all.
    EXPECT_FALSE(loadFileFromDialog("", 1, recent).attempted);
}

TEST_F(BufferTest, OversizeFilesStillLoad)
{
    chip(0x1000, 1, 0x100, 1);
    // The chip has 0x1000 main bytes and 0x100 security bytes, so this file runs 0x100 bytes past
    // both. All of it is still stored, while programEnd stops at the main size.
    std::vector<uint8_t> data = randomBytes(0x1200, 2);
    RecentFiles recent(dir + "/recent.txt");
    FileLoadOutcome out = loadFileFromDialog(file("big.bin", data), 1, recent);
    ASSERT_TRUE(out.loaded);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[1].english, "The file exceeds the chip storage space !");
    EXPECT_EQ(out.lines[1].chinese, "文件超出芯片储存空间!");
    EXPECT_EQ(out.lines[1].colour, InfoColour::Red);
    EXPECT_EQ(uint32_t(wusb.programEnd), 0x1000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), UserBuff)); // into the security registers and on
}

// The steps run in order on one buffer, and each depends on what the one before left there, so
// they cannot be reordered or run alone.
TEST_F(BufferTest, SecurityAreaBytesNotFromTheLoadedFileAreNoticed)
{
    chip(0x1000, 1, 0x100, 1);
    RecentFiles recent(dir + "/recent.txt");
    std::vector<uint8_t> both(0x1100, 0x5A), half(0x1080, 0x33);
    // Main area and security area together take 0x1100 bytes. The three files cover both, just the
    // main area, and the main area plus the first 0x80 security bytes.
    const std::string full = file("full.bin", both),
                      main = file("main.bin", std::vector<uint8_t>(0x1000, 0x11)),
                      part = file("part.bin", half);
    // Bytes in the area are not foreign as long as no file has been loaded to compare them with.
    UserBuff[0x1000] = 0x12;
    EXPECT_FALSE(secRegHoldsForeignBytes()) << "no file loaded";
    struct Step {
        const char* what;
        std::function<void()> act;
        bool foreign;
    } steps[] = {
        {"a file of both areas", [&] { loadFileFromDialog(full, 1, recent); }, false},
        {"a main image after it", [&] { loadFileFromDialog(main, 1, recent); }, true},
        {"a file reaching half the area", [&] { loadFileFromDialog(part, 1, recent); }, true},
        {"the chip change fill", [&] { fillBufferForChip(); }, false},
        {"both areas again", [&] { loadFileFromRecent(full, recent); }, false},
        {"an edit in the area", [&] { UserBuff[0x10FF] ^= 1; }, true},
        {"the area erased", [&] { std::memset(UserBuff + 0x1000, 0xFF, 0x100); }, false},
        {"a load that fails", [&] { loadFileFromDialog(dir + "/missing.bin", 1, recent); }, false},
    };
    for (const Step& st : steps) {
        st.act();
        EXPECT_EQ(secRegHoldsForeignBytes(), st.foreign) << st.what;
    }
    EXPECT_EQ(secRegForeignLine().colour, InfoColour::YellowGreen);
}

TEST_F(BufferTest, IntelHexTextReadAsBinaryGetsALine)
{
    chip(0x10000, 1);
    RecentFiles recent(dir + "/recent.txt");
    const std::string text = ":0400000001020304F2\r\n:00000001FF\r\n";
    // The line is expected just when HEX text went through the binary reader: by filter 1, by a
    // .bin extension under filter 3, or by a .bin entry of the recent list. HEX text read as HEX
    // and plain bytes read as binary get none.
    struct Case {
        std::string path;
        int filter; // 0: recent entry
        bool line;
    } cases[] = {
        {file("a.hex", text), 1, true}, {file("b.hex", text), 2, false},
        {file("c.bin", text), 3, true}, {file("d.hex", text), 3, false},
        {file("e.bin", text), 0, true}, {file("f.bin", "plain bytes"), 1, false},
    };
    for (const Case& c : cases) {
        FileLoadOutcome out =
            c.filter ? loadFileFromDialog(c.path, c.filter, recent) : loadFileFromRecent(c.path, recent);
        ASSERT_TRUE(out.loaded) << c.path;
        bool shown = false;
        // Searches all lines, as the size line comes along with it, and accepts the hint only in
        // yellow-green.
        for (const InfoLine& l : out.lines)
            if (l.english.find("looks like Intel HEX") != std::string::npos)
                shown = l.colour == InfoColour::YellowGreen;
        EXPECT_EQ(shown, c.line) << c.path;
    }
}

TEST_F(BufferTest, BinaryLargerThanTheBufferIsRefused)
{
    chip(0x1000, 1);
    std::string p = dir + "/huge.bin";
    {
        // The inner block closes the stream, so the file has its full length before it is opened
        // for reading.
        std::ofstream f(p, std::ios::binary);
        f.seekp(std::streamoff(UserBuffSize)); // sparse: one byte past 512 MiB
        f.put('x');
    }
    UserBuff[0x1000] = 0x77;
    DataFileError why;
    EXPECT_EQ(IntelBinOpen(p, &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::TooLarge);
    // This offset lies in the hole of the sparse file, which reads as zeros. The 0x77 survives
    // only if the size is checked before anything is stored.
    EXPECT_EQ(UserBuff[0x1000], 0x77);
    EXPECT_EQ(describe(why).colour, InfoColour::Red);
}

TEST_F(BufferTest, RecentLoadUsesTheSmartEndAndShowsABox)
{
    chip(8192, 3);
    std::string p = file("small.bin", randomBytes(3000, 6));
    RecentFiles recent(dir + "/recent.txt");
    recent.SaveToHistoryFile(p);
    // Saved second, so it stands in front of the entry about to be loaded. If the recent load
    // moved its entry up, the last check would find the other path there.
    std::string other = file("other.bin", "z");
    recent.SaveToHistoryFile(other);
    FileLoadOutcome out = loadFileFromRecent(p, recent);
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.lines[0].english, "load File Size = 0x0000 0BB8");
    EXPECT_EQ(out.lines[0].chinese, "加载文件大小 = 0x0000 0BB8");
    EXPECT_EQ(uint32_t(wusb.programEnd), 8192u); // whole small chip
    EXPECT_EQ(out.box.message.english, "LoadFile: " + p);
    EXPECT_EQ(out.box.message.chinese, "加载文件: " + p);
    EXPECT_EQ(recent.files().front(), other); // a recent load does not reorder
}

TEST_F(BufferTest, RecentEntryWhoseFileVanishedIsRemoved)
{
    chip(8192, 3);
    RecentFiles recent(dir + "/recent.txt");
    std::string gone = file("gone.bin", "x"), kept = file("kept.bin", "y");
    recent.SaveToHistoryFile(gone);
    recent.SaveToHistoryFile(kept);
    std::filesystem::remove(gone);
    // A marker for the buffer: the missing file has to be noticed before the erased fill that
    // normally comes ahead of reading.
    std::fill(UserBuff, UserBuff + 16, 0x42);
    FileLoadOutcome out = loadFileFromRecent(gone, recent);
    EXPECT_FALSE(out.loaded);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(out.box.message.english, "文件不存在，已从历史记录中移除。"); // Chinese in both languages
    EXPECT_EQ(out.box.caption.english, "提示");
    EXPECT_EQ(recent.files(), std::vector<std::string>{kept});
    // A second object reads the list from disk, which proves that the entry was removed from the
    // file and not just from memory.
    RecentFiles again(dir + "/recent.txt");
    again.EnsureConfigInitialized();
    EXPECT_EQ(again.files(), std::vector<std::string>{kept});
    EXPECT_EQ(UserBuff[0], 0x42); // nothing was filled
}

TEST_F(BufferTest, RecentListKeepsTenMostRecentFirst)
{
    RecentFiles recent;
    EXPECT_TRUE(recent.UpdateRecentMenu().empty()); // before first use
    recent.EnsureConfigInitialized();
    EXPECT_EQ(recent.configPath(), dir + "/xdg/Vendrel/Tools/RecentFiles.txt");
    // After initialisation an empty list still yields one entry, a disabled placeholder, where the
    // uninitialised object above yields none.
    auto menu = recent.UpdateRecentMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].caption, "(无历史记录)");
    EXPECT_FALSE(menu[0].enabled);
    // Eleven paths go into a list of ten, so f1 drops out and f2 becomes the oldest.
    for (int i = 1; i <= 11; ++i)
        recent.SaveToHistoryFile("/d/f" + std::to_string(i) + ".bin");
    ASSERT_EQ(recent.files().size(), 10u);
    EXPECT_EQ(recent.files().front(), "/d/f11.bin");
    EXPECT_EQ(recent.files().back(), "/d/f2.bin"); // the oldest went
    // Saving a listed path moves it to the front instead of adding it twice, so nothing is pushed
    // out.
    recent.SaveToHistoryFile("/d/f5.bin");
    EXPECT_EQ(recent.files().front(), "/d/f5.bin");
    EXPECT_EQ(std::count(recent.files().begin(), recent.files().end(), "/d/f5.bin"), 1);
    EXPECT_EQ(recent.files().size(), 10u);
    // This path is new, so it goes in front of f5 and pushes out the last entry, keeping the count
    // at ten.
    recent.SaveToHistoryFile("/d/F5.bin"); // case matters
    EXPECT_EQ(recent.files().size(), 10u);
    EXPECT_EQ(recent.files()[1], "/d/f5.bin");
    menu = recent.UpdateRecentMenu();
    EXPECT_EQ(menu[0].caption, "F5.bin");
    EXPECT_EQ(menu[0].path, "/d/F5.bin");

    std::string text = slurp(recent.configPath());
    // The list starts with the three-byte UTF-8 byte order mark, and its lines end in CR LF.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.substr(3, 11), "/d/F5.bin\r\n");
    // No temporary file is left beside the list.
    size_t filesInFolder = 0;
    // c_str() is never null, so each entry in the folder adds one, whatever its name.
    for (auto& e : std::filesystem::directory_iterator(dir + "/xdg/Vendrel/Tools"))
        filesInFolder += bool(e.path().c_str());
    EXPECT_EQ(filesInFolder, 1u);
}

TEST_F(BufferTest, RecentListMergesWhatAnotherCopyAdded)
{
    std::string path = dir + "/shared/RecentFiles.txt";
    // Both objects share one file but have their own lists in memory. When a saves its second path
    // it knows only "one.hex" itself, so "two.hex" can only come from reading the file again
    // before writing.
    RecentFiles a(path), b(path);
    a.SaveToHistoryFile("/x/one.hex");
    b.SaveToHistoryFile("/x/two.hex");
    a.SaveToHistoryFile("/x/three.hex");
    EXPECT_EQ(a.files(), (std::vector<std::string>{"/x/three.hex", "/x/two.hex", "/x/one.hex"}));
    // Blank lines and LF-only files read as well.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF/x/a\n\n   \r\n/x/b\r\n";
    // The byte order mark must not become part of the first path, and a line of nothing but spaces
    // counts as blank.
    RecentFiles c(path);
    c.EnsureConfigInitialized();
    EXPECT_EQ(c.files(), (std::vector<std::string>{"/x/a", "/x/b"}));
}

TEST_F(BufferTest, SaveThroughTheDialog)
{
    chip(0x20000, 1, 0x300, 1);
    // 0x20000 main bytes plus 0x300 security bytes. This goes past 64 KiB, so the HEX file also
    // needs address records beyond the 16-bit offset in each data record.
    std::vector<uint8_t> data = randomBytes(0x20300, 8);
    std::copy(data.begin(), data.end(), UserBuff);
    FileSaveOutcome hex = saveFileFromDialog(dir + "/typed", 2);
    EXPECT_TRUE(hex.saved);
    EXPECT_EQ(hex.path, dir + "/typed.hex");
    ASSERT_EQ(hex.lines.size(), 1u);
    EXPECT_EQ(hex.lines[0].english, "Savefile size= 0002 0300");
    EXPECT_EQ(hex.lines[0].colour, InfoColour::Green);
    FileSaveOutcome bin = saveFileFromDialog(dir + "/typed", 3);
    EXPECT_EQ(bin.path, dir + "/typed.bin");
    EXPECT_EQ(bin.lines[0].english, "Save file size= 0002 0300");
    EXPECT_EQ(slurp(bin.path), std::string(data.begin(), data.end()));
    // With the security area switched off, a save stops at the chip size and leaves out the last
    // 0x300 bytes.
    wusb.secRegArea = 0;
    EXPECT_EQ(saveFileFromDialog(dir + "/main.bin", 1).length, 0x20000u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/main.bin"), 0x20000u);

    // Erases the buffer first, so that the comparison below can only succeed with bytes read back
    // from the HEX file.
    fillErased(0, 0x30000);
    EXPECT_EQ(IntelHexOpen(hex.path, 0x30000), 0x20300u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), UserBuff));
}

TEST_F(BufferTest, FailedSavesAreReportedInRed)
{
    chip(0x1000, 1);
    FileSaveOutcome bin = saveFileFromDialog(dir + "/no/such/folder/x.bin", 1);
    EXPECT_FALSE(bin.saved);
    ASSERT_EQ(bin.lines.size(), 2u);
    EXPECT_EQ(bin.lines[0].english, "Save file = fail !");
    EXPECT_EQ(bin.lines[0].colour, InfoColour::Red);
    EXPECT_EQ(bin.lines[1].colour, InfoColour::Red);
    FileSaveOutcome hex = saveFileFromDialog(dir + "/no/such/folder/x.hex", 2);
    EXPECT_FALSE(hex.saved);
    // A failed HEX save keeps the wording of a successful one, with size zero and in red, whereas
    // a failed binary save has its own message.
    EXPECT_EQ(hex.lines[0].english, "Savefile size= 0000 0000");
    EXPECT_EQ(hex.lines[0].colour, InfoColour::Red);
    EXPECT_FALSE(saveFileFromDialog("", 1).attempted);
}

TEST_F(BufferTest, FileMergingToolIsFoundBesideTheExecutableOrInTheApplicationDirectory)
{
    std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    std::string exeDir = exe.substr(0, exe.find_last_of('/'));
    // A tool at this place would change what the checks below mean, so the test stops here if
    // there is one.
    ASSERT_FALSE(std::filesystem::exists(exeDir + "/Tools/combination"));
    std::string installed = exeDir + "/torva32-combination";
    bool haveInstalled = ::access(installed.c_str(), X_OK) == 0;
    // With no tool installed, the path under the executable's folder is still returned, although
    // nothing exists there.
    std::string fallback = haveInstalled ? installed : exeDir + "/Tools/combination";

    ASSERT_TRUE(work_set_appDir(dir));
    EXPECT_EQ(fileMergingToolPath(), fallback);
    std::filesystem::create_directories(dir + "/Tools");
    std::string tool = dir + "/Tools/combination";
    {
        // The new file has no execute permission yet, so the lookup has to pass it over until
        // chmod adds it.
        std::ofstream(tool) << "#!/bin/sh\n";
    }
    EXPECT_EQ(fileMergingToolPath(), fallback) << "a file that cannot be run does not count";
    ::chmod(tool.c_str(), 0755);
    EXPECT_EQ(fileMergingToolPath(), tool);
    // The directory set above is deleted by TearDown, so it must not stay set after this test.
    work_set_appDir("");
}

TEST_F(BufferTest, RecentListFolderFollowsTheEnvironment)
{
    // XDG_DATA_HOME must be absolute to count; otherwise ~/.local/share.
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(RecentFiles::InitRecentFilesPath(), dir + "/home/.local/share/Vendrel/Tools/RecentFiles.txt");
    // An unset variable has to lead to the same folder as the relative one above. SetUp sets it
    // again for the next test, and TearDown restores HOME.
    unsetenv("XDG_DATA_HOME");
    RecentFiles recent;
    recent.SaveToHistoryFile("/数据/镜像 1.bin");
    EXPECT_TRUE(std::filesystem::exists(dir + "/home/.local/share/Vendrel/Tools/RecentFiles.txt"));
    // A fresh object finds the same default path and reads the entry back, with its space and
    // non-ASCII characters intact.
    RecentFiles again;
    again.EnsureConfigInitialized();
    EXPECT_EQ(again.files(), std::vector<std::string>{"/数据/镜像 1.bin"});
    EXPECT_EQ(again.UpdateRecentMenu()[0].caption, "镜像 1.bin");
}

TEST_F(BufferTest, SpecialFilesAreRefusedWithoutWaiting)
{
    chip(0x1000, 1);
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that opened it that way would hang the test. The .hex name does not make it a
    // HEX file either.
    std::string fifo = dir + "/pipe.hex";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    DataFileError why;
    EXPECT_FALSE(IsHexFile(fifo));
    EXPECT_EQ(IntelBinOpen(fifo, &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::NotRegularFile);
    EXPECT_EQ(IntelHexOpen(fifo, 0x1000, &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::NotRegularFile);
    EXPECT_EQ(IntelHexOpen(dir, 0x1000, &why), 0u); // a folder
    EXPECT_EQ(why.fault, DataFileFault::NotRegularFile);
}
