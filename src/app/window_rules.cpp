// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_rules.h"

#include "common/wusb.h"


#include <charconv>
#include <cstdio>
#include <cstring>

namespace {
}

std::string voltText(uint8_t code)
{
    switch (code) {
    case 15: return "1.5V";
    case 18: return "1.8V";
    case 20: return "2.0V";
    case 25: return "2.5V";
    case 30: return "3.0V";
    case 33: return "3.3V";
    case 35: return "3.5V";
    case 40: return "4.0V";
    case 45: return "4.5V";
    case 50: return "5.0V";
    default: return "3.3V";
    }
}

std::string centredLine(const std::string& narrow)
{
    size_t n = std::min<size_t>(strnlen(narrow.c_str(), narrow.size()), 40);
    return std::string((40 - n) / 2, ' ') + narrow;
}

int spiSpeedIndex(uint16_t code)
{
    switch (code) {
    case spiSpeedFast: return 0;
    case spiSpeedNormal: return 1;
    case spiSpeedSlow: return 2;
    default: return -1;
    }
}

uint16_t spiSpeedCodeAt(int index)
{
    static const uint16_t codes[] = {spiSpeedFast, spiSpeedNormal, spiSpeedSlow};
    return index >= 0 && index < 3 ? codes[index] : spiSpeedNormal;
}

int spiSpeedShow(wusb_def& w)
{
    int i = spiSpeedIndex(w.spiSpeedCode);
    if (i < 0) {
        w.spiSpeedCode = spiSpeedNormal;
        i = 1;
    }
    return i;
}

bool spiIoItems(const wusb_def& w, std::vector<std::string>& items)
{
    items.clear();
    const std::vector<std::string> all = {spiIoX1, spiIoX2, spiIoX4};
    if (w.chipType == chipTypeSpiNand) {
        items = all;
        return true;
    }
    if (w.chipType != chipTypeSpiNor) return false;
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

uint8_t spiIoModeOf(const std::string& text)
{
    if (text == spiIoX2) return 2;
    if (text == spiIoX4) return 4;
    return 1;
}

ItemSetup proItemDisp_init(ChipOps& d, wusb_def& w)
{
    ItemSetup s;
    uint8_t t = d.chipType;
    if (t < 1 || t > 4) return s;
    s.applies = true;
    const bool spi = t == 1 || t == 2;
    auto opItem = [](uint8_t op, uint8_t& autoFlag, ControlState& box, ControlState& button, bool& entry) {
        bool on = op == 1;
        box = {true, on, on};
        button = {true, on, false};
        entry = on;
        autoFlag = on ? 1 : 0;
    };

    if (t == 3) {
        s.boxErase = {true, false, false};
        s.boxBlank = {true, false, false};
        s.bErase = {false, false, false};
        s.bBlankCheck = {false, false, false};
        w.autoErase = 0;
        w.autoBlank = 0;
        s.i2cLayout = true;
    } else {
        bool erase = d.opErase == 1;
        s.boxErase = {true, true, erase};
        s.bErase = {true, erase, false};
        s.menuErase = erase;
        w.autoErase = erase ? 1 : 0;
        // Blank check is offered but never ticked by the set-up.
        bool blank = d.opBlank == 1;
        s.boxBlank = {true, true, false};
        s.bBlankCheck = {true, blank, false};
        s.menuBlank = blank;
        w.autoBlank = 0;
    }
    opItem(d.opProgram, w.autoProgram, s.boxProgram, s.bProgram, s.menuProgram);
    opItem(d.opVerify, w.autoVerify, s.boxVerify, s.bVerify, s.menuVerify);

    w.autoWriteCfg = 0;
    if (spi) {
        bool regs = d.configRegCount != 0;
        d.opWriteConfig = regs ? 1 : 0;
        s.boxWriteConfig = {true, regs, false};
        s.bWriteConfig = {true, regs, false};
        s.bReadConfig = {true, regs, false};
        s.menuWriteConfig = s.menuReadConfig = s.toolConfig = s.menuConfigOption = regs;
        bool sec = d.secRegPresent == 1;
        s.boxSecReg = {true, sec, sec};
        w.secRegArea = sec ? 1 : 0;
        s.menuWriteSecReg = s.menuReadSecReg = sec;
        s.menuReadId = w.checkIdEnable == 1;
    } else {
        s.boxWriteConfig = {true, false, false};
        s.bWriteConfig = {false, false, false};
        s.bReadConfig = {false, false, false};
        s.boxSecReg = {true, false, false};
        w.secRegArea = 0;
    }
    return s;
}

SettingSetup disp_secReg_flash(wusb_def& w, const std::string& sizeLabel)
{
    SettingSetup s;
    s.flashCaption = "A: Flash(" + sizeLabel + ")";
    w.areaFlashSel = 1;
    w.spiIoMode = 0;
    bool regs = w.configRegCount != 0;
    s.boxConfig = {true, regs, false};
    s.boxConfig.setChecked = false;
    s.configEditor = regs;
    s.boxSecReg.setChecked = false;
    if (w.chipType == chipTypeSpiNor || w.chipType == chipTypeSpiNand) {
        s.spiLists = true;
        if (w.secRegArea == 1) {
            s.secRegSizeText = "(3x" + std::to_string(uint32_t(w.secRegSize) / 3) + " Bytes)";
            s.boxSecReg = {true, true, true};
            w.areaSecRegSel = 1;
        } else {
            s.boxSecReg = {true, false, false};
            w.areaSecRegSel = 0;
        }
        if (regs) {
            bool on = w.autoWriteCfg == 1;
            s.boxConfig = {true, on, on};
            w.areaConfigSel = on ? 1 : 0;
        }
    } else {
        s.boxSecReg = {true, false, false};
        s.boxConfig.enabled = false;
        s.spiLists = false;
    }
    return s;
}

uint32_t ProgressPacer::tick(uint32_t mailbox, uint32_t& progress)
{
    uint32_t period = mailbox == 12 ? 5 : mailbox == 13 ? 8 : 1;
    if (++timeDD >= period) {
        timeDD = 0;
        // Keep the bar moving until the worker reports a real step.
        if (mailbox == 11) {
            if (++tmcount > 5) {
                tmcount = 0;
                if (progress < 30 && ++progress == 30) progress = 1;
            }
        } else if (mailbox == 12) {
            if (progress < 95 && ++progress == 81) progress = 1;
        } else if (mailbox == 13) {
            if (progress < 95 && ++progress == 86) progress = 1;
        }
    }
    if (progress > 100) progress = 99;
    return progress;
}
