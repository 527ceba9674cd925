// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "self_check.h"

#include "common/le.h"

#include <gtest/gtest.h>

namespace {
// Gives faulty catalogues to selfCheckCatalogue and looks for the matching complaint among the
// texts it returns. The search covers the whole list, since one fault can raise several complaints
// and their order does not matter here. Content rules are tested by changing the builder's input,
// the group rules by patching a finished image, and the file rules with a temporary folder named
// in the options. With empty options the files named by the devices are not looked for.
bool mentions(const std::vector<std::string>& fails, const std::string& what)
{
    for (const auto& f : fails)
        if (f.find(what) != std::string::npos) return true;
    return false;
}
} // namespace

// Each case breaks one rule of a clean catalogue; the check must name it.
TEST(SelfCheck, EveryRuleCatchesItsFault)
{
    const auto clean = fixture::smallImage();
    // The starting catalogue must raise no complaint, or a case below could pass because of a
    // fault that was there already.
    ASSERT_TRUE(selfCheckCatalogue(clean.data(), clean.size(), {}).empty());

    struct Case {
        const char* what;
        const char* expect;
        void (*spoil)(CatalogueBuildInput&);
    };
    // Entries 0 and 1 are the Winbond NOR chips and entry 2 is the ATMEL EEPROM. The JEDEC maker
    // byte is the lowest byte of chipId, so 0x1770C8 puts C8 where Winbond's EF belongs. The 32
    // MiB chip lies beyond the 16 MiB that three address bytes can reach.
    const Case cases[] = {
        {"duplicate name", "listed twice",
         [](CatalogueBuildInput& in) { in.entries[1].device = in.entries[0].device; }},
        {"NOR too small", "not plausible",
         [](CatalogueBuildInput& in) { in.entries[0].device.chipSize = 1024; }},
        {"NOR not a power of two", "not plausible",
         [](CatalogueBuildInput& in) { in.entries[0].device.chipSize = 3u << 20; }},
        {"EEPROM too large", "not plausible",
         [](CatalogueBuildInput& in) { in.entries[2].device.chipSize = 1u << 20; }},
        {"big NOR with the 3-byte application", "expected \"SPI25X\"",
         [](CatalogueBuildInput& in) { in.entries[1].device.chipSize = 32u << 20; }},
        {"unknown application", "not a known chip family",
         [](CatalogueBuildInput& in) { std::strcpy(in.entries[0].device.appFileName, "SPI26"); }},
        {"wrong JEDEC byte", "JEDEC byte",
         [](CatalogueBuildInput& in) { in.entries[0].device.chipId = 0x1770C8; }},
        {"maker without JEDEC byte", "no JEDEC manufacturer byte",
         [](CatalogueBuildInput& in) { in.entries[0].manufacturer = "Nobody"; }},
        {"EEPROM with an ID", "ID must be 0",
         [](CatalogueBuildInput& in) { in.entries[2].device.chipId = 0x50; }},
        {"voltage", "voltage code", [](CatalogueBuildInput& in) { in.entries[0].device.voltageCode = 32; }},
        {"chip type", "not 1-5", [](CatalogueBuildInput& in) { in.entries[0].device.chipType = 7; }},
        {"security flag", "disagree", [](CatalogueBuildInput& in) { in.entries[0].device.secRegSize = 256; }},
        {"registers without file", "registers without a file",
         [](CatalogueBuildInput& in) { in.entries[0].device.configRegCount = 2; }},
        {"four registers", "more than three",
         [](CatalogueBuildInput& in) {
             // A file is named as well, so that this case does not also break the rule about
             // registers without a file.
             in.entries[0].device.configRegCount = 4;
             std::strcpy(in.entries[0].device.configFileName, "W25Q.cfg");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = fixture::smallInput();
        c.spoil(in);
        const auto img = fixture::image(in);
        // The builder does not judge these values, so the faulty image is still built and reaches
        // the check.
        ASSERT_FALSE(img.empty());
        const auto fails = selfCheckCatalogue(img.data(), img.size(), {});
        EXPECT_TRUE(mentions(fails, c.expect)) << (fails.empty() ? "no failure" : fails[0]);
    }
}

TEST(SelfCheck, GroupsMustFollowEachOtherAndAddUp)
{
    auto img = fixture::smallImage();
    // Swap the two groups' places: each still inside the table, no longer in order.
    put_le32(&img[256 + 24], 12288 + 128);
    // Winbond's two records now take 12416 to 12672 and ATMEL's one takes 12288 to 12416. The
    // table is still covered without gap or overlap; only the order is wrong.
    put_le32(&img[256 + 32 + 24], 12288);
    // The current device is Winbond's first, so its offset moves with the group; otherwise the
    // stored selection would be wrong too.
    put_le32(&img[56], 12288 + 128);
    auto fails = selfCheckCatalogue(img.data(), img.size(), {});
    EXPECT_TRUE(mentions(fails, "groups must follow each other"));

    img = fixture::smallImage();
    // The groups now add up to 2 + 0 devices, and ATMEL's empty group is a second fault reported
    // separately.
    put_le32(&img[256 + 32 + 28], 0); // ATMEL lists no devices; the header still counts three
    put_le32(&img[40], 3);
    fails = selfCheckCatalogue(img.data(), img.size(), {});
    EXPECT_TRUE(mentions(fails, "hold 2 devices, the header counts 3"));
    EXPECT_TRUE(mentions(fails, "ATMEL: no devices"));
}

TEST(SelfCheck, FilesNamedByTheDevicesMustExistAndDescribeThem)
{
    fixture::AppDir dir;
    auto in = fixture::smallInput();
    in.entries[0].device.configRegCount = 2;
    std::strcpy(in.entries[0].device.configFileName, "W25Q.cfg");
    const auto img = fixture::image(in);
    // Naming the folders switches on the checks of the application and description files.
    SelfCheckOptions opt{dir.root() + "/Core", dir.root() + "/Config"};
    auto fails = selfCheckCatalogue(img.data(), img.size(), opt);
    EXPECT_TRUE(mentions(fails, "Core/SPI25 is missing"));
    EXPECT_TRUE(mentions(fails, "Config/W25Q.cfg is missing"));

    // One byte is enough, because these files only need to exist. I2C24 is there for the ATMEL
    // device.
    dir.write("Core/SPI25", {1});
    dir.write("Core/I2C24", {1});
    // A register takes two lines, bit numbers and then labels, so this entry describes one
    // register while the record counts two.
    const std::string entry1 =
        "[W25Q64JV]\r\n{\r\nS07,S06,S05,S04,S03,S02,S01,S00\r\nSRP,SEC,TB,BP2,BP1,BP0,WEL,BUSY\r\n}\r\n";
    dir.write("Config/W25Q.cfg", {entry1.begin(), entry1.end()});
    fails = selfCheckCatalogue(img.data(), img.size(), opt);
    EXPECT_FALSE(mentions(fails, "Core/SPI25"));
    EXPECT_TRUE(mentions(fails, "describes 1 registers, the record 2")) << (fails.empty() ? "" : fails[0]);

    // The second pair of lines brings the entry to two registers, matching the record.
    const std::string entry2 =
        "[W25Q64JV]\r\n{\r\nS07,S06,S05,S04,S03,S02,S01,S00\r\nSRP,SEC,TB,BP2,BP1,BP0,WEL,BUSY\r\n"
        "S15,S14,S13,S12,S11,S10,S09,S08\r\nSUS,CMP,LB3,LB2,LB1,(R),QE,SRP1\r\n}\r\n";
    dir.write("Config/W25Q.cfg", {entry2.begin(), entry2.end()});
    fails = selfCheckCatalogue(img.data(), img.size(), opt);
    EXPECT_TRUE(fails.empty()) << fails[0];

    // Bare LF lines do not parse.
    std::string lf = entry2;
    // Removes the CR of each pair and keeps the LF; the loop ends when no pair is left.
    for (size_t p; (p = lf.find("\r\n")) != std::string::npos;)
        lf.erase(p, 1);
    dir.write("Config/W25Q.cfg", {lf.begin(), lf.end()});
    fails = selfCheckCatalogue(img.data(), img.size(), opt);
    EXPECT_FALSE(fails.empty());
}
