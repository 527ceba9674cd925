// SPDX-License-Identifier: GPL-3.0-or-later
// The register editor's rules: grids, labels, headings, the register a grid's
// selectors stand for, filling, defaults and the expand/collapse layout.
#include "common/wusb.h"
#include "config/config_editor.h"
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the register editor's model without a window. It shows up to three grids of eight rows,
// each grid standing for one configuration register with bit 7 in the top row, and a changed
// selector is written straight into the shared wusb record. A typical test describes the chip with
// chip(), builds an editor on wusb, runs open() and then reads results back from the record, the
// headings and the selectors. The layout test at the end needs no editor.
class ConfigEditor : public ::testing::Test {
  protected:
    void SetUp() override
    {
        wusb_reset();
        config_reset();
        // Each name carries its register and bit, so a grid that reads the wrong table or the
        // wrong bit is noticed.
        for (int k = 0; k < 8; ++k) {
            std::snprintf(str_list1[k], 64, "r1 bit%d", k);
            std::snprintf(str_list2[k], 64, "r2 bit%d", k);
            std::snprintf(str_list3[k], 64, "r3 bit%d", k);
        }
    }
    // Writes straight into the record the editor works on. The tests call it before they build the
    // editor.
    void chip(uint8_t type, uint8_t count, uint8_t r1, uint8_t r2, uint8_t r3)
    {
        wusb.chipType = type;
        wusb.configRegCount = count;
        wusb.configReg1 = r1;
        wusb.configReg2 = r2;
        wusb.configReg3 = r3;
    }
    // Opening as the window does it: fill, then the window's own selectors
    // raise change events with what they showed before (all "0").
    static void open(ConfigRegisterEditor& e)
    {
        // Between beginFill and endFill a change event must not reach the registers. Without that,
        // the zeros raised here would clear each register on show. The second fill brings the
        // selectors back to the real bits.
        e.fill();
        e.beginFill();
        for (int g = 0; g < e.gridCount(); ++g)
            for (int r = 0; r < configGridRows; ++r)
                e.selectorChanged(g, r, 0);
        e.fill();
        e.endFill();
    }
    std::array<uint8_t, 3> regs() const { return {wusb.configReg1, wusb.configReg2, wusb.configReg3}; }
};

TEST_F(ConfigEditor, GridsShownByCountAndChipType)
{
    struct Case {
        uint8_t type, count;
        int grids;
    };
    // Type 1 shows as many grids as the count says, up to three, and a count of 4 shows none. Type
    // 2 shows its grids only for a count of exactly 3.
    for (const Case& c : {Case{1, 0, 0}, Case{1, 1, 1}, Case{1, 2, 2}, Case{1, 3, 3}, Case{1, 4, 0},
                          Case{2, 1, 0}, Case{2, 2, 0}, Case{2, 3, 3}, Case{3, 2, 2}}) {
        chip(c.type, c.count, 0, 0, 0);
        EXPECT_EQ(ConfigRegisterEditor(wusb).gridCount(), c.grids) << int(c.type) << "/" << int(c.count);
    }
}

TEST_F(ConfigEditor, CountOneFirstRowSetsBitSeven)
{
    chip(1, 1, 0x00, 0x5A, 0x66);
    ConfigRegisterEditor e(wusb);
    open(e);
    EXPECT_EQ(e.heading(0), "Status Register 1");
    // The label number is 8 * grid + 7 - row: grid 1 row 0 gives S15 and grid 2 row 7 gives S16.
    EXPECT_EQ(ConfigRegisterEditor::rowLabel(0, 0), "S7");
    EXPECT_EQ(ConfigRegisterEditor::rowLabel(0, 7), "S0");
    EXPECT_EQ(ConfigRegisterEditor::rowLabel(1, 0), "S15");
    EXPECT_EQ(ConfigRegisterEditor::rowLabel(2, 7), "S16");
    EXPECT_STREQ(e.bitName(0, 0), "r1 bit7");
    EXPECT_STREQ(e.bitName(0, 7), "r1 bit0");
    e.selectorChanged(0, 0, 1);
    EXPECT_EQ(wusb.configReg1, 0x80);
    EXPECT_EQ(e.valueHeading(0), "80");
    // Rows and grids that are not shown change nothing.
    e.selectorChanged(1, 0, 1);
    e.selectorChanged(0, 8, 1);
    EXPECT_EQ(regs(), (std::array<uint8_t, 3>{0x80, 0x5A, 0x66}));
}

TEST_F(ConfigEditor, SpiNandGridsShowTheFeatureRegistersReversed)
{
    chip(2, 3, 0x11, 0x22, 0x00);
    ConfigRegisterEditor e(wusb);
    open(e);
    EXPECT_EQ(e.heading(0), "Status Register 1 address:0xA0");
    EXPECT_EQ(e.heading(1), "Status Register 2 address:0xB0");
    EXPECT_EQ(e.heading(2), "Status Register 3 address:0xC0");
    // For chip type 2 the grid order is turned round: grid 0 stands for configReg3 and grid 2 for
    // configReg1. The bit names turn with the registers.
    EXPECT_EQ(e.registerValue(2), 0x11) << "the 0xC0 grid shows configReg1";
    EXPECT_EQ(e.valueHeading(2), "11");
    EXPECT_STREQ(e.bitName(0, 0), "r3 bit7");
    EXPECT_STREQ(e.bitName(2, 7), "r1 bit0");
    // Row labels follow the grid position alone and are not turned round.
    EXPECT_EQ(ConfigRegisterEditor::rowLabel(2, 0), "S23");
    // Row 7 of grid 0 is bit 0 of configReg3, so that register becomes 0x01 and configReg1 stays
    // as it was.
    e.selectorChanged(0, 7, 1);
    EXPECT_EQ(wusb.configReg3, 0x01);
    EXPECT_EQ(wusb.configReg1, 0x11);
    EXPECT_EQ(e.selector(2, 3), 1) << "bit 4 of 0x11";
}

TEST_F(ConfigEditor, OpeningChangesNoRegisterAndSelectorsShowTheBits)
{
    for (uint8_t type : {1, 2}) {
        chip(type, 3, 0xA5, 0x3C, 0xF0);
        ConfigRegisterEditor e(wusb);
        open(e);
        EXPECT_EQ(regs(), (std::array<uint8_t, 3>{0xA5, 0x3C, 0xF0})) << int(type);
        for (int g = 0; g < 3; ++g) {
            uint8_t v = 0;
            // Puts the byte together again from the selectors, with row r giving bit 7 - r.
            for (int r = 0; r < 8; ++r)
                v |= uint8_t(e.selector(g, r) << (7 - r));
            EXPECT_EQ(v, e.registerValue(g)) << int(type) << " grid " << g;
        }
    }
}

TEST_F(ConfigEditor, DefaultsAfterEditsAndEditsStay)
{
    chip(1, 3, 0x00, 0x00, 0x00);
    wusb.configDefault1 = 0x1C;
    wusb.configDefault2 = 0x02;
    wusb.configDefault3 = 0x60;
    {
        // The editor lives only in this inner block, so the check behind it sees what remains
        // after it is destroyed.
        ConfigRegisterEditor e(wusb);
        open(e);
        e.selectorChanged(0, 0, 1);
        e.selectorChanged(1, 7, 1);
        e.selectorChanged(2, 3, 1);
        // Row 0 is bit 7 (0x80), row 7 is bit 0 (0x01) and row 3 is bit 4 (0x10).
        EXPECT_EQ(regs(), (std::array<uint8_t, 3>{0x80, 0x01, 0x10}));
        // Closing (OK or Cancel) restores nothing: the edits stay.
    }
    EXPECT_EQ(regs(), (std::array<uint8_t, 3>{0x80, 0x01, 0x10}));
    ConfigRegisterEditor e(wusb);
    open(e);
    e.defaults();
    EXPECT_EQ(regs(), (std::array<uint8_t, 3>{0x1C, 0x02, 0x60}));
    EXPECT_EQ(e.valueHeading(0), "1C");
    EXPECT_EQ(e.valueHeading(2), "60");
    // 0x1C has bits 4, 3 and 2 set: row 3 shows bit 4 as 1 and row 0 shows bit 7 as 0.
    EXPECT_EQ(e.selector(0, 3), 1);
    EXPECT_EQ(e.selector(0, 0), 0);
    // A selector changed after the defaults recomputes from all eight.
    e.selectorChanged(0, 7, 1);
    // Row 7 adds bit 0 to the default, 0x1C | 0x01, which holds only if the defaults also updated
    // the other selectors.
    EXPECT_EQ(wusb.configReg1, 0x1D);
}

TEST_F(ConfigEditor, CollapsedGroupsMoveTheOnesBelowUp)
{
    // The groups lie 181 apart, and a collapsed one takes up 23. With the first collapsed, the
    // second moves to 10 + 23 = 33 and the third to 33 + 181 = 214. Collapsing the last group
    // moves nothing.
    const std::array<int, 3> initial{10, 191, 372};
    using B = std::array<bool, 3>;
    EXPECT_EQ(configGroupTops(initial, B{true, true, true}), initial);
    EXPECT_EQ(configGroupTops(initial, B{true, true, false}), initial);
    EXPECT_EQ(configGroupTops(initial, B{false, true, true}), (std::array<int, 3>{10, 33, 214}));
    EXPECT_EQ(configGroupTops(initial, B{true, false, true}), (std::array<int, 3>{10, 191, 214}));
    EXPECT_EQ(configGroupTops(initial, B{false, false, false}), (std::array<int, 3>{10, 33, 56}));
}

} // namespace
