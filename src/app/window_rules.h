// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rules of the main window that need no display: text forms, the operation
// items a chip offers, the SPI lists and the progress animation. The window
// calls them and shows the result.
#include "engine/event_lines.h" // time line and counters
#include "engine/front_end.h"   // the record rules behind the items and areas

#include <cstdint>
#include <string>
#include <vector>

struct wusb_def;

// ---- text forms ------------------------------------------------------------
// Working voltage "3.3V"; unknown codes read 3.3V.
std::string voltText(uint8_t voltageCode);
// msgbox2 line: centred in 40 columns by (40 - bytes) / 2 leading spaces.
std::string centredLine(const std::string& narrow);

// ---- SPI speed list ("Fast 42MHz", "Normal 21MHz", "Slow 10.5MHz") ----------
// Index 0..2 of the code; other codes give -1.
int spiSpeedIndex(uint16_t code);
uint16_t spiSpeedCodeAt(int index);
// The list index the window shows; an unknown code becomes normal (stored).
int spiSpeedShow(wusb_def& w);

// ---- SPI IO list -----------------------------------------------------------
constexpr const char* spiIoX1 = "X1: Standard SPI";
constexpr const char* spiIoX2 = "X2: Dual SPI";
constexpr const char* spiIoX4 = "X4: Quad SPI";
// The items for the chip; for types other than 1 and 2 nothing (keep the list).
bool spiIoItems(const wusb_def& w, std::vector<std::string>& items);
// The mode a picked text stands for (1, 2 or 4); any other text is 1.
uint8_t spiIoModeOf(const std::string& text);

// ---- operation items and buttons --------------------------------------------
struct ControlState {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool setChecked = true; // false: the tick stays as it is
};
struct ItemSetup {
    bool applies = false; // false: chip type unknown, leave everything as it is
    // Auto tab check boxes
    ControlState boxErase, boxBlank, boxProgram, boxVerify, boxWriteConfig, boxSecReg;
    // Manual tab buttons
    ControlState bErase, bBlankCheck, bProgram, bVerify, bWriteConfig, bReadConfig;
    // Menu entries and the tool bar
    bool menuErase = false, menuBlank = false, menuProgram = false, menuVerify = false;
    bool menuWriteConfig = false, menuReadConfig = false, toolConfig = false, menuConfigOption = false;
    bool menuWriteSecReg = false, menuReadSecReg = false, menuReadId = false;
    bool i2cLayout = false; // Program and Verify stand in the places of Erase and Blank Check
};
// Also writes the auto items, secRegArea and opWriteConfig by the core's
// rule (front_end_operation_items).
ItemSetup proItemDisp_init(ChipOps& d, wusb_def& w);

// ---- Setting tab -----------------------------------------------------------
struct SettingSetup {
    std::string flashCaption;   // "A: Flash(" + size + ")"
    std::string secRegSizeText; // label15
    ControlState boxSecReg, boxConfig;
    bool configEditor = false;
    bool spiLists = false;
};
// Sets the areas by the core's rule (front_end_setting_areas) and shows them.
SettingSetup disp_secReg_flash(wusb_def& w, const std::string& sizeLabel);

// ---- progress animation ----------------------------------------------------
struct ProgressPacer {
    uint32_t timeDD = 0;
    uint32_t tmcount = 0;
    // One 10 ms tick; moves progress while the worker has not set it yet.
    // Returns the value the bar shows.
    uint32_t tick(uint32_t mailbox, uint32_t& progress);
};

// What the bar shows: within one operation it never goes back (the worker
// starts a step at a lower figure than the animation reached, or a stage
// starts again from 0). A new command in the mailbox starts afresh; the figure
// left over from the command before does not count for it.
struct ShownProgress {
    uint32_t mailbox = 0;
    uint32_t shown = 0;
    uint32_t leftOver = 0;
    bool waiting = false;
    uint32_t show(uint32_t mailboxNow, uint32_t progress);
};

// ---- menu mnemonics --------------------------------------------------------
// The first letter of english not in taken (compared without case), which
// is added to taken; 0 when there is none or english has a mnemonic of its own.
char pickMnemonic(const char* english, std::string& taken);
// text (UTF-8) with the mnemonic letter: English marks the letter where it
// stands; a text with Chinese characters gets "(&X)" after it, as Chinese
// menus do. No letter, or a text with a mnemonic of its own, stays as it is.
std::string withMnemonic(const std::string& text, char letter);
