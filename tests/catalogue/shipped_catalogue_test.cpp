// SPDX-License-Identifier: GPL-3.0-or-later
// The installed data set: the catalogue the build compiles from data/chips
// and the description files it writes, checked as they ship.
#include "catalogue_text.h"
#include "self_check.h"

#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/display_text.h"
#include "common/buffers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {
// Checks the installed catalogue and its description files rather than images built in the test.
// shipped() loads the catalogue once and keeps its own copy, which most tests walk, so they do not
// depend on globals that other tests reset. The start selection lives only in those globals, so
// its test loads the file again. If the load fails the copy stays empty, and the tests then fail
// on an image check or on a minimum count.
const std::string appdir = TORVA32_APPDIR;

// The same catalogue in two forms: the raw file bytes, and all records in a flat list with the
// maker's name beside each.
struct Shipped {
    std::vector<uint8_t> image;
    std::vector<std::pair<std::string, device_def>> devices; // maker, record
};

const Shipped& shipped()
{
    // Initialised on the first call only, so a failed load is remembered as well and not tried
    // again.
    static Shipped s = [] {
        Shipped out;
        catalogue_reset();
        work_set_appDir(appdir);
        const uint32_t n = LoadDeviceFile();
        if (!n) return out;
        // Copied because later resets and loads change device_buff.
        out.image.assign(device_buff, device_buff + n);
        manuf_def m;
        for (uint32_t i = 0; catalogue_manuf_at(i, m); ++i) {
            device_def d;
            for (uint32_t j = 0; catalogue_device_at(m, j, d); ++j)
                out.devices.push_back({m.manufName, d});
        }
        return out;
    }();
    return s;
}
} // namespace

TEST(ShippedCatalogue, LoadsAndPassesEverySelfCheckRule)
{
    // The condition is evaluated before the message, so the status printed is that of the load
    // inside shipped().
    ASSERT_FALSE(shipped().image.empty()) << deviceFileLoadStatus().english;
    SelfCheckOptions opt{appdir + "/Core", appdir + "/Config"};
    const auto fails = selfCheckCatalogue(shipped().image.data(), shipped().image.size(), opt);
    for (const auto& f : fails)
        ADD_FAILURE() << f;
}

TEST(ShippedCatalogue, StartsWithTheW25Q64JV)
{
    ASSERT_FALSE(shipped().image.empty());
    // Another test may have changed the globals since shipped() loaded them.
    catalogue_reset();
    work_set_appDir(appdir);
    ASSERT_NE(LoadDeviceFile(), 0u);
    EXPECT_STREQ(manuf.manufName, "Winbond");
    EXPECT_STREQ(devi.deviceName, "W25Q64JV");
    // EF 40 17: the common (IQ) W25Q64JV; the DTR (IM) variant answers EF 70 17.
    EXPECT_EQ(devi.chipId, 0x1740EFu);
    EXPECT_EQ(devi.chipSize, 8u << 20);
    EXPECT_EQ(devi.configRegCount, 3);
    EXPECT_EQ(devi.secRegSize, 768u);
    EXPECT_STREQ(devi.appFileName, "SPI25");
    EXPECT_STREQ(devi.configFileName, "W25Q.cfg");
    uint32_t mi, di;
    EXPECT_TRUE(catalogue_find("Winbond", "W25Q64JV", mi, di));
    // Looking the device up by name must lead to the same place as the indices stored in the
    // header.
    EXPECT_EQ(mi, fhead.currManufIndex);
    EXPECT_EQ(di, fhead.currDeviceIndex);
}

TEST(ShippedCatalogue, CoversTheChipFamilies)
{
    // Indexing a type that never occurred gives 0, so a missing family fails its minimum below.
    std::map<uint8_t, int> perType;
    std::set<std::string> norMakers, eepromMakers;
    std::set<std::string> nandNames, i2cSizes, mwParts;
    for (const auto& [maker, d] : shipped().devices) {
        ++perType[d.chipType];
        if (d.chipType == chipTypeSpiNor) norMakers.insert(maker);
        if (d.chipType == chipTypeSpiNand) nandNames.insert(d.deviceName);
        if (d.chipType == chipTypeI2cEeprom) {
            eepromMakers.insert(maker);
            // Sizes are collected as display text. chipSize is in bytes, so a 24C01 with 128 bytes
            // appears as "1 Kbit".
            i2cSizes.insert(ret_flash_size(int32_t(d.chipSize)));
        }
        // The key joins size and organisation: a 93C46 must appear as both "128/8" and "128/16".
        if (d.chipType == chipTypeMicroWire)
            mwParts.insert(std::to_string(d.chipSize) + "/" + std::to_string(d.deviceParamB));
    }
    EXPECT_GE(perType[chipTypeSpiNor], 250);
    EXPECT_GE(norMakers.size(), 15u);
    EXPECT_GE(perType[chipTypeSpiNand], 30);
    EXPECT_GE(perType[chipTypeMcu], 1);
    // Every SPI NAND part of the two vendor parameter tables is listed.
    for (const char* n :
         {"MX35LF1G24AD", "MX35LF1GE4AB", "MX35LF2G14AC", "MX35LF2G24AD", "MX35LF2GE4AD", "MX35LF4G24AD",
          "MX35LF4GE4AD", "MX35UF1GE4AC", "MX35UF1G14AC", "MX35UF1G24AD", "MX35UF1GE4AD", "MX35UF2GE4AC",
          "MX35UF2G14AC", "MX35UF2G24AD", "MX35UF2GE4AD", "MX35UF4G24AD", "MX35UF4GE4AD", "W25N512GV",
          "W25N512GW",    "W25N01GV",     "W25N01GW",     "W25N01JW",     "W25N02JW",     "W25N01KV",
          "W25N02KV",     "W25N04KV",     "W25N02KW",     "W25N04KW"})
        EXPECT_TRUE(nandNames.count(n)) << n;
    // 24C01 (1 Kbit) to 24M02 (2 Mbit), from several makers.
    for (const char* s : {"1 Kbit", "2 Kbit", "4 Kbit", "8 Kbit", "16 Kbit", "32 Kbit", "64 Kbit", "128 Kbit",
                          "256 Kbit", "512 Kbit", "1 Mbit", "2 Mbit"})
        EXPECT_TRUE(i2cSizes.count(s)) << s;
    EXPECT_GE(eepromMakers.size(), 3u);
    // 93C46 to 93C86 in both organisations.
    for (int size : {128, 256, 512, 1024, 2048})
        for (int org : {8, 16})
            EXPECT_TRUE(mwParts.count(std::to_string(size) + "/" + std::to_string(org))) << size;
}

TEST(ShippedCatalogue, NandParametersCarryTheMakerNamesTheVendorTablesExpect)
{
    // Counted so that the test cannot pass merely because no name matched. The minimums equal the
    // 17 MX35 and 11 W25N names listed in the family test.
    int macronix = 0, winbond = 0;
    for (const auto& [maker, d] : shipped().devices) {
        if (d.chipType != chipTypeSpiNand) continue;
        const std::string name = d.deviceName;
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        if (name.rfind("MX35", 0) == 0) {
            EXPECT_EQ(maker, "Macronix") << name;
            ++macronix;
        }
        if (name.rfind("W25N", 0) == 0) {
            EXPECT_EQ(maker, "Winbond") << name;
            ++winbond;
        }
        // Applies to SPI NAND parts of every maker, not just the two counted here.
        EXPECT_EQ(d.configRegCount, 3) << name;
        EXPECT_STREQ(d.configFileName, "SPINAND.cfg") << name;
    }
    EXPECT_GE(macronix, 17);
    EXPECT_GE(winbond, 11);
}

TEST(ShippedCatalogue, DumpAndRebuildGiveTheSameBytes)
{
    const auto& img = shipped().image;
    ASSERT_FALSE(img.empty());
    // The text must carry everything the image holds, header and selection included, since any
    // value lost on the way would change the rebuilt bytes.
    const std::string text = dumpCatalogue(img.data(), img.size());
    CatalogueBuildInput in;
    std::string error;
    ASSERT_TRUE(parseCatalogueText(text, "dump", in, error)) << error;
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(buildCatalogueImage(in, rebuilt, error)) << error;
    EXPECT_EQ(rebuilt, img);
}

TEST(ShippedCatalogue, DescriptionFilesUseCrLfLines)
{
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(appdir + "/Config")) {
        // Binary mode, so the line ends are seen exactly as stored.
        std::ifstream f(e.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(f), {}};
        ++files;
        EXPECT_LE(text.size(), 131072u) << e.path();
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') {
                // Testing i first keeps the look back inside the text when the file begins with
                // LF. The parser needs the CR: the self check complains about a description file
                // with bare LF lines.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << e.path() << " at " << i;
            }
    }
    // An empty folder would otherwise pass without a single line being checked.
    EXPECT_GE(files, 4);
}
