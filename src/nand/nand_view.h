// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the NAND options dialog shows for a settings record: the field texts,
// which groups are visible and which selectors are usable, and the two
// settings the dialog lets the user switch. The dialog only displays this.
#include "common/wusb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NandGridRow {
    std::string no, start, last, used;
};

struct NandView {
    // Mode: 0 "Skip IB", 1 "Multiple Partitions (With Skip IB)".
    int modeIndex = 0;
    bool partitionGroupVisible = false;
    bool blockAreaGroupVisible = true;
    bool editDeleteEnabled = false;
    std::vector<NandGridRow> rows; // partCount rows, at most eight

    // Programming page size: index into the page-size list, or -1 with the
    // text to show instead ("error : " and the value).
    int progPageIndex = -1;
    std::string progPageText;
    std::string bbmLocation; // "800H" / "1000H"; empty for other page sizes
    std::string bbmByte = "00H";

    // On-chip ECC: 1 "Enable", 0 "Disable", -1 "<None>" (no ECC on the chip).
    int eccIndex = -1;
    bool eccSelectorEnabled = false;
    bool eccActionGroupVisible = false; // groupBox7, ECC on
    bool eccParamGroupVisible = true;   // groupBox3, ECC off or absent
    int verifyActionIndex = 0;          // 0 ignore and continue, 1 abort
    int readActionIndex = 0;
    std::string eccFrameSize, eccMaxBits;

    std::string spareSize;
    std::optional<std::string> blockSize; // unset: left as it was

    bool autoSetting = false, checkBootBlock = false, ignoreBadOnErase = false, markBadOnFail = false;
    int eraseAreaIndex = 0; // 0 all blocks, 1 start block to last block
    bool blockBoxesEnabled = false;
    std::string startBlock, lastBlock, blockCount, bootStartBlock, bootBlockCount;
};

NandView nand_view(const wusb_def& record);

// The page sizes of the "Programming Page Size" list, in order.
extern const char* const nandProgPageItems[6];

// The dialog's two switches: on-chip ECC on when it was off (and off when it
// was on); the bad-block mode between 0 and 1.
void nand_toggle_ecc(wusb_def& record);
void nand_toggle_mode(wusb_def& record);
