// SPDX-License-Identifier: GPL-3.0-or-later
// Chips chosen by their catalogue name.
#include "catalogue/catalogue_writer.h"
#include "common/wusb.h"
#include "emulator/chip_catalogue.h"
#include "nand/vendor_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace emu;

namespace {

// Looks chips up by name and checks the parameters that come back. The first two tests use a small
// catalogue that entry and catalogue build in memory, so its duplicate names are under their
// control. The last one reads the shipped catalogue and compares page, spare and block size with
// what MXIC_Nand_To_Workdata writes into the shared wusb record.
CatalogueEntry entry(const char* maker, const char* name, uint8_t type, uint32_t size, uint32_t id,
                     uint8_t idCommand = 0x9F, uint8_t regs = 0, uint32_t sec = 0)
{
    CatalogueEntry e{maker, {}};
    // The copy is cut to the field and adds no terminator; a shorter name ends in the zeros left
    // by the initialiser above.
    std::memcpy(e.device.deviceName, name, std::min(std::strlen(name), sizeof e.device.deviceName));
    e.device.chipType = type;
    e.device.chipSize = size;
    e.device.chipId = id;
    e.device.idCommand = idCommand;
    e.device.configRegCount = regs;
    e.device.configDefault1 = 0x1C;
    e.device.secRegPresent = sec != 0;
    e.device.secRegSize = sec;
    return e;
}

std::vector<uint8_t> catalogue()
{
    CatalogueBuildInput in;
    // W25Q64JV appears in two packages and AT24C02 under two makers, which the ambiguity test
    // needs. SST25VF040 appears once, so it can be found without its package suffix.
    in.entries = {entry("WINBOND", "W25Q64JV [SOP8]", 1, 8u << 20, 0x1740EF, 0x9F, 3, 768),
                  entry("WINBOND", "W25Q64JV [WSON8]", 1, 8u << 20, 0x1740EF, 0x9F, 3, 768),
                  entry("SST", "SST25VF040 [SOP8]", 1, 512u << 10, 0x8DBF, 0x90),
                  entry("ATMEL", "AT24C02 [SOP8]", 3, 256, 0), entry("GENERIC", "AT24C02 [SOP8]", 3, 256, 0)};
    std::vector<uint8_t> image;
    std::string err;
    // A fatal ASSERT works only in a function returning void, so a failed build is recorded here
    // and the image is still returned.
    EXPECT_TRUE(buildCatalogueImage(in, image, err)) << err;
    return image;
}

} // namespace

TEST(CatalogueChip, NamesPickTheEntryAndItsFacts)
{
    const auto image = catalogue();
    ChipParams p;
    std::string err;
    ASSERT_TRUE(chipFromCatalogueImage(image.data(), image.size(), "WINBOND/W25Q64JV [SOP8]", p, &err))
        << err;
    EXPECT_EQ(p.kind, ChipKind::SpiNor);
    EXPECT_EQ(p.id, 0x1740EFu);
    EXPECT_EQ(p.size, 8u << 20);
    EXPECT_EQ(p.statusRegs, 3);
    EXPECT_EQ(p.statusInit[0], 0x1C);
    EXPECT_EQ(p.secRegSize, 768u);
    ASSERT_TRUE(chipFromCatalogueImage(image.data(), image.size(), "SST25VF040", p, &err)) << err;
    auto chip = Chip::create(p);
    ASSERT_TRUE(chip);
    // The low byte of the catalogue ID comes first: 0x8DBF is answered as BF, then 8D.
    EXPECT_EQ(chip->manufDeviceId(), (std::array<uint8_t, 2>{0xBF, 0x8D}))
        << "a 0x90 part answers its ID there";
    ASSERT_TRUE(chipFromCatalogueImage(image.data(), image.size(), "ATMEL/AT24C02", p, &err)) << err;
    EXPECT_EQ(p.kind, ChipKind::I2cEeprom);
    EXPECT_EQ(p.size, 256u);
}

TEST(CatalogueChip, UnknownAndAmbiguousNamesAreRefused)
{
    const auto image = catalogue();
    // The last two rows pair a known maker with an unlisted part, then a listed part with an
    // unknown maker.
    struct Case {
        const char* name;
        const char* inMessage;
    } cases[] = {{"W25Q64JV", "several"},       // two packages
                 {"AT24C02 [SOP8]", "several"}, // two makers
                 {"WINBOND/W25Q128JV", "no chip"},
                 {"NOBODY/W25Q64JV [SOP8]", "no chip"}};
    for (const auto& k : cases) {
        ChipParams p;
        std::string err;
        EXPECT_FALSE(chipFromCatalogueImage(image.data(), image.size(), k.name, p, &err)) << k.name;
        EXPECT_NE(err.find(k.inMessage), std::string::npos) << k.name << ": " << err;
    }
    ChipParams p;
    std::string err;
    EXPECT_FALSE(chipFromCatalogue("/nonexistent-dir", "W25Q64JV", p, &err));
    EXPECT_NE(err.find("cannot open"), std::string::npos);
}

// The emulated parts of the shipped catalogue's Macronix and Winbond SPI NAND
// families have the geometry the host's vendor tables send for them, so the
// programmer accepts the host's record for each.
TEST(CatalogueChip, ShippedNandPartsMatchTheVendorTablesGeometry)
{
    const char* names[] = {
        "Macronix/MX35LF1G24AD", "Macronix/MX35LF1GE4AB", "Macronix/MX35LF2G14AC", "Macronix/MX35LF2G24AD",
        "Macronix/MX35LF2GE4AD", "Macronix/MX35LF4G24AD", "Macronix/MX35LF4GE4AD", "Macronix/MX35UF1GE4AC",
        "Macronix/MX35UF1G14AC", "Macronix/MX35UF1G24AD", "Macronix/MX35UF1GE4AD", "Macronix/MX35UF2GE4AC",
        "Macronix/MX35UF2G14AC", "Macronix/MX35UF2G24AD", "Macronix/MX35UF2GE4AD", "Macronix/MX35UF4G24AD",
        "Macronix/MX35UF4GE4AD", "Winbond/W25N512GV",     "Winbond/W25N512GW",     "Winbond/W25N01GV",
        "Winbond/W25N01GW",      "Winbond/W25N01JW",      "Winbond/W25N02JW",      "Winbond/W25N01KV",
        "Winbond/W25N02KV",      "Winbond/W25N04KV",      "Winbond/W25N02KW",      "Winbond/W25N04KW"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ChipParams p;
        std::string err;
        ASSERT_TRUE(chipFromCatalogue(TORVA32_APPDIR, name, p, &err)) << err;
        // wusb is global and the name copies below add no terminator, so each pass depends on this
        // reset for clear fields. Otherwise Winbond written over Macronix would read Winbondx.
        wusb_reset();
        wusb.chipType = chipTypeSpiNand;
        wusb.chipSize = p.size;
        // Splits at the slash, which each name in the list must contain, as strchr returns null
        // without one.
        const std::string maker(name, std::strchr(name, '/')), device(std::strchr(name, '/') + 1);
        std::memcpy(wusb.manufName, maker.data(), maker.size());
        std::memcpy(wusb.deviceName, device.data(), device.size());
        // Takes its input from wusb and leaves the geometry there too, so type, size and both
        // names must be set before the call. Zero means the part was found.
        ASSERT_EQ(MXIC_Nand_To_Workdata(), 0u);
        EXPECT_EQ(uint32_t(wusb.nandPageSize), p.pageSize);
        EXPECT_EQ(uint32_t(wusb.nandSpareSize), p.spareSize);
        EXPECT_EQ(uint32_t(wusb.nandBlockSize), p.blockSize);
    }
    // Keeps the last part's data from reaching later tests that share wusb.
    wusb_reset();
}
