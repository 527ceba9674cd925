// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/config_editor.h"

#include "common/wusb.h"
#include "config/config_file.h"

#include <cstdio>

namespace {
// Indexed by grid, not by register number: grid 0 reads 0xA0 although its value comes from
// configReg3.
const char* const nandAddress[configGridMax] = {" address:0xA0", " address:0xB0", " address:0xC0"};
} // namespace

ConfigRegisterEditor::ConfigRegisterEditor(wusb_def& w) : w_(&w)
{
    nand_ = w.chipType == chipTypeSpiNand;
    const int count = w.configRegCount;
    if (count >= 1 && count <= configGridMax && !(nand_ && count < configGridMax)) grids_ = count;
}

int ConfigRegisterEditor::registerOf(int grid) const
{
    const int g = clampGrid(grid);
    // SPI NAND runs backwards: grid 0 gives register 3 and grid 2 gives register 1, while other
    // chips map grid 0 to 1 and grid 2 to 3.
    return nand_ ? configGridMax - g : g + 1;
}

uint8_t& ConfigRegisterEditor::reg(int number)
{
    // Returns a reference into wusb, so an assignment through it changes the live setting at once.
    // A number other than 1 or 2 selects configReg3.
    return number == 1 ? w_->configReg1 : number == 2 ? w_->configReg2 : w_->configReg3;
}

uint8_t ConfigRegisterEditor::reg(int number) const
{
    return number == 1 ? w_->configReg1 : number == 2 ? w_->configReg2 : w_->configReg3;
}

uint8_t ConfigRegisterEditor::registerValue(int grid) const
{
    return reg(registerOf(grid));
}

const char* ConfigRegisterEditor::bitName(int grid, int row) const
{
    const int bit = 7 - clampRow(row);
    switch (registerOf(grid)) {
    case 1:
        return str_list1[bit];
    case 2:
        return str_list2[bit];
    default:
        return str_list3[bit];
    }
}

std::string ConfigRegisterEditor::rowLabel(int grid, int row)
{
    // Grid 1, row 2 gives 8 + 7 - 2 = 13, so "S13".
    return "S" + std::to_string(8 * clampGrid(grid) + 7 - clampRow(row));
}

std::string ConfigRegisterEditor::heading(int grid) const
{
    const int g = clampGrid(grid);
    std::string h = "Status Register " + std::to_string(g + 1);
    if (nand_) h += nandAddress[g];
    return h;
}

std::string ConfigRegisterEditor::valueHeading(int grid) const
{
    char t[3];
    std::snprintf(t, sizeof t, "%02X", registerValue(grid));
    return t;
}

void ConfigRegisterEditor::fill()
{
    // A register of 0x84 has bits 7 and 2 set, so rows 0 and 5 become 1 and the other rows 0.
    for (int g = 0; g < grids_; ++g)
        for (int r = 0; r < configGridRows; ++r)
            sel_[g][r] = (registerValue(g) >> (7 - r)) & 1;
}

void ConfigRegisterEditor::selectorChanged(int grid, int row, uint8_t value)
{
    // Out-of-range input is refused here, not clamped as in the getters, because clamping would
    // write to a neighbouring row or register.
    if (grid < 0 || grid >= grids_ || row < 0 || row >= configGridRows) return;
    sel_[grid][row] = value ? 1 : 0;
    if (filling_) return;
    // The value is rebuilt from all eight selectors, so fill() must have run first; otherwise one
    // change would overwrite the other bits with stale ones. Rows 0 and 6 at 1 give 0x80 + 0x02 =
    // 0x82.
    uint8_t v = 0;
    for (int r = 0; r < configGridRows; ++r)
        if (sel_[grid][r]) v |= uint8_t(0x80 >> r);
    reg(registerOf(grid)) = v;
}

void ConfigRegisterEditor::defaults()
{
    w_->configReg1 = w_->configDefault1;
    w_->configReg2 = w_->configDefault2;
    w_->configReg3 = w_->configDefault3;
    fill();
}

std::array<int, configGridMax> configGroupTops(const std::array<int, configGridMax>& initialTops,
                                               const std::array<bool, configGridMax>& expanded)
{
    if (expanded[0] && expanded[1]) return initialTops;
    std::array<int, configGridMax> tops = initialTops;
    // With initial tops 10, 191, 372 and only group 1 collapsed, the tops become 10, 10 + 23 = 33
    // and 33 + 181 = 214.
    for (int g = 1; g < configGridMax; ++g)
        tops[g] = tops[g - 1] + (expanded[g - 1] ? configBelowExpanded : configBelowCollapsed);
    return tops;
}
