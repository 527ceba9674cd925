// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the register editor: which register each of its three grids
// shows, the row labels and headings, the value a grid's eight bit selectors
// stand for, the default values and the expand/collapse layout. The editor
// window shows what this says and forwards every selector change here.
//
// Grid row r stands for bit 7 - r. SPI NAND chips show their feature
// registers 0xA0, 0xB0, 0xC0 in grids 1 to 3, which are wusb.configReg3,
// configReg2 and configReg1.
#include <array>
#include <cstdint>
#include <string>

struct wusb_def;

constexpr int configGridMax = 3;
constexpr int configGridRows = 8;

class ConfigRegisterEditor {
  public:
    explicit ConfigRegisterEditor(wusb_def& w);

    // Grids shown: wusb.configRegCount 1 to 3; none for 0 or more than 3, and
    // none for an SPI NAND chip with fewer than three registers (its first
    // grid would show a register it does not have).
    int gridCount() const { return grids_; }

    // The register value grid g (0..2) shows, and its display names.
    uint8_t registerValue(int grid) const;
    const char* bitName(int grid, int row) const;
    // "S7" .. "S0" for grid 0, "S15" .. "S8", "S23" .. "S16".
    static std::string rowLabel(int grid, int row);
    // Column 1 heading: "Status Register 1", with " address:0xA0" etc. for SPI NAND.
    std::string heading(int grid) const;
    // Column 2 heading: the register as two upper-case hexadecimal digits.
    std::string valueHeading(int grid) const;

    // The selectors: 0 or 1 per row.
    uint8_t selector(int grid, int row) const { return sel_[clampGrid(grid)][clampRow(row)]; }

    // Fills the selectors from the register values without changing them.
    void fill();
    // While the window puts the filled values into its own selectors, the
    // change events those raise must change no register: between beginFill
    // and endFill selectorChanged records the selector only.
    void beginFill() { filling_ = true; }
    void endFill() { filling_ = false; }
    bool filling() const { return filling_; }
    // A selector chosen by the user (or by the window while filling): the
    // grid's register becomes the sum of the weights of its selectors at 1,
    // unless filling. Rows and grids that are not shown are left alone.
    void selectorChanged(int grid, int row, uint8_t value);
    // "Default Velue": all three registers take the device defaults and the
    // selectors show them.
    void defaults();

  private:
    static int clampGrid(int g) { return g < 0 ? 0 : g >= configGridMax ? configGridMax - 1 : g; }
    static int clampRow(int r) { return r < 0 ? 0 : r >= configGridRows ? configGridRows - 1 : r; }
    // The register (1..3) grid g shows.
    int registerOf(int grid) const;
    uint8_t& reg(int number);
    uint8_t reg(int number) const;

    wusb_def* w_;
    int grids_ = 0;
    bool nand_ = false;
    bool filling_ = false;
    std::array<std::array<uint8_t, configGridRows>, configGridMax> sel_{};
};

// ---- expand / collapse ------------------------------------------------------
constexpr int configGridWidth = 414;
constexpr int configGridExpanded = 185; // heading and eight 20-pixel rows
constexpr int configGridCollapsed = 23; // heading only
constexpr int configBelowExpanded = 181;
constexpr int configBelowCollapsed = 23;

// Tops of the three groups. Group 1 never moves; with groups 1 and 2 both
// expanded, groups 2 and 3 keep their initial tops; otherwise each group sits
// 181 pixels below the top of an expanded group above it, 23 below a
// collapsed one.
std::array<int, configGridMax> configGroupTops(const std::array<int, configGridMax>& initialTops,
                                               const std::array<bool, configGridMax>& expanded);
