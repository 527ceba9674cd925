// SPDX-License-Identifier: GPL-3.0-or-later
// Rules behind the catalogue dialogs that need no display: pin colouring,
// detection list and double-click, the type-filtered manufacturer click,
// option enables and the SPI speed choice.
#include "catalogue/catalogue_writer.h"
#include "catalogue/detection_rules.h"
#include "catalogue/device_file.h"
#include "catalogue/option_rules.h"
#include "catalogue/pin_rules.h"
#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/buffers.h"
#include "common/wusb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using C = PinColour;
// Exercises the rules behind the dialogs as plain function calls. Pins, option controls and SPI
// speed are checked by tables of inputs and expected results, while the DialogCatalogue tests
// build a small catalogue image in memory, load it and act on shared globals. There fhead, manuf
// and devi hold the committed choice, and sfhead, smanuf and sdevi the scratch one: a detected
// device is committed at once, a manufacturer click moves only the scratch copy. Since the globals
// outlive a test, they are reset before each use.
constexpr C G = C::ok, R = C::open, N = C::notUsed;

TEST(PinColours, ResultBytesColourTheRightPackagePins)
{
    // A clear bit in the result marks an open pin: 0xDB has bits 2 and 5 clear, and pins 3 and 6
    // come out red. A result equal to the drawing's no-chip value overrides this, so every signal
    // pin turns red and notIc is set. That value depends on the drawing: 8 means an empty socket
    // for SPI, but for MicroWire it is one answering pin, and 16 is the empty socket.
    struct Case {
        const char* what;
        uint8_t type, pins, result;
        std::vector<C> colours; // package order
        bool notIc;
    } cases[] = {
        {"SPI NOR, all contact", 1, 8, 255, {G, G, G, G, G, G, G, G}, false},
        {"SPI NOR, empty socket", 1, 8, 8, {R, R, R, R, R, R, R, R}, true},
        {"SPI NOR, nothing answers", 1, 8, 0, {R, R, R, R, R, R, R, R}, false},
        {"SPI NAND uses the 8-pin drawing", 2, 16, 0xDB, {G, G, R, G, G, R, G, G}, false},
        {"I2C, address pins open", 3, 8, 0xF8, {R, R, R, G, G, G, G, G}, false},
        {"MicroWire, only DO answers", 4, 8, 8, {R, R, R, G, R, R, R, R}, false},
        {"MicroWire, empty socket", 4, 8, 16, {R, R, R, R, R, R, R, R}, true},
        // Pin 1 is Hold (bit 6); pins 3-6 and 11-14 carry no signal.
        {"SPI 16 pins, Hold open", 1, 16, 0xBF, {R, G, N, N, N, N, G, G, G, G, N, N, N, N, G, G}, false},
        {"SPI 16 pins, empty socket", 1, 16, 8, {R, R, N, N, N, N, R, R, R, R, N, N, N, N, R, R}, true},
    };
    for (const Case& c : cases) {
        PinResult r = colourPins(drawingFor(c.type, c.pins), c.result);
        EXPECT_EQ(r.colours, c.colours) << c.what;
        EXPECT_EQ(r.notIc, c.notIc) << c.what;
    }
}

TEST(PinColours, DrawingsByTypeAndPinCount)
{
    EXPECT_EQ(drawingFor(1, 16), PinDrawing::spi16);
    EXPECT_EQ(drawingFor(2, 16), PinDrawing::spi8); // the pin dialog has no 16-pin NAND
    EXPECT_EQ(infoDrawingFor(2, 16), PinDrawing::spi16);
    EXPECT_EQ(infoDrawingFor(1, 8), PinDrawing::spi8);
    // Types outside 1 to 4 have no drawing. Even the value 8, which means an empty socket for SPI,
    // must then give no colours and no notIc.
    for (uint8_t t : {0, 5, 6, 255}) {
        EXPECT_EQ(drawingFor(t, 8), PinDrawing::none);
        EXPECT_EQ(infoDrawingFor(t, 8), PinDrawing::none);
        EXPECT_TRUE(colourPins(PinDrawing::none, 8).colours.empty());
        EXPECT_FALSE(colourPins(PinDrawing::none, 8).notIc);
    }
    // The ground pin's bit is the no-chip value.
    for (PinDrawing d : {PinDrawing::spi8, PinDrawing::spi16, PinDrawing::i2c, PinDrawing::microwire})
        for (const PinDef& p : pinDefs(d))
            if (p.name == "GND") {
                // For example, the SPI no-chip value 8 is bit 3 and the MicroWire one, 16, is bit
                // 4. Moving a ground pin to another bit means changing noChipValue with it.
                EXPECT_EQ(1u << p.bit, noChipValue(d));
            }
}

device_def dev(const char* name, uint8_t type, uint32_t id)
{
    device_def d{};
    // The record is zeroed first and one byte is held back, so even a name that fills the field
    // stays terminated.
    std::strncpy(d.deviceName, name, sizeof d.deviceName - 1);
    std::strcpy(d.appFileName, type == 3 ? "I2C24" : type == 5 ? "MCU" : "SPI25");
    d.chipType = type;
    d.chipSize = 0x800000;
    d.chipId = id;
    return d;
}

// Loads three manufacturers at indexes 0 to 2: Alpha, Winbond and Zeta. The ID 0x1740EF is shared
// by five records of different types and makers, so lookups by ID have something to filter.
class DialogCatalogue : public ::testing::Test {
  protected:
    void SetUp() override
    {
        catalogue_reset();
        wusb_reset();
        CatalogueBuildInput in;
        in.entries = {
            {"Alpha", dev("AT24C02 [SOP8]", 3, 0x1740EF)}, // same ID, not SPI
            {"Alpha", dev("XX25Q64 [SOP8]", 1, 0x1740EF)}, // begins like a later listed name
            {"Alpha", dev("AT89S52", 5, 0x1740EF)},
            {"Winbond", dev("W25X40 [SOP8]", 1, 0x1330EF)},
            {"Winbond", dev("W25N01GV [WSON8]", 2, 0x21AAEF)},
            {"Winbond", dev("W25Q64JV [SOP8]", 1, 0x1740EF)},
            {"Winbond", dev("W25N02KV [WSON8]", 2, 0x22AAEF)},
            {"Zeta", dev("XX25Q64", 1, 0x1740EF)},
        };
        in.currentManufacturer = "Winbond";
        in.currentDevice = "W25X40 [SOP8]";
        std::vector<uint8_t> image;
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // catalogue that did not build or load.
        ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
        ASSERT_NE(LoadDeviceImage(image.data(), image.size()), 0u);
        // The scratch choice starts as a copy of the committed one, as the pick functions work
        // from it.
        sfhead = fhead;
        smanuf = manuf;
        sdevi = devi;
    }
};

TEST_F(DialogCatalogue, DetectionListsOnlySpiDevicesWithTheIdInCatalogueOrder)
{
    // The type 3 and type 5 records carry the same ID and must drop out. Type 2 counts as SPI too,
    // as the next check shows.
    EXPECT_EQ(devicesWithId(0x1740EF),
              (std::vector<std::string>{"XX25Q64 [SOP8]", "W25Q64JV [SOP8]", "XX25Q64"}));
    EXPECT_EQ(devicesWithId(0x21AAEF), (std::vector<std::string>{"W25N01GV [WSON8]"}));
    EXPECT_TRUE(devicesWithId(failedChipId).empty());
    uint8_t reply[64] = {};
    // The ID sits at byte 32 of the reply, lowest byte first: EF, 40, 17 give 0x1740EF. The 0x99
    // behind it must not leak into the result.
    reply[32] = 0xEF, reply[33] = 0x40, reply[34] = 0x17, reply[35] = 0x99;
    EXPECT_EQ(chipIdFromReply(reply), 0x1740EFu);
}

TEST_F(DialogCatalogue, DoubleClickCommitsTheListedDeviceElseTheFirstBeginningWithTheName)
{
    // "XX25Q64" of Zeta is listed; Alpha's earlier "XX25Q64 [SOP8]" merely
    // begins with it and is another chip.
    ASSERT_TRUE(selectDetectedDevice("XX25Q64"));
    EXPECT_STREQ(devi.deviceName, "XX25Q64");
    EXPECT_STREQ(manuf.manufName, "Zeta");
    EXPECT_EQ(uint32_t(fhead.currManufIndex), 2u);
    EXPECT_EQ(uint32_t(fhead.currDeviceIndex), 0u);
    // A name that is no record's whole name: the first that begins with it.
    ASSERT_TRUE(selectDetectedDevice("XX25Q6"));
    EXPECT_STREQ(devi.deviceName, "XX25Q64 [SOP8]");
    EXPECT_STREQ(manuf.manufName, "Alpha");
    EXPECT_EQ(uint32_t(fhead.currManufIndex), 0u);
    EXPECT_EQ(uint32_t(fhead.currDeviceIndex), 1u);
    // Device records are 128 bytes apart, so index 1 lies at the manufacturer's first offset plus
    // 128.
    EXPECT_EQ(uint32_t(fhead.currDeviceOffset), uint32_t(manuf.firstDeviceOffset) + 128u);
    fhead_def stored;
    // The loaded image starts with the header. The commit has to reach this copy as well as fhead,
    // or the two would disagree about the current device.
    std::memcpy(&stored, device_buff, sizeof stored);
    EXPECT_EQ(uint32_t(stored.currDeviceOffset), uint32_t(fhead.currDeviceOffset));

    ASSERT_TRUE(selectDetectedDevice("W25N01GV [WSON8]"));
    EXPECT_STREQ(devi.deviceName, "W25N01GV [WSON8]");
    EXPECT_EQ(uint32_t(fhead.currManufIndex), 1u);
    EXPECT_EQ(uint32_t(fhead.currDeviceIndex), 1u);

    fhead_def before = fhead;
    EXPECT_FALSE(selectDetectedDevice("NO SUCH PART"));
    // Every name begins with the empty text, so the prefix rule alone would pick the first record;
    // an empty name has to be refused.
    EXPECT_FALSE(selectDetectedDevice(""));
    EXPECT_EQ(std::memcmp(&before, &fhead, sizeof before), 0);
}

TEST_F(DialogCatalogue, ManufacturerClickUnderATypeFilterChoosesTheHighlightedDevice)
{
    std::vector<std::string> devs;
    // A return of 0 means the manufacturer was found, 1 that it was not.
    ASSERT_EQ(pickManufOfType("Winbond", 2, devs), 0u);
    EXPECT_EQ(devs, (std::vector<std::string>{"W25N01GV [WSON8]", "W25N02KV [WSON8]"}));
    EXPECT_STREQ(sdevi.deviceName, "W25N01GV [WSON8]");
    // The index counts all of the manufacturer's devices, not the filtered list: W25N01GV is first
    // of the type 2 names but second among Winbond's records, hence 1.
    EXPECT_EQ(uint32_t(sfhead.currDeviceIndex), 1u);
    // Under "ALL" it is the manufacturer's first device.
    ASSERT_EQ(pickManufOfType("Winbond", 0, devs), 0u);
    EXPECT_EQ(devs.size(), 4u);
    EXPECT_STREQ(sdevi.deviceName, "W25X40 [SOP8]");
    EXPECT_EQ(uint32_t(sfhead.currDeviceIndex), 0u);
    // A manufacturer without a device of the type: its first device stays the choice.
    ASSERT_EQ(pickManufOfType("Zeta", 3, devs), 0u);
    EXPECT_TRUE(devs.empty());
    EXPECT_STREQ(sdevi.deviceName, "XX25Q64");
    fhead_def before = sfhead;
    // Manufacturer names are compared with case, so this one is unknown and the scratch header
    // must stay byte for byte the same.
    EXPECT_EQ(pickManufOfType("zeta", 0, devs), 1u);
    EXPECT_EQ(std::memcmp(&before, &sfhead, sizeof before), 0);
    // Nothing is committed by a click.
    EXPECT_STREQ(devi.deviceName, "W25X40 [SOP8]");
}

TEST(OptionRules, IdCheckFollowsTheEraseItem)
{
    // In each row the first and third expected values equal idCheck and the second and fourth
    // equal autoErase, so the two inputs act independently.
    struct Case {
        uint8_t idCheck, autoErase;
        OptionControls want;
    } cases[] = {
        {1, 1, {true, true, true, true}},
        {1, 0, {true, false, true, false}},
        {0, 1, {false, true, false, true}},
        {0, 0, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        OptionControls got = optionControlsFor(c.idCheck, c.autoErase);
        EXPECT_EQ(got.idCheckChecked, c.want.idCheckChecked);
        EXPECT_EQ(got.idCheckEnabled, c.want.idCheckEnabled) << int(c.idCheck) << int(c.autoErase);
        EXPECT_EQ(got.idActionEnabled, c.want.idActionEnabled);
        EXPECT_EQ(got.eraseModeEnabled, c.want.eraseModeEnabled);
    }
}

TEST_F(DialogCatalogue, ClosingOptionsKeepsTheStoredIdCheckForChipsWithoutIdRead)
{
    // Types 3 and 4 keep the header's ID check unless the user clicked the box; types 1 and 2
    // always take the value from wusb. The sound and ID error settings are copied in every case.
    struct Case {
        uint8_t type;
        bool clicked;
        uint8_t stored;
    } cases[] = {{3, false, 1}, {4, false, 1}, {3, true, 0}, {1, false, 0}, {2, false, 0}};
    for (const Case& c : cases) {
        devi.chipType = c.type;
        // The two sides get opposite values, so the stored result shows which one won: 1 is the
        // header's old value, 0 the one from wusb.
        fhead.checkIdEnable = 1;
        wusb.checkIdEnable = 0;
        wusb.soundEnabled = 1;
        wusb.idErrorAction = 2;
        fhead.soundEnabled = 0;
        option_store(c.clicked);
        EXPECT_EQ(fhead.checkIdEnable, c.stored) << int(c.type) << c.clicked;
        EXPECT_EQ(fhead.soundEnabled, 1);
        EXPECT_EQ(fhead.idErrorAction, 2);
    }
}

TEST(SpiSpeedRules, OpeningKeepsAKnownCodeAndMendsAnyOther)
{
    // An unknown code falls back to index 1: 0x1234 becomes 0x21A8 in both wusb and the header.
    struct Case {
        uint16_t code;
        int index;
        uint16_t after;
    } cases[] = {
        {0x42A8, 0, 0x42A8}, {0x21A8, 1, 0x21A8}, {0x1058, 2, 0x1058}, {0, 1, 0x21A8}, {0x1234, 1, 0x21A8}};
    for (const Case& c : cases) {
        catalogue_reset();
        wusb_reset();
        wusb.spiSpeedCode = c.code;
        // A marker that is none of the known codes. If it is still there afterwards, opening the
        // dialog did not write the header.
        fhead.spiSpeedCode = 0x7777;
        EXPECT_EQ(spi_speed_open(), c.index);
        EXPECT_EQ(uint16_t(wusb.spiSpeedCode), c.after);
        // A known code is left as it was in the header too.
        EXPECT_EQ(uint16_t(fhead.spiSpeedCode), c.after == c.code ? 0x7777 : c.after);
    }
    // Choosing must update both copies, and turning an index into its code and back must give the
    // same index.
    for (int i = 0; i < spiSpeedChoices; ++i) {
        spi_speed_choose(i);
        EXPECT_EQ(uint16_t(wusb.spiSpeedCode), spiSpeedChoiceCode(i));
        EXPECT_EQ(uint16_t(fhead.spiSpeedCode), spiSpeedChoiceCode(i));
        EXPECT_EQ(spiSpeedChoiceOf(spiSpeedChoiceCode(i)), i);
    }
}

} // namespace
