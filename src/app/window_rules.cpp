// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_rules.h"

#include "common/wusb.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {
}

// The code is tenths of a volt, so 18 gives "1.8V". A code outside the list gets the same text as
// 33, so the caller cannot tell the two apart.
std::string voltText(uint8_t code)
{
    switch (code) {
    case 15:
        return "1.5V";
    case 18:
        return "1.8V";
    case 20:
        return "2.0V";
    case 25:
        return "2.5V";
    case 30:
        return "3.0V";
    case 33:
        return "3.3V";
    case 35:
        return "3.5V";
    case 40:
        return "4.0V";
    case 45:
        return "4.5V";
    case 50:
        return "5.0V";
    default:
        return "3.3V";
    }
}

std::string centredLine(const std::string& narrow)
{
    // The length counts bytes up to the first NUL, capped at 40 so that 40 - n cannot wrap around.
    // Ten characters get 15 leading spaces and seven get 16; text of 40 or more gets no padding
    // and is not cut.
    size_t n = std::min<size_t>(strnlen(narrow.c_str(), narrow.size()), 40);
    return std::string((40 - n) / 2, ' ') + narrow;
}

int spiSpeedIndex(uint16_t code)
{
    switch (code) {
    case spiSpeedFast:
        return 0;
    case spiSpeedNormal:
        return 1;
    case spiSpeedSlow:
        return 2;
    default:
        return -1;
    }
}

// The array order must match the rows spiSpeedIndex returns, since the two undo each other. An
// index outside 0 to 2, such as -1 for no selection, gives the normal speed.
uint16_t spiSpeedCodeAt(int index)
{
    static const uint16_t codes[] = {spiSpeedFast, spiSpeedNormal, spiSpeedSlow};
    return index >= 0 && index < 3 ? codes[index] : spiSpeedNormal;
}

int spiSpeedShow(wusb_def& w)
{
    int i = spiSpeedIndex(w.spiSpeedCode);
    if (i < 0) {
        // The fallback is written back into w, so the stored code agrees with row 1, which is
        // returned.
        w.spiSpeedCode = spiSpeedNormal;
        i = 1;
    }
    return i;
}

// Fills the list of I/O widths for the chip type. On false the list has still been emptied, so
// earlier items do not survive.
bool spiIoItems(const wusb_def& w, std::vector<std::string>& items)
{
    items.clear();
    const std::vector<std::string> all = {spiIoX1, spiIoX2, spiIoX4};
    if (w.chipType == chipTypeSpiNand) {
        items = all;
        return true;
    }
    if (w.chipType != chipTypeSpiNor) return false;
    // The order of these tests matters: without configuration registers only x1 is offered,
    // whatever the QE flag or the size says. Size counts only when the QE flag is not 1, and
    // 8388608 itself already gets x2.
    if (w.configRegCount == 0) {
        items = {spiIoX1};
    } else if (w.qeBitPresent == 1) {
        items = all;
    } else if (w.chipSize >= 8388608u) {
        items = {spiIoX1, spiIoX2};
    } else {
        items = {spiIoX1};
    }
    return true;
}

// Any text other than the x2 and x4 items, an empty one included, counts as single line.
uint8_t spiIoModeOf(const std::string& text)
{
    if (text == spiIoX2) return 2;
    if (text == spiIoX4) return 4;
    return 1;
}

ItemSetup proItemDisp_init(ChipOps& d, wusb_def& w)
{
    ItemSetup s;
    // On false the caller gets a default ItemSetup, in which nothing below has been filled in.
    if (!front_end_operation_items(d, w)) return s;
    s.applies = true;
    // The boxes the core offers are the ones enabled; the command line's
    // --items accepts the same.
    const OfferedItems offered = front_end_offered_items(d);
    const uint8_t t = d.chipType;
    const bool spi = t == chipTypeSpiNor || t == chipTypeSpiNand;
    // One offered flag drives the box, its button and the menu entry together. The box is also
    // ticked when offered; the button has no tick.
    auto opItem = [](bool on, ControlState& box, ControlState& button, bool& entry) {
        box = {true, on, on};
        button = {true, on, false};
        entry = on;
    };

    if (t == chipTypeI2cEeprom) {
        s.boxErase = {true, offered.erase, false};
        s.boxBlank = {true, offered.blank, false};
        s.bErase = {false, false, false};
        s.bBlankCheck = {false, false, false};
        s.i2cLayout = true;
    } else {
        bool erase = d.opErase == 1;
        s.boxErase = {true, offered.erase, erase};
        s.bErase = {true, erase, false};
        s.menuErase = erase;
        // Blank check is offered but never ticked by the set-up.
        bool blank = d.opBlank == 1;
        s.boxBlank = {true, offered.blank, false};
        s.bBlankCheck = {true, blank, false};
        s.menuBlank = blank;
    }
    opItem(offered.program, s.boxProgram, s.bProgram, s.menuProgram);
    opItem(offered.verify, s.boxVerify, s.bVerify, s.menuVerify);

    if (spi) {
        bool regs = offered.writeConfig;
        s.boxWriteConfig = {true, regs, false};
        s.bWriteConfig = {true, regs, false};
        s.bReadConfig = {true, regs, false};
        s.menuWriteConfig = s.menuReadConfig = s.toolConfig = s.menuConfigOption = regs;
        // This flag sets the tick and both menu entries, while the box is enabled by what the core
        // offers.
        bool sec = w.secRegArea == 1;
        s.boxSecReg = {true, offered.secReg, sec};
        s.menuWriteSecReg = s.menuReadSecReg = sec;
        s.menuReadId = w.checkIdEnable == 1;
    } else {
        s.boxWriteConfig = {true, offered.writeConfig, false};
        s.bWriteConfig = {false, false, false};
        s.bReadConfig = {false, false, false};
        s.boxSecReg = {true, offered.secReg, false};
    }
    return s;
}

SettingSetup disp_secReg_flash(wusb_def& w, const std::string& sizeLabel)
{
    // Runs before the area fields of w are read below.
    front_end_setting_areas(w);
    SettingSetup s;
    s.flashCaption = "A: Flash(" + sizeLabel + ")";
    bool regs = w.configRegCount != 0;
    s.boxConfig = {true, regs, false};
    s.boxConfig.setChecked = false;
    s.configEditor = regs;
    s.boxSecReg.setChecked = false;
    if (w.chipType == chipTypeSpiNor || w.chipType == chipTypeSpiNand) {
        s.spiLists = true;
        if (w.areaSecRegSel == 1) {
            // Whole-number division by three: a secRegSize of 768 gives "(3x256 Bytes)".
            s.secRegSizeText = "(3x" + std::to_string(uint32_t(w.secRegSize) / 3) + " Bytes)";
            s.boxSecReg = {true, true, true};
        } else {
            s.boxSecReg = {true, false, false};
        }
        if (regs) {
            bool on = w.areaConfigSel == 1;
            // Replaces the whole state, including the setChecked cleared above. Without registers
            // that earlier state stays.
            s.boxConfig = {true, on, on};
        }
    } else {
        s.boxSecReg = {true, false, false};
        s.boxConfig.enabled = false;
        s.spiLists = false;
    }
    return s;
}

// Called once per timer step. Mailbox 12 acts on every 5th call, 13 on every 8th and the rest on
// each one; timeDD keeps the count between calls.
uint32_t ProgressPacer::tick(uint32_t mailbox, uint32_t& progress)
{
    uint32_t period = mailbox == 12 ? 5 : mailbox == 13 ? 8 : 1;
    if (++timeDD >= period) {
        timeDD = 0;
        // Keep the bar moving until the worker reports a real step.
        if (mailbox == 11) {
            // Moves the bar on every sixth call, from 29 back to 1. A figure of 30 or more is left
            // alone.
            if (++tmcount > 5) {
                tmcount = 0;
                if (progress < 30 && ++progress == 30) progress = 1;
            }
        } else if (mailbox == 12) {
            // Runs up to 80, then starts again at 1. A figure already at 81 or above climbs to 95
            // and stops there.
            if (progress < 95 && ++progress == 81) progress = 1;
        } else if (mailbox == 13) {
            if (progress < 95 && ++progress == 86) progress = 1;
        }
    }
    // Exactly 100 passes through; only larger values become 99.
    if (progress > 100) progress = 99;
    return progress;
}

// Keeps the bar from going back during one command. While mailboxNow is 0 it follows progress and
// remembers it as leftOver. If that was 100, a new command shows 0 until progress differs from
// 100.
uint32_t ShownProgress::show(uint32_t mailboxNow, uint32_t progress)
{
    if (mailboxNow == 0) {
        mailbox = 0;
        shown = leftOver = progress;
        waiting = false;
        return shown;
    }
    if (mailboxNow != mailbox) {
        mailbox = mailboxNow;
        shown = 0;
        waiting = true;
    }
    // Until the worker reports, the figure is the last command's.
    if (waiting && progress == leftOver) return shown;
    waiting = false;
    // When the pacer wraps from 80 to 1, the shown figure stays at 80.
    if (progress > shown) shown = progress;
    return shown;
}

// Takes the first letter not yet used and records it in taken, in lower case. With "e" taken,
// "Erase" gives 'R' and taken becomes "er". Returns 0 for null, for text that already has an '&',
// or when no letter is free.
char pickMnemonic(const char* english, std::string& taken)
{
    if (!english || std::strchr(english, '&')) return 0;
    for (const char* p = english; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalpha(c)) continue;
        const char lower = char(std::tolower(c));
        if (taken.find(lower) != std::string::npos) continue;
        taken += lower;
        return char(std::toupper(c));
    }
    return 0;
}

std::string withMnemonic(const std::string& text, char letter)
{
    if (letter == 0 || text.find('&') != std::string::npos) return text;
    // Any byte of 0x80 or above counts as Chinese, which skips the search for the letter inside
    // the text.
    const bool chinese =
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!chinese) {
        // The first match wins whatever its case: "Read" with 'A' becomes "Re&ad".
        for (size_t i = 0; i < text.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) ==
                std::tolower(static_cast<unsigned char>(letter)))
                return text.substr(0, i) + "&" + text.substr(i);
    }
    // After the words, before any trailing spaces; an English text without
    // the letter takes it the same way, after a space.
    size_t end = text.find_last_not_of(' ');
    // Text that is empty or all spaces gives 0, so the mark goes in front.
    end = end == std::string::npos ? 0 : end + 1;
    const std::string mark =
        std::string(chinese ? "" : " ") + "(&" + char(std::toupper(static_cast<unsigned char>(letter))) + ")";
    return text.substr(0, end) + mark + text.substr(end);
}
