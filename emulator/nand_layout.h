// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the SPI NAND application puts the host's blocks, as the NAND fields
// of the settings record say: in the "skip invalid blocks" mode the
// programming area (start block and number of blocks), in the partitions
// mode every partition of the table. Inside an area the host's blocks go to
// the area's good blocks in order, so a factory bad block moves the rest of
// the area's data one block on; a partition takes only its used blocks. Also
// the erase and blank-check area and whether erase passes over bad blocks.
#include "common/wusb.h"
#include "emulator/chip.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace emu {

class NandLayout {
  public:
    // The layout of a record for the chip; nullopt with the reason in why
    // when the record's area or partition table does not fit the chip.
    static std::optional<NandLayout> fromRecord(const wusb_def& w, const Chip& chip, const char** why);
    // Every block of the chip one area, bad blocks skipped, all erased: what
    // the programmer does without a record of its own.
    static NandLayout wholeChip(const Chip& chip);

    // The chip block that host block n (host address / block size) is
    // programmed into and read from; false when it has none: outside every
    // area, past a partition's used blocks, or past the area's good blocks.
    bool chipBlock(uint32_t hostBlock, uint32_t& block) const;
    // Blocks erase and blank check cover: [eraseFirst, eraseEnd).
    uint32_t eraseFirst() const { return eraseFirst_; }
    uint32_t eraseEnd() const { return eraseEnd_; }
    // False when an erase leaves invalid blocks alone; true when it sends
    // them the erase too (which a factory bad block refuses).
    bool eraseBadBlocks() const { return eraseBad_; }

  private:
    struct Area {
        uint32_t first, end, used;
    };
    NandLayout(const Chip& chip, const std::vector<Area>& areas);

    static constexpr uint32_t none = 0xFFFFFFFFu;
    std::vector<uint32_t> map_; // host block -> chip block or none
    uint32_t eraseFirst_ = 0, eraseEnd_ = 0;
    bool eraseBad_ = false;
};

} // namespace emu
