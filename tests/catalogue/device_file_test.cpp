// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "catalogue/companion_files.h"
#include "catalogue/image_check.h"
#include "common/buffers.h"
#include "common/le.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using fixture::AppDir;

namespace {
// Runs catalogue loading, saving and selection against files in a temporary application folder. A
// typical test builds a good image, writes it to device/torva32.dev, loads it into the shared
// globals (device_buff, fhead, manuf, devi) and compares those, or the file a save leaves behind,
// with what went in. The globals outlive a test, so each fixture test starts with a reset and then
// sets the folder. Loads return the byte count and 0 when refused, while saves return 0 for
// success and 1 for failure; the reasons are kept in separate load and save statuses.
class DeviceFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The order matters: dir's constructor has already set the folder by now, and the reset
        // comes after it, so the folder is set once more.
        catalogue_reset();
        work_set_appDir(dir.root());
    }
    AppDir dir;
};

// Alternates two makers, so neighbouring entries belong to different groups and the builder has to
// sort out the grouping. Even indices go to GigaDevice, odd ones to Winbond.
std::vector<uint8_t> manyDevices(uint32_t count)
{
    CatalogueBuildInput in;
    for (uint32_t i = 0; i < count; ++i)
        in.entries.push_back({i % 2 ? "Winbond" : "GigaDevice", fixture::device("DEV" + std::to_string(i))});
    return fixture::image(in);
}
} // namespace

TEST_F(DeviceFile, SaveWritesExactlyTheDeviceTableWhateverWasLoaded)
{
    auto img = manyDevices(1000);
    // The device table starts at 12288 and a record takes 128 bytes: 12288 + 1000 * 128 = 140288.
    ASSERT_EQ(img.size(), 140288u);
    img.resize(200000, 0xAB); // trailing bytes are dropped by the save
    dir.write("device/torva32.dev", img);
    // The load counts the whole file, trailing bytes included; only the save works out the length
    // from the device count.
    ASSERT_EQ(LoadDeviceFile(), 200000u);
    ASSERT_EQ(SaveDeviceFile(), 0u);
    auto saved = dir.read("device/torva32.dev");
    ASSERT_EQ(saved.size(), 140288u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), img.begin()));
}

TEST_F(DeviceFile, UninterpretedBytesSurviveALoadSaveCycle)
{
    auto img = fixture::smallImage();
    // Half-open byte ranges that the loader does not interpret. The gaps between them are the
    // offsets, counts, selection and settings, which must stay valid. The last range starts after
    // three 32-byte maker slots, at 352, and runs up to the device table.
    const std::vector<std::pair<size_t, size_t>> opaque = {
        {0, 20}, {24, 28}, {32, 36}, {62, 65}, {69, 78}, {82, 256}, {256 + 3 * 32, 12288}};
    // Setting the top bit keeps every filler byte nonzero, so a byte that the save cleared would
    // show, and the counting makes shifted bytes show as well.
    uint8_t v = 1;
    for (auto [from, to] : opaque)
        for (size_t i = from; i < to; ++i)
            img[i] = v++ | 0x80;
    // Reserved bytes of a device record are carried too.
    img[12288 + 108] = 0x5A;
    dir.write("device/torva32.dev", img);
    ASSERT_EQ(LoadDeviceFile(), img.size());
    ASSERT_EQ(SaveDeviceFile(), 0u);
    EXPECT_EQ(dir.read("device/torva32.dev"), img);
}

TEST_F(DeviceFile, LoadTakesTheStoredSelectionAndASavedSelectionComesBack)
{
    auto in = fixture::smallInput();
    in.currentManufacturer = "Winbond";
    in.currentDevice = "W25Q128JV";
    dir.write("device/torva32.dev", fixture::image(in));
    ASSERT_NE(LoadDeviceFile(), 0u);
    EXPECT_STREQ(manuf.manufName, "Winbond");
    EXPECT_STREQ(devi.deviceName, "W25Q128JV");
    // The device index counts within the maker's group: W25Q128JV is Winbond's second device,
    // hence 1.
    EXPECT_EQ(fhead.currDeviceIndex, 1u);

    uint32_t mi = 0, di = 0;
    ASSERT_TRUE(catalogue_find("ATMEL", "AT24C02 [SOP8]", mi, di));
    ASSERT_TRUE(catalogue_select(mi, di));
    // A selection updates the header at the start of device_buff together with fhead; the two must
    // not drift apart.
    EXPECT_EQ(0, std::memcmp(device_buff, &fhead, sizeof fhead));
    // Changed in fhead only, not in device_buff. Finding it again after the reload shows that the
    // save takes the header from fhead.
    fhead.languageFlag = 1;
    // Not on disk until the save.
    EXPECT_EQ(dir.read("device/torva32.dev")[68], 0);
    ASSERT_EQ(SaveDeviceFile(), 0u);

    // Clears the globals so that the values checked below can only come from the file.
    catalogue_reset();
    work_set_appDir(dir.root());
    ASSERT_NE(LoadDeviceFile(), 0u);
    EXPECT_STREQ(manuf.manufName, "ATMEL");
    EXPECT_STREQ(devi.deviceName, "AT24C02 [SOP8]");
    EXPECT_EQ(fhead.currManufIndex, 1u);
    // ATMEL is the second maker, one 32-byte record after the start of the maker table at 256.
    EXPECT_EQ(fhead.currManufOffset, 256u + 32u);
    // The offset counts over the whole device table, unlike the index: two Winbond records come
    // first, so ATMEL's device 0 lies at 12544.
    EXPECT_EQ(fhead.currDeviceOffset, 12288u + 2 * 128u);
    EXPECT_EQ(fhead.languageFlag, 1);
}

TEST_F(DeviceFile, SelectOutsideTheCatalogueChangesNothing)
{
    dir.write("device/torva32.dev", fixture::smallImage());
    ASSERT_NE(LoadDeviceFile(), 0u);
    const device_def before = devi;
    // Both limits are tried just past the end: the makers are 0 and 1, and ATMEL has only device
    // 0.
    EXPECT_FALSE(catalogue_select(2, 0));
    EXPECT_FALSE(catalogue_select(1, 1));
    EXPECT_EQ(0, std::memcmp(&before, &devi, sizeof devi));
}

// Each case spoils one thing of a good image; the loader must refuse it with
// that reason and keep the catalogue that was loaded before.
TEST_F(DeviceFile, CorruptCataloguesAreRefusedWithTheirReason)
{
    using S = CatalogueStatus;
    // The spoil functions patch raw bytes, because the builder would work out consistent offsets
    // and counts by itself.
    struct Case {
        const char* what;
        S expected;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // The good image is 12288 + 3 * 128 = 12672 bytes. The wrap cases are chosen to look harmless
    // in 32-bit arithmetic: 0xFFFFFFFF records of 128 bytes after 12288 would end at 12160, inside
    // the file, and a group of 0x02000000 records would have a length of 0. The maker limit
    // follows from the layout: (12288 - 256) / 32 = 376, so 377 is the first count refused.
    const Case cases[] = {
        {"100-byte file", S::headerTruncated, [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"manufacturer table moved", S::manufTableMisplaced,
         [](std::vector<uint8_t>& b) { put_le32(&b[20], 288); }},
        {"device table moved", S::deviceTableMisplaced,
         [](std::vector<uint8_t>& b) { put_le32(&b[28], 8192); }},
        {"377 manufacturers", S::tooManyManufacturers,
         [](std::vector<uint8_t>& b) { put_le32(&b[36], 377); }},
        {"no manufacturers", S::noDevices, [](std::vector<uint8_t>& b) { put_le32(&b[36], 0); }},
        {"device count past the end", S::deviceTableOutsideFile,
         [](std::vector<uint8_t>& b) { put_le32(&b[40], 4); }},
        {"device count wraps", S::deviceTableOutsideFile,
         [](std::vector<uint8_t>& b) { put_le32(&b[40], 0xFFFFFFFF); }},
        {"group before the table", S::manufGroupOutsideTable,
         [](std::vector<uint8_t>& b) { put_le32(&b[256 + 24], 12288 - 128); }},
        {"group not on a record", S::manufGroupOutsideTable,
         [](std::vector<uint8_t>& b) { put_le32(&b[256 + 24], 12288 + 64); }},
        {"group runs past the table", S::manufGroupOutsideTable,
         [](std::vector<uint8_t>& b) { put_le32(&b[256 + 32 + 28], 2); }},
        {"group count wraps", S::manufGroupOutsideTable,
         [](std::vector<uint8_t>& b) { put_le32(&b[256 + 28], 0x02000000); }},
        {"maker name without terminator", S::manufNameUnterminated,
         [](std::vector<uint8_t>& b) { std::memset(&b[256 + 32], 'A', 24); }},
        {"device name without terminator", S::deviceNameUnterminated,
         [](std::vector<uint8_t>& b) { std::memset(&b[12288 + 128], 'W', 32); }},
        {"app file name without terminator", S::fileNameUnterminated,
         [](std::vector<uint8_t>& b) { std::memset(&b[12288 + 32], 'S', 20); }},
        {"current maker past the table", S::selectionInvalid,
         [](std::vector<uint8_t>& b) { put_le32(&b[44], 2); }},
        {"current maker offset elsewhere", S::selectionInvalid,
         [](std::vector<uint8_t>& b) { put_le32(&b[52], 4000000); }},
        {"current device offset outside the file", S::selectionInvalid,
         [](std::vector<uint8_t>& b) { put_le32(&b[56], 0xFFFFFF80); }},
        {"current device beyond its group", S::selectionInvalid,
         [](std::vector<uint8_t>& b) {
             // Index and offset agree with each other and point to a real record, but Winbond has
             // only devices 0 and 1; record 2 belongs to ATMEL.
             put_le32(&b[48], 2);
             put_le32(&b[56], 12288 + 256);
         }},
    };
    const auto good = fixture::smallImage();
    dir.write("device/torva32.dev", good);
    ASSERT_EQ(LoadDeviceFile(), good.size());
    // Copies taken after the good load; every refused load below must leave the globals equal to
    // them.
    const fhead_def headBefore = fhead;
    const device_def deviBefore = devi;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the good image each time, so one case's damage does not carry over into the
        // next.
        auto bad = good;
        c.spoil(bad);
        dir.write("device/torva32.dev", bad);
        EXPECT_EQ(LoadDeviceFile(), 0u);
        const auto& st = deviceFileLoadStatus();
        EXPECT_EQ(st.status, c.expected) << st.english;
        EXPECT_FALSE(st.english.empty());
        EXPECT_FALSE(st.chinese.empty());
        EXPECT_EQ(0, std::memcmp(&headBefore, &fhead, sizeof fhead));
        EXPECT_EQ(0, std::memcmp(&deviBefore, &devi, sizeof devi));
        // The raw buffer counts too: a loader that read the file into device_buff before checking
        // it would fail here.
        EXPECT_TRUE(std::equal(good.begin(), good.end(), device_buff));
    }
}

TEST_F(DeviceFile, MissingEmptyAndOversizedFilesAreRefused)
{
    // The new folder has no catalogue yet, which gives the missing-file case.
    EXPECT_EQ(LoadDeviceFile(), 0u);
    EXPECT_EQ(deviceFileLoadStatus().status, CatalogueStatus::fileMissing);
    dir.write("device/torva32.dev", {});
    EXPECT_EQ(LoadDeviceFile(), 0u);
    EXPECT_EQ(deviceFileLoadStatus().status, CatalogueStatus::fileEmpty);
    auto big = fixture::smallImage();
    // One byte over the limit. The added bytes are zero and lie behind the device table, so size
    // is the only reason to refuse.
    big.resize(deviceBuffSize + 1);
    dir.write("device/torva32.dev", big);
    EXPECT_EQ(LoadDeviceFile(), 0u);
    EXPECT_EQ(deviceFileLoadStatus().status, CatalogueStatus::fileTooLarge);
    // Exactly 4 MiB is still a catalogue.
    big.resize(deviceBuffSize);
    dir.write("device/torva32.dev", big);
    EXPECT_EQ(LoadDeviceFile(), deviceBuffSize);
}

TEST_F(DeviceFile, ASaveThatCannotBeMadeKeepsTheOldFileAndSaysWhy)
{
    const auto good = fixture::smallImage();
    dir.write("device/torva32.dev", good);
    ASSERT_NE(LoadDeviceFile(), 0u);
    // A header count the image cannot hold must not make the save read past it.
    fhead.deviceCount = 40000;
    // 12288 + 40000 * 128 = 5132288 bytes, more than the 4 MiB buffer holds.
    EXPECT_EQ(SaveDeviceFile(), 1u);
    EXPECT_EQ(deviceFileSaveStatus().status, CatalogueStatus::saveTooLarge);
    // The refusal has to come before the file is opened for writing, or the old catalogue would
    // already be cut short.
    EXPECT_EQ(dir.read("device/torva32.dev"), good);

    // Back to the true count, so that the next save fails because of the missing folder and not
    // because of its size.
    fhead.deviceCount = 3;
    std::filesystem::remove_all(dir.root() + "/device");
    EXPECT_EQ(SaveDeviceFile(), 1u);
    EXPECT_EQ(deviceFileSaveStatus().status, CatalogueStatus::saveFailed);
    EXPECT_NE(deviceFileSaveStatus().chinese.find("器件文件"), std::string::npos);
}

TEST(AppDirRecord, KeepsPathBytesAndRefusesWhatDoesNotFit)
{
    catalogue_reset();
    const std::string odd = "/tmp/\xE4\xB8\xAD\xE6\x96\x87/\xFF\x80"; // UTF-8 and stray bytes
    ASSERT_TRUE(work_set_appDir(odd + "/"));
    // The trailing slash is dropped and the other bytes are kept as they are, including those that
    // are not valid UTF-8.
    EXPECT_EQ(std::string(work.appDir), odd);
    EXPECT_EQ(deviceFilePath(), odd + "/device/torva32.dev");
    EXPECT_FALSE(work_set_appDir(std::string(576, 'a')));
    // A refused path leaves the record empty; neither a cut-off path nor the earlier one remains.
    EXPECT_EQ(work.appDir[0], 0);
    // 575 characters and the terminator make 576 bytes, the longest path accepted.
    EXPECT_TRUE(work_set_appDir(std::string(575, 'a')));
    EXPECT_FALSE(work_set_appDir(""));
    // The root folder must survive the removal of the trailing slash: it is not refused as empty,
    // and the path below does not begin with two slashes.
    ASSERT_TRUE(work_set_appDir("/"));
    EXPECT_EQ(deviceFilePath(), "/device/torva32.dev");
}

TEST_F(DeviceFile, CompanionFilesComeFromCoreAndConfigAndRefuseOversizedOnes)
{
    // The paths are formed from the current device record, so setting devi is enough; no catalogue
    // is loaded here.
    devi = fixture::device("W25Q64JV");
    std::strcpy(devi.configFileName, "W25Q.cfg");
    EXPECT_EQ(appFilePath(), dir.root() + "/Core/SPI25");
    EXPECT_EQ(mainCoreFilePath(), dir.root() + "/Core/Main.core");
    EXPECT_EQ(configFilePath(), dir.root() + "/Config/W25Q.cfg");

    EXPECT_EQ(LoadAppFile(), 0u); // missing
    dir.write("Core/SPI25", std::vector<uint8_t>(65536, 0x55));
    EXPECT_EQ(LoadAppFile(), 65536u);
    // A shorter image after it: nothing of the earlier one stays behind it,
    // since the whole 64 KiB go to the programmer.
    dir.write("Core/SPI25", std::vector<uint8_t>(1000, 0x11));
    EXPECT_EQ(LoadAppFile(), 1000u);
    EXPECT_EQ(app_buff[999], 0x11);
    EXPECT_EQ(app_buff[1000], 0x00);
    EXPECT_EQ(app_buff[65535], 0x00);
    dir.write("Core/SPI25", std::vector<uint8_t>(companionBuffSize + 1, 0x22));
    EXPECT_EQ(LoadAppFile(), 0u);
    EXPECT_EQ(app_buff[0], 0x11); // refused file leaves the image alone
    dir.write("Core/Main.core", std::vector<uint8_t>(companionBuffSize, 0x33));
    EXPECT_EQ(LoadMainCoreFile(), companionBuffSize);

    // The last accepted load was 1000 bytes, yet the save writes all 65536, so a change at the
    // very end reaches the file.
    app_buff[65535] = 0x44;
    ASSERT_EQ(SaveAppFile(), 0u);
    auto saved = dir.read("Core/SPI25");
    ASSERT_EQ(saved.size(), 65536u);
    EXPECT_EQ(saved[65535], 0x44);
    ASSERT_EQ(SaveMainCoreFile(), 0u);
    EXPECT_EQ(dir.read("Core/Main.core").size(), companionBuffSize);

    // A record's file name cannot leave its folder.
    std::strcpy(devi.appFileName, "../device/x");
    // An empty path stands for a refused name; the load and the save then report failure in their
    // own ways, 0 and 1.
    EXPECT_EQ(appFilePath(), "");
    EXPECT_EQ(LoadAppFile(), 0u);
    EXPECT_EQ(SaveAppFile(), 1u);
    // This name contains no slash, so looking for separators alone would let it through.
    std::strcpy(devi.appFileName, "..");
    EXPECT_EQ(appFilePath(), "");
    std::memset(devi.appFileName, 'A', sizeof devi.appFileName); // unterminated: 20 bytes used
    EXPECT_EQ(appFilePath(), dir.root() + "/Core/" + std::string(20, 'A'));
}

// The ID save writes the catalogue from the worker while the window may
// commit a selection; a saved header is always one whole selection.
TEST_F(DeviceFile, ASaveDuringSelectionChangesStoresAWholeHeader)
{
    dir.write("device/torva32.dev", fixture::smallImage());
    ASSERT_NE(LoadDeviceFile(), 0u);
    uint32_t mi = 0, di = 0;
    ASSERT_TRUE(catalogue_find("ATMEL", "AT24C02 [SOP8]", mi, di));
    std::atomic<bool> done{false};
    // Saves repeatedly while the main thread changes the selection, and reads each file back
    // before the next save.
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(SaveDeviceFile(), 0u);
            const auto saved = dir.read("device/torva32.dev");
            ASSERT_EQ(saved.size(), 12288u + 3 * 128u);
            fhead_def h;
            std::memcpy(&h, saved.data(), sizeof h);
            // Index and offset fields must come from the same selection. A header with ATMEL's
            // maker index and Winbond's device offset matches none of the three combinations.
            const bool atmel = h.currManufIndex == 1 && h.currDeviceIndex == 0 && h.currManufOffset == 288 &&
                               h.currDeviceOffset == 12288 + 256;
            const bool winbond = h.currManufIndex == 0 && h.currDeviceIndex == 1 &&
                                 h.currManufOffset == 256 && h.currDeviceOffset == 12288 + 128;
            // The selection as loaded, which a save may still see before the first change.
            const bool start = h.currManufIndex == 0 && h.currDeviceIndex == 0 && h.currDeviceOffset == 12288;
            EXPECT_TRUE(atmel || winbond || start) << h.currManufIndex << "/" << h.currDeviceIndex;
        }
        done = true;
    });
    // Switches between ATMEL's device and Winbond's W25Q128JV, which differ in all four fields, so
    // a half-updated header can be recognised.
    for (int i = 0; !done; ++i) {
        if (i % 2)
            catalogue_select(mi, di);
        else
            catalogue_select(0, 1);
    }
    worker.join();
}
