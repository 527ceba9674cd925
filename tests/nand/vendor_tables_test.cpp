// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/vendor_tables.h"

#include "common/wusb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Fills the global wusb with a chip's type, names and size, runs the NAND table lookup on it and
// checks the settings the lookup leaves there. The lookup takes its input from wusb and writes its
// results back to it, with dev_sel_num as a second global result, so each test starts from the
// fixture's reset and the loops reset again for each case. A return of 0 means that settings were
// written, 1 that the chip was left alone. Some tests plant values first, to tell an untouched
// field from one that was cleared.
void chip(uint8_t type, const char* maker, const char* name, uint32_t size)
{
    wusb.chipType = type;
    // Both name fields are cleared first because the copies below bring no terminator; otherwise
    // the tail of a longer earlier name would survive behind a shorter one.
    std::memset(wusb.manufName, 0, sizeof wusb.manufName);
    std::memset(wusb.deviceName, 0, sizeof wusb.deviceName);
    // The copy is cut at the field size, so a name that fills the field has no terminating zero.
    std::memcpy(wusb.manufName, maker, std::min(std::strlen(maker), sizeof wusb.manufName));
    std::memcpy(wusb.deviceName, name, std::min(std::strlen(name), sizeof wusb.deviceName));
    wusb.chipSize = size;
}

// The values that differ from chip to chip. The page size is expected in three fields and the
// block count in two.
struct Geometry {
    uint16_t page, spare;
    uint32_t block;
    uint8_t ecc;
    uint16_t blocks;
};

// The literal numbers are the settings expected for both makers; only the values in g vary. The
// text in what names the failing case, since the calls sit in loops.
void expectSettings(const Geometry& g, const std::string& what)
{
    EXPECT_EQ(wusb.nandPageSize, g.page) << what;
    EXPECT_EQ(wusb.nandSpareSize, g.spare) << what;
    EXPECT_EQ(wusb.nandBlockSize, g.block) << what;
    EXPECT_EQ(wusb.nandEccEnable, g.ecc) << what;
    EXPECT_EQ(wusb.nandPageSizeB, g.page) << what;
    EXPECT_EQ(wusb.nandProgPageSize, g.page) << what;
    EXPECT_EQ(wusb.nandReservedA, 0) << what;
    EXPECT_EQ(wusb.nandBadBlockMode, 0) << what;
    EXPECT_EQ(wusb.nandEccFrameSize, 512) << what;
    EXPECT_EQ(wusb.nandEccMaxBits, 2) << what;
    EXPECT_EQ(wusb.nandStartBlock, 0) << what;
    EXPECT_EQ(wusb.nandAutoSetting, 1) << what;
    EXPECT_EQ(wusb.nandLastBlock, g.blocks) << what;
    EXPECT_EQ(wusb.nandBlockCount, g.blocks) << what;
    EXPECT_EQ(wusb.nandCheckBootBlock, 1) << what;
    EXPECT_EQ(wusb.nandBootStartBlock, 0) << what;
    EXPECT_EQ(wusb.nandBootBlockCount, 1) << what;
    EXPECT_EQ(wusb.nandIgnoreBadOnErase, 1) << what;
    EXPECT_EQ(wusb.nandMarkBadOnFail, 1) << what;
}

class NandTables : public ::testing::Test {
  protected:
    void SetUp() override
    {
        wusb_reset();
        nand_reset();
    }
};

TEST_F(NandTables, MacronixRows)
{
    // The last number of each geometry is the chip size divided by the block size: 128 MiB /
    // 131072 gives 1024 blocks, and 512 MiB / 262144 gives 2048.
    struct Case {
        const char* name;
        uint32_t size;
        int32_t row;
        Geometry g;
    } cases[] = {
        {"MX35LF1G24AD", 128u << 20, 1, {2048, 128, 131072, 2, 1024}},
        {"MX35LF1GE4AB [WSON8]", 128u << 20, 2, {2048, 64, 131072, 1, 1024}}, // package suffix
        {"MX35LF4GE4AD", 512u << 20, 7, {4096, 128, 262144, 1, 2048}},
        {"MX35UF2G14AC", 256u << 20, 13, {2048, 64, 131072, 2, 2048}},
        {"MX35UF4GE4AD", 512u << 20, 17, {4096, 128, 262144, 1, 2048}},
        {"MX35LF8G24AD", 1024u << 20, 1, {2048, 128, 131072, 2, 8192}}, // unlisted: row 1
        {"mx35lf4ge4ad", 512u << 20, 1, {2048, 128, 131072, 2, 4096}},  // case-sensitive
    };
    for (const Case& c : cases) {
        wusb_reset();
        chip(2, "Macronix", c.name, c.size);
        // Nonzero values, because after a reset a field that was cleared would look the same as
        // one that was never written.
        wusb.nandEccVerifyAction = 1;
        wusb.nandEccReadAction = 1;
        wusb.nandEraseArea = 7;
        wusb.nandPartTable[0] = 0x5A;
        EXPECT_EQ(MXIC_Nand_To_Workdata(), 0u) << c.name;
        // Row 1 is shared by the first listed name and the names not found, so for Macronix a
        // return of 0 does not prove that the name was listed.
        EXPECT_EQ(dev_sel_num, c.row) << c.name;
        expectSettings(c.g, c.name);
        // The Macronix path leaves the ECC failure actions, the erase area
        // and the partition table alone.
        EXPECT_EQ(wusb.nandEccVerifyAction, 1) << c.name;
        EXPECT_EQ(wusb.nandEccReadAction, 1) << c.name;
        EXPECT_EQ(wusb.nandEraseArea, 7) << c.name;
        EXPECT_EQ(wusb.nandPartTable[0], 0x5A) << c.name;
    }
}

TEST_F(NandTables, WinbondRows)
{
    struct Case {
        const char* name;
        uint32_t size;
        Geometry g;
    } cases[] = {
        {"W25N01GV", 128u << 20, {2048, 64, 131072, 1, 1024}},
        {"W25N512GVEIG", 64u << 20, {2048, 64, 131072, 1, 512}},
        {"W25N01KV [WSON8]", 128u << 20, {2048, 96, 131072, 1, 1024}},
        {"W25N04KW", 512u << 20, {2048, 128, 131072, 1, 4096}},
    };
    for (const Case& c : cases) {
        wusb_reset();
        chip(2, "Winbond", c.name, c.size);
        wusb.nandEccVerifyAction = 1;
        wusb.nandEccReadAction = 1;
        wusb.nandEraseArea = 3;
        EXPECT_EQ(MXIC_Nand_To_Workdata(), 0u) << c.name;
        expectSettings(c.g, c.name);
        // The Winbond path clears both failure actions set to 1 above, unlike the Macronix path,
        // but leaves the erase area at 3.
        EXPECT_EQ(wusb.nandEccVerifyAction, 0) << c.name;
        EXPECT_EQ(wusb.nandEccReadAction, 0) << c.name;
        EXPECT_EQ(wusb.nandEraseArea, 3) << c.name;
        EXPECT_EQ(dev_sel_num, 0) << c.name;
    }
}

TEST_F(NandTables, UnlistedWinbondInheritsGeometry)
{
    // Right after program start (all NAND fields 0): nothing changes.
    chip(2, "Winbond", "W25N08KV", 1024u << 20);
    // Comparing a copy of the whole structure catches a write to a field that no other check looks
    // at.
    const wusb_def before = wusb;
    EXPECT_EQ(MXIC_Nand_To_Workdata(), 1u);
    EXPECT_EQ(std::memcmp(&before, &wusb, sizeof wusb), 0);

    // After a listed chip: that geometry, common settings computed with it.
    chip(2, "Winbond", "W25N02KV", 256u << 20);
    ASSERT_EQ(MXIC_Nand_To_Workdata(), 0u);
    // No reset here on purpose: the page, spare and block sizes of the W25N02KV must still be in
    // wusb. The block count is worked out again from the new size, 1024 MiB / 131072 = 8192.
    chip(2, "Winbond", "W25N08KV", 1024u << 20);
    wusb.nandEccReadAction = 1;
    EXPECT_EQ(MXIC_Nand_To_Workdata(), 0u);
    expectSettings({2048, 128, 131072, 1, 8192}, "inherited");
    EXPECT_EQ(wusb.nandEccReadAction, 0);
}

TEST_F(NandTables, OtherChipsChangeNothing)
{
    struct Case {
        uint8_t type;
        const char* maker;
        const char* name;
    } cases[] = {
        {2, "GigaDevice", "GD5F1GQ4UB"}, // SPI NAND of another maker
        {1, "Macronix", "MX35LF1GE4AB"}, // not SPI NAND, whatever the maker
        {1, "Winbond", "W25N01GV"},       {3, "Macronix", "MX24C02"}, {0, "Macronix", "MX35LF1GE4AB"},
        {2, "Macronixx", "MX35LF1GE4AB"}, // only the first 8 characters count...
    };
    for (const Case& c : cases) {
        wusb_reset();
        chip(c.type, c.maker, c.name, 128u << 20);
        // A leftover page size is enough for an unlisted Winbond chip to be accepted, so with one
        // in place a return of 1 must come from the type or the maker.
        wusb.nandPageSize = 4096;
        wusb.nandSpareSize = 256;
        const wusb_def before = wusb;
        const uint32_t r = MXIC_Nand_To_Workdata();
        if (std::string(c.maker) == "Macronixx") {
            EXPECT_EQ(r, 0u); // ...so this one is a Macronix chip
            continue;
        }
        EXPECT_EQ(r, 1u) << c.maker << " " << c.name;
        EXPECT_EQ(std::memcmp(&before, &wusb, sizeof wusb), 0) << c.maker << " " << c.name;
    }
}

TEST_F(NandTables, NoBlockSizeGivesNoBlocks)
{
    // An unknown Winbond chip after something left a page size but no block
    // size: no division by zero.
    chip(2, "Winbond", "W25N08KV", 1024u << 20);
    wusb.nandPageSize = 2048;
    // Calls the Winbond step directly. The page size alone lets it go on, and the missing block
    // size then yields a count of 0.
    EXPECT_EQ(Winbond_Nand_To_Workdata(), 0u);
    EXPECT_EQ(wusb.nandBlockCount, 0);
}

} // namespace
