// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The NAND partition table inside the settings record and the rules of the
// dialogs that change it: the checks of a new or edited entry, the one
// ordering pass after a change, deleting an entry, and the partition file
// (flat 16-byte entries, no header) that saves and restores a table.
#include "common/le.h"
#include "common/wusb.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t partitionMaxEntries = 8;
constexpr size_t partitionEntryBytes = 16;
constexpr size_t partitionFileMaxBytes = partitionMaxEntries * partitionEntryBytes; // 128
// What the programmer receives as the fourth value of every saved entry.
constexpr uint32_t partitionSavedReserved = 0xFFFFFFFFu;

// Laid out as the programmer reads it at offset 444 of the settings record.
// An entry's blocks are partStart .. partLast - 1.
struct partition_def {
    le32 unused0;
    le32 partStart[partitionMaxEntries];
    le32 partLast[partitionMaxEntries];
    le32 partUsed[partitionMaxEntries];
    le32 partReserved[partitionMaxEntries]; // from a partition file; shown nowhere
    le32 partCount;
};
static_assert(sizeof(partition_def) == sizeof(wusb_def::nandPartTable));

// The table as it stands in a record, and back.
partition_def nand_part_table(const wusb_def& record);
void nand_set_part_table(wusb_def& record, const partition_def& table);

// partCount as a number of usable rows: never more than the table holds,
// whatever a record brought in.
uint32_t partition_rows(const partition_def& table);

// Selected grid row + 1; 0 when no entry is selected.
#define nand_sel_num SESSION_VALUE(nand_sel_num_)

// A message of the NAND dialogs in both languages (UTF-8).
struct NandText {
    const char* en;
    const char* cn;
    const char* text(int languageFlag) const { return languageFlag == 1 ? cn : en; }
};

// ---- entries of Nand_Add / Nand_Edit ---------------------------------------
struct PartitionInput {
    std::string start, last, used; // the three boxes as typed
    bool hex = false;              // "HEX" chosen, else "DEC"
};

enum class PartitionCheck : uint8_t {
    ok,
    startEmpty,
    lastEmpty,
    usedEmpty,
    lastNotAboveStart,
    usedTooMany,
    overlap,
    tableFull,
    noSelection,
    pastLastBlock, // a loaded table: the entry ends past the chip's last block
};
// The message the dialog shows for a refusal; nullptr for ok.
const NandText* partitionCheckText(PartitionCheck check);

// A box's value: decimal as sysDecToInt reads it, hexadecimal as hexToInt.
uint32_t partitionValue(const std::string& box, bool hex);

// The checks of OK, in their order: empty boxes, last above start, used
// blocks within the range, and no block shared with another entry (half-open
// ranges; skipIndex is the entry being edited, -1 for a new one).
PartitionCheck partition_check(const partition_def& table, const PartitionInput& in, int skipIndex);

// The value checks of one entry [s, l) with u used blocks, in the order of
// partition_check: last above start, used within the range, no block shared
// with another entry (skipIndex left out, and only entries before onlyBefore).
PartitionCheck partition_entry_check(const partition_def& table, uint32_t s, uint32_t l, uint32_t u,
                                     int skipIndex, uint32_t onlyBefore = partitionMaxEntries);

// A table loaded from a file, checked entry by entry with the dialogs'
// rules (an overlap is told at the later of the two entries) and against
// the chip's blockCount blocks (0: not checked). Empty when it holds.
struct PartitionFault {
    uint32_t entry;
    PartitionCheck check;
};
std::vector<PartitionFault> partition_table_faults(const partition_def& table, uint32_t blockCount);

// Nand_Add's OK: checks, appends as entry partCount and runs the ordering
// pass. A full table is refused and nothing is written past the last entry.
PartitionCheck partition_add(partition_def& table, const PartitionInput& in);
bool partition_table_full(const partition_def& table);
// Nand_Edit's OK for the entry selNum - 1: checks, overwrites, orders.
PartitionCheck partition_edit(partition_def& table, uint8_t selNum, const PartitionInput& in);
// Whether Nand_Edit has an entry to show (it closes at once otherwise).
bool partition_selection_valid(const partition_def& table, uint8_t selNum);

// One pass over the table that exchanges neighbours whose starts are out of
// order (start, last and used move; the fourth values stay). One pass only:
// the largest start reaches the end, any other entry moves at most one place.
void partition_order_pass(partition_def& table);

// Delete: the only entry whatever the selection; the selected entry with the
// later ones moving up; with no (or no longer valid) selection the count
// drops by one and the dropped entry's values stay in place.
void partition_delete(partition_def& table, uint8_t selNum);

// A grid cell: the decimal value, then "(0x", at least four upper-case
// hexadecimal digits and ")": '100(0x0064)'.
std::string partitionCell(uint32_t value);

// ---- partition file --------------------------------------------------------
enum class PartitionFileResult : uint8_t { ok, notSelected, tooLarge, writeFailed, tableEmpty };
const NandText* partitionFileText(PartitionFileResult result);

// Reads a partition file into the table. An empty or unreadable file changes
// nothing (notSelected); one past 128 bytes empties the table (tooLarge);
// otherwise every whole 16-byte entry is taken as it is and a remainder is
// ignored. The loaded values are not checked.
PartitionFileResult partition_file_read(const std::string& path, partition_def& table);
// The file image of the table's entries: start, last, used, FF FF FF FF.
std::string partition_file_image(const partition_def& table);
// Writes the image through the replace-by-rename save: an empty table is
// refused (tableEmpty), a failed write leaves any old file (writeFailed).
PartitionFileResult partition_file_write(const std::string& path, const partition_def& table);
// ".bin" appended unless the file name already ends in a three- or
// four-character extension.
std::string partitionFileName(const std::string& chosen);

// Back to program start: no selection.
void partitions_reset();
