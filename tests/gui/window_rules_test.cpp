// SPDX-License-Identifier: GPL-3.0-or-later
// Display-free rules of the main window.
#include "app/window_rules.h"
#include "catalogue/records.h"
#include "cli.h"
#include "commands.h"
#include "common/wusb.h"
#include "engine/usb_send.h"
#include "options.h"
#include "output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

TEST(WindowRules, TextForms)
{
    // The digits are cut, not rounded: rounding 1.23456789 to four places would give 1.2346. The
    // second argument picks the language, 0 for English and 1 for Chinese.
    EXPECT_EQ(elapsedTimeLine(elapsedTimeText(1.23456789), 0), "TIME: 1.2345 Sec");
    EXPECT_EQ(elapsedTimeLine(elapsedTimeText(1.23456789), 1), "TIME: 1.2345 秒");
    // The code is not simply tenths of a volt: 18 gives 1.8V, but 12 gives 3.3V.
    EXPECT_EQ(voltText(18), "1.8V");
    EXPECT_EQ(voltText(12), "3.3V");
    // Centred in 40 columns by leading spaces alone: (40 - 10) / 2 = 15. Text of 40 or more
    // characters is returned uncut.
    EXPECT_EQ(centredLine("0123456789"), std::string(15, ' ') + "0123456789");
    EXPECT_EQ(centredLine(std::string(40, 'x')), std::string(40, 'x'));
    EXPECT_EQ(centredLine(std::string(45, 'x')), std::string(45, 'x'));
}

TEST(WindowRules, UnknownSpiSpeedShowsNormalAndStoresIt)
{
    wusb_reset();
    // The call also changes its argument: a speed code it does not know is replaced by the normal
    // one. The check of spiSpeedCode therefore has to come after it.
    EXPECT_EQ(spiSpeedShow(wusb), 1);
    EXPECT_EQ(uint16_t(wusb.spiSpeedCode), spiSpeedNormal);
    wusb.spiSpeedCode = spiSpeedSlow;
    EXPECT_EQ(spiSpeedShow(wusb), 2);
}

TEST(WindowRules, ItemsByChipType)
{
    wusb_reset();
    ChipOps nor{chipTypeSpiNor, 1, 1, 1, 1, 3, 1, 0};
    // The set-up returns the state of the boxes and also writes into both arguments; opWriteConfig
    // and secRegArea below are such results.
    ItemSetup s = proItemDisp_init(nor, wusb);
    EXPECT_TRUE(s.boxErase.checked);
    EXPECT_FALSE(s.boxBlank.checked); // blank check is never ticked by the set-up
    EXPECT_TRUE(s.bBlankCheck.enabled);
    EXPECT_EQ(nor.opWriteConfig, 1);
    EXPECT_EQ(wusb.secRegArea, 1);
    EXPECT_FALSE(s.i2cLayout);
    ChipOps eeprom{chipTypeI2cEeprom, 1, 1, 1, 1, 0, 0, 0};
    // Runs on the same wusb without a reset, so secRegArea has to fall from the 1 the NOR chip
    // left to 0.
    s = proItemDisp_init(eeprom, wusb);
    EXPECT_FALSE(s.bErase.visible);
    EXPECT_FALSE(s.bBlankCheck.visible);
    EXPECT_TRUE(s.bProgram.visible && s.bProgram.enabled);
    EXPECT_TRUE(s.i2cLayout);
    EXPECT_EQ(wusb.autoErase, 0);
    EXPECT_EQ(wusb.secRegArea, 0);
    ChipOps mcu{chipTypeMcu, 1, 1, 1, 1, 0, 0, 0};
    // With applies false the tab has no items for this chip type, so the other fields of the
    // result are not to be relied on.
    EXPECT_FALSE(proItemDisp_init(mcu, wusb).applies);
}

// The command line's --items takes exactly the items whose boxes the Auto
// tab enables for the chip, and refuses the others with its own line.
TEST(WindowRules, CommandLineItemsAreTheAutoTabsEnabledBoxes)
{
    // The five flags are the expected answer for both sides, the boxes of the window and the items
    // of the command line.
    struct Case {
        const char* what;
        ChipOps ops; // type, erase, blank, program, verify, registers, security registers
        bool erase, blank, program, verify, config;
    };
    const Case cases[] = {
        {"SPI NOR with registers", {chipTypeSpiNor, 1, 1, 1, 1, 3, 1, 0}, true, true, true, true, true},
        // The erase box stays enabled, unticked, when the record offers no erase.
        {"SPI NOR without erase, blank or registers",
         {chipTypeSpiNor, 0, 0, 1, 1, 0, 0, 0},
         true,
         true,
         true,
         true,
         false},
        {"SPI NAND without verify", {chipTypeSpiNand, 1, 1, 1, 0, 0, 0, 0}, true, true, true, false, false},
        {"I2C EEPROM", {chipTypeI2cEeprom, 1, 1, 1, 1, 0, 0, 0}, false, false, true, true, false},
        {"MicroWire, no program", {chipTypeMicroWire, 1, 1, 0, 1, 0, 0, 0}, true, true, false, true, false},
        {"MCU: no items on the tab", {chipTypeMcu, 1, 1, 1, 1, 0, 0, 0}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wusb_reset();
        // A copy, because proItemDisp_init writes into the record and the command line part below
        // needs the original values.
        ChipOps window = c.ops;
        const ItemSetup s = proItemDisp_init(window, wusb);
        const std::pair<const char*, bool> items[] = {{"erase", c.erase},
                                                      {"blank", c.blank},
                                                      {"program", c.program},
                                                      {"verify", c.verify},
                                                      {"config", c.config}};
        // An MCU has no boxes to compare, but its five items still go through the command line and
        // must be refused.
        if (s.applies) {
            EXPECT_EQ(s.boxErase.enabled, c.erase);
            EXPECT_EQ(s.boxBlank.enabled, c.blank);
            EXPECT_EQ(s.boxProgram.enabled, c.program);
            EXPECT_EQ(s.boxVerify.enabled, c.verify);
            EXPECT_EQ(s.boxWriteConfig.enabled, c.config);
        }
        for (const auto& [item, offered] : items) {
            SCOPED_TRACE(item);
            // applyItems gets no chip argument, so the chip is described to it through the global
            // devi. Both globals are set up again for every item, which keeps the set-up above and
            // the previous item from influencing the answer.
            devi = {};
            devi.chipType = c.ops.chipType;
            devi.opErase = c.ops.opErase;
            devi.opBlank = c.ops.opBlank;
            devi.opProgram = c.ops.opProgram;
            devi.opVerify = c.ops.opVerify;
            devi.configRegCount = c.ops.configRegCount;
            devi.secRegPresent = c.ops.secRegPresent;
            wusb_reset();
            CliOptions opt;
            opt.items = std::vector<std::string>{item};
            CliIo io;
            io.out = std::tmpfile();
            io.err = std::tmpfile();
            bool accepted = false;
            {
                // The block ends the Printer's life before its streams are read back and closed.
                Printer printer(io.out, io.err, false, false);
                CommandContext cc{opt, printer, io};
                accepted = applyItems(cc);
            }
            std::fflush(io.err);
            std::rewind(io.err);
            char line[200] = {};
            // fgets returns null when nothing was written, as may happen for an accepted item; the
            // text then stays empty.
            const std::string said = std::fgets(line, sizeof line, io.err) ? line : "";
            std::fclose(io.out);
            std::fclose(io.err);
            EXPECT_EQ(accepted, offered);
            if (!offered) {
                EXPECT_NE(said.find(std::string("--items: ") + item + " is not offered for this chip"),
                          std::string::npos)
                    << said;
            }
        }
    }
    // Leaves no chip behind in the globals for the tests that run next.
    devi = {};
    wusb_reset();
}

TEST(WindowRules, SpiIoLists)
{
    wusb_reset();
    std::vector<std::string> items;
    // size is in bytes, written as MiB << 20, and count is the number of entries expected in the
    // list.
    struct Case {
        uint8_t type, regs, qe;
        uint32_t size;
        // Without registers there is one entry, whatever the size. With registers but no QE bit, 4
        // MiB still gives one and 8 MiB gives two. With the QE bit, 4 MiB gives three. Type 2
        // gives three with neither.
        size_t count;
    } cases[] = {{1, 0, 1, 8u << 20, 1}, {1, 3, 0, 1u << 20, 1}, {1, 3, 0, 8u << 20, 2},
                 {1, 3, 0, 4u << 20, 1}, {1, 3, 1, 4u << 20, 3}, {2, 0, 0, 128u << 20, 3}};
    for (const Case& c : cases) {
        wusb.chipType = c.type;
        wusb.configRegCount = c.regs;
        wusb.qeBitPresent = c.qe;
        wusb.chipSize = c.size;
        // The same vector is passed every time, so the counts only hold if each call replaces the
        // old entries.
        ASSERT_TRUE(spiIoItems(wusb, items));
        EXPECT_EQ(items.size(), c.count) << int(c.type) << " " << c.size;
    }
    wusb.chipType = chipTypeI2cEeprom;
    EXPECT_FALSE(spiIoItems(wusb, items));
    // The number comes from the text of the entry; text that is not recognised falls back to
    // single mode, 1.
    EXPECT_EQ(spiIoModeOf("X4: Quad SPI"), 4);
    EXPECT_EQ(spiIoModeOf("anything"), 1);
}

TEST(WindowRules, ProgressAnimationWrapsAndStopsAtWorkerValues)
{
    ProgressPacer p;
    uint32_t v = 80;
    for (int i = 0; i < 5; ++i)
        p.tick(12, v); // erase: one step per 5 ticks
    EXPECT_EQ(v, 1u);  // 81 wraps back to 1
    v = 95;
    // 50 ticks would be ten steps, but 95 lies above the animated range and has to stay as the
    // worker set it.
    for (int i = 0; i < 50; ++i)
        p.tick(12, v);
    EXPECT_EQ(v, 95u);
    v = 150;
    // With no command running, a figure past the end is brought down to 99, both in the return
    // value and in the variable.
    EXPECT_EQ(p.tick(0, v), 99u);
    EXPECT_EQ(v, 99u);
}

// The bar within one command: never back, whether the worker starts a step
// lower than the animation reached (a read: 5, then 0 …) or a stage again.
TEST(WindowRules, ShownProgressNeverGoesBackWithinACommand)
{
    // One bar goes through all the steps, because it remembers the command and the highest figure
    // shown. The steps depend on their order and cannot be rearranged.
    ShownProgress bar;
    EXPECT_EQ(bar.show(0, 100), 100u); // idle after the last command
    struct Step {
        // mailbox is the running command, 0 when idle. A 100 at the very start of a command shows
        // as 0, being left from before, but the 100 that follows 40 and 1 is real and is shown.
        uint32_t mailbox, value, shown;
    } steps[] = {
        {funcReadChip, 100, 0}, // the figure left from before does not count
        {funcReadChip, 5, 5},
        {funcReadChip, 0, 5},
        {funcReadChip, 3, 5},
        {funcReadChip, 40, 40},
        {funcReadChip, 1, 40},
        {funcReadChip, 100, 100},
        {0, 100, 100}, // done
        {funcErase, 100, 0},
        {funcErase, 30, 30},
        {funcErase, 1, 30},  // the animation wraps
        {funcProgram, 2, 2}, // another command starts afresh
        {0, 0, 0},
    };
    for (const Step& s : steps)
        EXPECT_EQ(bar.show(s.mailbox, s.value), s.shown) << s.mailbox << " " << s.value;
}

TEST(WindowRules, MenuMnemonicsInBothLanguages)
{
    // Collects the letters given out so far, so the result of each call depends on the ones before
    // it.
    std::string taken;
    EXPECT_EQ(pickMnemonic("Load file", taken), 'L');
    EXPECT_EQ(pickMnemonic("Save File", taken), 'S');
    EXPECT_EQ(pickMnemonic("Select", taken), 'E'); // S is taken
    // Text that already carries a mnemonic gets no second one; 0 means no letter.
    EXPECT_EQ(pickMnemonic("&USB (VID:0483  &PID:1499)", taken), 0);
    EXPECT_EQ(pickMnemonic("Lee", taken), 0); // nothing left
    // A letter found in the text gets the mark in front of it. Otherwise it is added in brackets
    // at the end, after a space for "Exit" but without one for the Chinese texts. Text with its
    // own mark, or with letter 0, stays as it is.
    struct {
        const char* text;
        char letter;
        const char* want;
    } cases[] = {
        {"Load file", 'L', "&Load file"},
        {"Save File", 'F', "Save &File"},
        {"加载文件", 'L', "加载文件(&L)"},
        {"SPI速度设置 ", 'S', "SPI速度设置(&S) "}, // before the trailing space
        {"Nand Flash烧录选项", 'N', "Nand Flash烧录选项(&N)"},
        {"&USB (VID:0483  &PID:1499)", 'U', "&USB (VID:0483  &PID:1499)"},
        {"Exit", 0, "Exit"},
        {"Exit", 'Q', "Exit (&Q)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withMnemonic(c.text, c.letter), c.want) << c.text;
}

} // namespace
