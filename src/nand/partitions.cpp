// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/partitions.h"

#include "common/routines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Applies add, edit, delete and file operations to a copy of the NAND partition table.
// nand_part_table takes the copy out of the settings record, the functions below change it in
// place, and the record sees the result once nand_set_part_table puts it back. Typed entries pass
// through partition_check into partition_entry_check, and partition_table_faults runs that same
// value check over a loaded table. Code that walks existing rows takes its bound from
// partition_rows, not from partCount itself.
void partitions_reset()
{
    nand_sel_num = 0;
}

// Pins the layout at compile time: a 4-byte lead value, then arrays of 8 x 4 = 32 bytes, giving 4,
// 36, 68, 100 and 132. Reordering or resizing a member stops the build.
#define PART_AT(field, off) static_assert(offsetof(partition_def, field) == off, #field)
PART_AT(partStart, 4);
PART_AT(partLast, 36);
PART_AT(partUsed, 68);
PART_AT(partReserved, 100);
PART_AT(partCount, 132);
#undef PART_AT

partition_def nand_part_table(const wusb_def& record)
{
    partition_def t;
    std::memcpy(&t, record.nandPartTable, sizeof t);
    return t;
}

void nand_set_part_table(wusb_def& record, const partition_def& table)
{
    std::memcpy(record.nandPartTable, &table, sizeof table);
}

uint32_t partition_rows(const partition_def& table)
{
    uint32_t n = table.partCount;
    return n > partitionMaxEntries ? partitionMaxEntries : n;
}

namespace {

const NandText startEmptyText{"Start blocks is NULL!", "开始块是空的!"};
const NandText lastEmptyText{"last blocks is NULL!", "最后一块是空的!"};
const NandText usedEmptyText{"used blocks is NULL!", "使用块是空的!"};
const NandText lastNotAboveText{"(Start block) cannot be greater than (last block)!",
                                "(开始块)不能大于(最后-块)!"};
const NandText usedTooManyText{"(Used block) too much space!", "(使用块)选用太多空间!"};
const NandText overlapText{"select blocks is repeated!", "选择的块地址是重复的!"};
const NandText tableFullText{"Partition table is full (8 entries)!", "分区表已满(最多8个分区)!"};
const NandText pastLastBlockText{"the partition ends past the chip's last block!", "分区超出芯片的最后一块!"};

const NandText notSelectedText{"Not select Files!", "没有选择文件!"};
const NandText tooLargeText{"partition >128 byte!", "partition >128 byte!"};
const NandText tableEmptyText{"Not partition Files!", "没有分区表文件!"};
const NandText savedText{"Save partition Files = OK!", "保存分表文件成功!"};
const NandText writeFailedText{"Save partition Files = Fail!", "保存分区表文件失败!"};

void clearEntry(partition_def& t, uint32_t i)
{
    // partReserved is left alone here, as in copyEntry and storeEntry, so a fourth value stays
    // with its row and not with the entry.
    t.partStart[i] = 0;
    t.partLast[i] = 0;
    t.partUsed[i] = 0;
}

void copyEntry(partition_def& t, uint32_t to, uint32_t from)
{
    t.partStart[to] = t.partStart[from];
    t.partLast[to] = t.partLast[from];
    t.partUsed[to] = t.partUsed[from];
}

void storeEntry(partition_def& t, uint32_t i, const PartitionInput& in)
{
    t.partStart[i] = partitionValue(in.start, in.hex);
    t.partLast[i] = partitionValue(in.last, in.hex);
    t.partUsed[i] = partitionValue(in.used, in.hex);
}

} // namespace

// A null result does not prove success: noSelection has no text either, so callers must compare
// the check itself with ok.
const NandText* partitionCheckText(PartitionCheck check)
{
    switch (check) {
    case PartitionCheck::ok:
        return nullptr;
    case PartitionCheck::startEmpty:
        return &startEmptyText;
    case PartitionCheck::lastEmpty:
        return &lastEmptyText;
    case PartitionCheck::usedEmpty:
        return &usedEmptyText;
    case PartitionCheck::lastNotAboveStart:
        return &lastNotAboveText;
    case PartitionCheck::usedTooMany:
        return &usedTooManyText;
    case PartitionCheck::overlap:
        return &overlapText;
    case PartitionCheck::tableFull:
        return &tableFullText;
    case PartitionCheck::noSelection:
        return nullptr; // Nand_Edit just closes
    case PartitionCheck::pastLastBlock:
        return &pastLastBlockText;
    }
    return nullptr;
}

uint32_t partitionValue(const std::string& box, bool hex)
{
    return hex ? hexToInt(box) : sysDecToInt(box);
}

PartitionCheck partition_check(const partition_def& table, const PartitionInput& in, int skipIndex)
{
    if (in.start.empty()) return PartitionCheck::startEmpty;
    if (in.last.empty()) return PartitionCheck::lastEmpty;
    if (in.used.empty()) return PartitionCheck::usedEmpty;
    return partition_entry_check(table, partitionValue(in.start, in.hex), partitionValue(in.last, in.hex),
                                 partitionValue(in.used, in.hex), skipIndex);
}

PartitionCheck partition_entry_check(const partition_def& table, uint32_t s, uint32_t l, uint32_t u,
                                     int skipIndex, uint32_t onlyBefore)
{
    if (l <= s) return PartitionCheck::lastNotAboveStart;
    // Must follow the test above: with l > s the unsigned difference cannot wrap. For 10 to 20, up
    // to 10 used blocks pass and 11 are refused.
    if (u > l - s) return PartitionCheck::usedTooMany;
    // [s, l) and [start, last) share a block exactly when each begins before
    // the other ends. An empty range of a loaded table shares none.
    const uint32_t rows = std::min(partition_rows(table), onlyBefore);
    for (uint32_t k = 0; k < rows; ++k) {
        if (int(k) == skipIndex) continue;
        // A new 15 to 25 clashes with a stored 10 to 20, since 15 < 20 and 10 < 25; a new 20 to 30
        // does not, since 20 < 20 fails. The last condition matters for a stored 50 to 50, which a
        // new 0 to 100 would otherwise hit.
        if (s < uint32_t(table.partLast[k]) && uint32_t(table.partStart[k]) < l &&
            table.partStart[k] < table.partLast[k])
            return PartitionCheck::overlap;
    }
    return PartitionCheck::ok;
}

std::vector<PartitionFault> partition_table_faults(const partition_def& table, uint32_t blockCount)
{
    std::vector<PartitionFault> faults;
    const uint32_t rows = partition_rows(table);
    for (uint32_t k = 0; k < rows; ++k) {
        const uint32_t s = table.partStart[k], l = table.partLast[k], u = table.partUsed[k];
        // Passing k as onlyBefore compares the entry with earlier rows, so an overlapping pair
        // gives one fault instead of two.
        PartitionCheck c = partition_entry_check(table, s, l, u, int(k), k);
        // The last block is exclusive, so with 1024 blocks an entry ending at 1024 fits and 1025
        // is a fault. An entry already at fault keeps its first reason.
        if (c == PartitionCheck::ok && blockCount != 0 && l > blockCount) c = PartitionCheck::pastLastBlock;
        if (c != PartitionCheck::ok) faults.push_back({k, c});
    }
    return faults;
}

bool partition_table_full(const partition_def& table)
{
    return partition_rows(table) >= partitionMaxEntries;
}

PartitionCheck partition_add(partition_def& table, const PartitionInput& in)
{
    // Comes first because the new row index equals the row count: with eight rows, storeEntry
    // would write past the arrays.
    if (partition_table_full(table)) return PartitionCheck::tableFull;
    PartitionCheck c = partition_check(table, in, -1);
    if (c != PartitionCheck::ok) return c;
    const uint32_t i = partition_rows(table);
    storeEntry(table, i, in);
    table.partCount = i + 1;
    // The new entry begins in the last row and moves forward one place at most: starts 10, 20, 30
    // plus 5 become 10, 20, 5, 30. The overlap test does not rely on row order.
    partition_order_pass(table);
    return PartitionCheck::ok;
}

bool partition_selection_valid(const partition_def& table, uint8_t selNum)
{
    return selNum != 0 && selNum <= partition_rows(table);
}

PartitionCheck partition_edit(partition_def& table, uint8_t selNum, const PartitionInput& in)
{
    if (!partition_selection_valid(table, selNum)) return PartitionCheck::noSelection;
    const int i = selNum - 1;
    PartitionCheck c = partition_check(table, in, i);
    if (c != PartitionCheck::ok) return c;
    storeEntry(table, uint32_t(i), in);
    // The edited entry may change rows here, so afterwards selNum can refer to a different one.
    partition_order_pass(table);
    return PartitionCheck::ok;
}

void partition_order_pass(partition_def& table)
{
    const uint32_t rows = partition_rows(table);
    if (rows < 2) return;
    // A swapped entry is compared again at the next i, so a large start travels on: 30, 10, 20
    // becomes 10, 30, 20 and then 10, 20, 30. Equal starts stay put.
    for (uint32_t i = 0; i + 1 < rows; ++i) {
        if (table.partStart[i] <= table.partStart[i + 1]) continue;
        std::swap(table.partStart[i], table.partStart[i + 1]);
        std::swap(table.partLast[i], table.partLast[i + 1]);
        std::swap(table.partUsed[i], table.partUsed[i + 1]);
    }
}

void partition_delete(partition_def& table, uint8_t selNum)
{
    const uint32_t rows = partition_rows(table);
    if (rows == 0) return;
    if (rows == 1) {
        clearEntry(table, 0);
        table.partCount = 0;
        return;
    }
    if (partition_selection_valid(table, selNum)) {
        // Counting rows from 0, four rows and selNum 2 copy row 2 to 1, then row 3 to 2. The
        // ascending order reads each row before it is overwritten.
        for (uint32_t i = selNum - 1u; i + 1 < rows; ++i)
            copyEntry(table, i, i + 1);
        clearEntry(table, rows - 1);
    }
    // Built from the limited row count, so a stored count of 12 becomes 7.
    table.partCount = rows - 1;
}

std::string partitionCell(uint32_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u(0x%04X)", value, value);
    return buf;
}

// ---- partition file --------------------------------------------------------

const NandText* partitionFileText(PartitionFileResult result)
{
    switch (result) {
    case PartitionFileResult::ok:
        return &savedText;
    case PartitionFileResult::notSelected:
        return &notSelectedText;
    case PartitionFileResult::tooLarge:
        return &tooLargeText;
    case PartitionFileResult::writeFailed:
        return &writeFailedText;
    case PartitionFileResult::tableEmpty:
        return &tableEmptyText;
    }
    return nullptr;
}

PartitionFileResult partition_file_read(const std::string& path, partition_def& table)
{
    // The size decides first: a file too large is refused unread.
    struct stat st {};
    // Refusing sizes of zero or less here also keeps the unsigned cast below from turning a
    // negative size into a huge one.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return PartitionFileResult::notSelected;
    if (uint64_t(st.st_size) > partitionFileMaxBytes) {
        table.partCount = 0;
        return PartitionFileResult::tooLarge;
    }
    uint8_t image[partitionFileMaxBytes];
    uint32_t size = LoadFile(path.c_str(), image, sizeof image);
    if (size == 0) return PartitionFileResult::notSelected;
    // Cleared after the load has worked, so a failed load keeps the old table. A 40-byte file then
    // gives 2 entries and 8 ignored bytes; a 10-byte file gives an empty table and still returns
    // ok.
    table.partCount = 0;
    for (uint32_t i = 0; i < size / partitionEntryBytes; ++i) {
        const uint8_t* e = image + i * partitionEntryBytes;
        table.partStart[i] = get_le32(e);
        table.partLast[i] = get_le32(e + 4);
        table.partUsed[i] = get_le32(e + 8);
        table.partReserved[i] = get_le32(e + 12);
        table.partCount = i + 1;
    }
    return PartitionFileResult::ok;
}

std::string partition_file_image(const partition_def& table)
{
    const uint32_t rows = partition_rows(table);
    std::string image(rows * partitionEntryBytes, '\0');
    for (uint32_t i = 0; i < rows; ++i) {
        auto* e = reinterpret_cast<uint8_t*>(image.data()) + i * partitionEntryBytes;
        put_le32(e, table.partStart[i]);
        put_le32(e + 4, table.partLast[i]);
        put_le32(e + 8, table.partUsed[i]);
        // The fourth value read from a file is not carried over: whatever partReserved holds, the
        // saved entry gets this constant.
        put_le32(e + 12, partitionSavedReserved);
    }
    return image;
}

PartitionFileResult partition_file_write(const std::string& path, const partition_def& table)
{
    if (partition_rows(table) == 0) return PartitionFileResult::tableEmpty;
    if (path.empty()) return PartitionFileResult::notSelected;
    const std::string image = partition_file_image(table);
    return SaveFile(path.c_str(), image.data(), image.size()) == 0 ? PartitionFileResult::ok
                                                                   : PartitionFileResult::writeFailed;
}

std::string partitionFileName(const std::string& chosen)
{
    // Only the file's own name counts: a dot in a folder name is no extension.
    const size_t slash = chosen.find_last_of('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    const size_t n = name.size();
    // The length tests keep n - 4 and n - 5 from wrapping on short names. The dot of a.bin is at 5
    // - 4 = 1 and that of a.json at 6 - 5 = 1; part.v2 matches neither and becomes part.v2.bin.
    const bool hasExtension = (n >= 4 && name[n - 4] == '.') || (n >= 5 && name[n - 5] == '.');
    // An empty choice comes back as .bin, so callers must catch a cancelled file dialog before
    // this call.
    return hasExtension ? chosen : chosen + ".bin";
}
