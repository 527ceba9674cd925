// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/nand_layout.h"

#include "nand/partitions.h"

namespace emu {

// Turns the areas of a settings record, or the whole chip, into a table from host block to chip
// block plus the range an erase covers. The factories check the areas before they construct,
// because the table is filled without bounds checks. For an area 10 to 20 with 5 used blocks and
// block 11 bad, host blocks 10 to 14 map to chip blocks 10, 12, 13, 14 and 15.
NandLayout::NandLayout(const Chip& chip, const std::vector<Area>& areas) : map_(chip.blockCount(), none)
{
    for (const Area& a : areas) {
        uint32_t next = a.first; // host block taken next
        for (uint32_t b = a.first; b < a.end && next < a.first + a.used; ++b)
            if (chip.blockIsGood(b)) map_[next++] = b;
    }
}

NandLayout NandLayout::wholeChip(const Chip& chip)
{
    const uint32_t blocks = chip.blockCount();
    NandLayout l(chip, {{0, blocks, blocks}});
    l.eraseEnd_ = blocks;
    return l;
}

std::optional<NandLayout> NandLayout::fromRecord(const wusb_def& w, const Chip& chip, const char** why)
{
    auto refuse = [&](const char* reason) {
        *why = reason;
        return std::optional<NandLayout>();
    };
    const uint32_t blocks = chip.blockCount();
    // Cut to 16 unsigned bits and then widened, so the sum of start and count cannot wrap.
    const uint32_t areaFirst = uint16_t(w.nandStartBlock), areaCount = uint16_t(w.nandBlockCount);
    if (areaCount == 0) return refuse("settings record has no NAND programming area");
    if (areaFirst + areaCount > blocks) return refuse("NAND programming area beyond the chip");

    std::vector<Area> areas;
    if (w.nandBadBlockMode == 0) {
        areas.push_back({areaFirst, areaFirst + areaCount, areaCount});
    } else if (w.nandBadBlockMode == 1) {
        // A table from a partition file reaches the record unchecked, so the
        // application checks it before it programs by it.
        const partition_def t = nand_part_table(w);
        const uint32_t count = t.partCount;
        if (count == 0 || count > partitionMaxEntries)
            return refuse("NAND partition table is empty or too long");
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t first = t.partStart[i], end = t.partLast[i], used = t.partUsed[i];
            // The end is exclusive, whatever the field's name suggests: 10 to 20 holds ten blocks.
            // Testing the order first keeps the subtraction from wrapping.
            if (first >= end || end > blocks || used > end - first)
                return refuse("NAND partition does not fit the chip");
            // Ranges that merely touch, such as 0 to 10 and 10 to 20, pass.
            for (const Area& a : areas)
                if (first < a.end && a.first < end) return refuse("NAND partitions overlap");
            areas.push_back({first, end, used});
        }
    } else {
        return refuse("unknown NAND bad block mode");
    }

    NandLayout l(chip, areas);
    // In partitions mode too, the limited erase range comes from the start and count fields, not
    // from the table.
    if (w.nandEraseArea == 0) {
        l.eraseEnd_ = blocks;
    } else {
        l.eraseFirst_ = areaFirst;
        l.eraseEnd_ = areaFirst + areaCount;
    }
    l.eraseBad_ = w.nandIgnoreBadOnErase != 1;
    return l;
}

// The output block is written on success alone.
bool NandLayout::chipBlock(uint32_t hostBlock, uint32_t& block) const
{
    if (hostBlock >= map_.size() || map_[hostBlock] == none) return false;
    block = map_[hostBlock];
    return true;
}

} // namespace emu
