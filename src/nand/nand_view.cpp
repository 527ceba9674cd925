// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/nand_view.h"

#include "nand/partitions.h"

// Turns a settings record into the texts, list indexes and flags of the NAND options dialog, and
// flips two of its settings. nand_view leaves the record alone: it starts from NandView's
// defaults, takes the partition table out through nand_part_table and overwrites what the record
// decides. The toggles change the record itself, so a view built earlier is out of date until
// nand_view runs again.
const char* const nandProgPageItems[6] = {"2048(2KB)", "2112(2KB+64)",  "2176(2KB+128)",
                                          "4096(4KB)", "4224(4KB+128)", "4352(4KB+256)"};

NandView nand_view(const wusb_def& w)
{
    NandView v;
    // Just the value 1 counts as partition mode; the two group flags are opposites, so one group
    // is visible at a time.
    const bool partitions = w.nandBadBlockMode == 1;
    v.modeIndex = partitions ? 1 : 0;
    v.partitionGroupVisible = partitions;
    v.blockAreaGroupVisible = !partitions;
    const partition_def table = nand_part_table(w);
    const uint32_t rows = partition_rows(table);
    v.editDeleteEnabled = rows > 0;
    for (uint32_t i = 0; i < rows; ++i)
        v.rows.push_back({std::to_string(i), partitionCell(table.partStart[i]),
                          partitionCell(table.partLast[i]), partitionCell(table.partUsed[i])});

    const uint16_t page = w.nandProgPageSize;
    if (page == 2048) {
        v.progPageIndex = 0;
        v.bbmLocation = "800H";
    } else if (page == 4096) {
        // 3 is the place of the 4096 text in nandProgPageItems; reordering that list means
        // changing these indexes too.
        v.progPageIndex = 3;
        v.bbmLocation = "1000H";
    } else {
        v.progPageText = "error : " + std::to_string(page);
    }
    // After the error branch the index is still -1, and this guard keeps it from reading before
    // the array.
    if (v.progPageIndex >= 0) v.progPageText = nandProgPageItems[v.progPageIndex];

    v.verifyActionIndex = w.nandEccVerifyAction == 0 ? 0 : 1;
    v.readActionIndex = w.nandEccReadAction == 0 ? 0 : 1;
    // For other values, such as 2, the defaults stand: index -1, selector disabled, parameter
    // group visible.
    if (w.nandEccEnable == 1 || w.nandEccEnable == 0) {
        v.eccIndex = w.nandEccEnable;
        v.eccSelectorEnabled = true;
        v.eccActionGroupVisible = w.nandEccEnable == 1;
        v.eccParamGroupVisible = w.nandEccEnable == 0;
    }
    v.eccFrameSize = std::to_string(uint16_t(w.nandEccFrameSize));
    v.eccMaxBits = std::to_string(w.nandEccMaxBits);

    v.spareSize = std::to_string(uint16_t(w.nandSpareSize)) + " Byte";
    const uint32_t block = w.nandBlockSize;
    if (block == 131072) v.blockSize = "131072(128KByte)";
    if (block == 262144) v.blockSize = "262144(256KByte)";

    v.autoSetting = w.nandAutoSetting == 1;
    v.checkBootBlock = w.nandCheckBootBlock == 1;
    v.ignoreBadOnErase = w.nandIgnoreBadOnErase == 1;
    v.markBadOnFail = w.nandMarkBadOnFail == 1;
    v.eraseAreaIndex = w.nandEraseArea == 0 ? 0 : 1;
    v.blockBoxesEnabled = w.nandAutoSetting != 0;
    v.startBlock = std::to_string(uint16_t(w.nandStartBlock));
    v.lastBlock = std::to_string(uint16_t(w.nandLastBlock));
    v.blockCount = std::to_string(uint16_t(w.nandBlockCount));
    v.bootStartBlock = std::to_string(uint16_t(w.nandBootStartBlock));
    v.bootBlockCount = std::to_string(uint16_t(w.nandBootBlockCount));
    return v;
}

void nand_toggle_ecc(wusb_def& w)
{
    // A chip without on-chip ECC (2) has nothing to switch on; the dialog
    // disables its selector then.
    if (w.nandEccEnable != 0 && w.nandEccEnable != 1) return;
    w.nandEccEnable = w.nandEccEnable == 1 ? 0 : 1;
}

void nand_toggle_mode(wusb_def& w)
{
    w.nandBadBlockMode = w.nandBadBlockMode == 0 ? 1 : 0;
}
