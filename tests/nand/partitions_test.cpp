// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/nand_view.h"
#include "nand/partitions.h"

#include "common/wusb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the partition table in a form the tests can compare. The blocks run from start up to,
// but not including, last, and used may be at most last - start.
struct Entry {
    uint32_t start, last, used;
    // Lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const Entry&) const = default;
};

// Writes the rows straight into the record without the checks of partition_add, so a test can
// start from unordered rows. The arrays hold eight rows, and more must not be passed. The fourth
// values stay 0.
partition_def tableOf(const std::vector<Entry>& entries)
{
    partition_def t{};
    for (size_t i = 0; i < entries.size(); ++i) {
        t.partStart[i] = entries[i].start;
        t.partLast[i] = entries[i].last;
        t.partUsed[i] = entries[i].used;
    }
    t.partCount = uint32_t(entries.size());
    return t;
}

// Goes by partition_rows and not by partCount, because a damaged count may be larger than the
// arrays.
std::vector<Entry> entriesOf(const partition_def& t)
{
    std::vector<Entry> out;
    for (uint32_t i = 0; i < partition_rows(t); ++i)
        out.push_back({t.partStart[i], t.partLast[i], t.partUsed[i]});
    return out;
}

// The three numbers as typed text, with the flag for the hexadecimal base off.
PartitionInput dec(uint32_t s, uint32_t l, uint32_t u)
{
    return {std::to_string(s), std::to_string(l), std::to_string(u), false};
}

// The bytes of a partition file: each word is stored low byte first, so 100 becomes 64 00 00 00 in
// hex.
std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t(w >> (8 * k)));
    return b;
}

// Gives each test its own folder under /tmp, so that files can be counted and access taken away
// without touching anything else.
class PartitionFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/torva32-partitions-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        ::chmod(dir_.c_str(), 0700);
        // Deleting entries needs write access to the folder, which the saving test takes away.
        // That is why the mode is restored first.
        fs::remove_all(dir_);
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string p = dir_ + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the bytes are
        // written out before the path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    // A file that cannot be opened reads as an empty vector, which then fails the comparison in
    // the test.
    std::vector<uint8_t> read(const std::string& p) const
    {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::string dir_;
};

} // namespace

TEST(PartitionRecord, SitsAtOffset444OfTheSettingsRecord)
{
    wusb_def w{};
    partition_def t = tableOf({{1, 2, 1}});
    // The last fourth value is marked to pin the end of its array, directly in front of the count.
    t.partReserved[7] = 0xA1B2C3D4;
    nand_set_part_table(w, t);
    // Reads the record as raw bytes, since the offsets themselves are under test. Each array is
    // eight 32-bit values, 32 bytes: 448, 480, 512 and 544, then the count at 576. Item 7 of the
    // last array is at 544 + 28 = 572.
    const auto* raw = reinterpret_cast<const uint8_t*>(&w);
    EXPECT_EQ(get_le32(raw + 448), 1u);               // partStart[0]
    EXPECT_EQ(get_le32(raw + 480), 2u);               // partLast[0]
    EXPECT_EQ(get_le32(raw + 512), 1u);               // partUsed[0]
    EXPECT_EQ(get_le32(raw + 544 + 28), 0xA1B2C3D4u); // partReserved[7]
    EXPECT_EQ(get_le32(raw + 576), 1u);               // partCount
    EXPECT_EQ(get_le32(raw + 580), 0u);               // the boot area behind it is untouched
}

TEST(PartitionChecks, RefusalsComeInTheirOrder)
{
    // One row covering blocks 0 to 149, which the cases below run into or just miss.
    const partition_def table = tableOf({{0, 150, 10}});
    struct Case {
        PartitionInput in;
        PartitionCheck want;
        // The expected English text, or null where the result code alone is checked.
        const char* message;
    } cases[] = {
        {{"", "", "", false}, PartitionCheck::startEmpty, "Start blocks is NULL!"},
        {{"1", "", "", false}, PartitionCheck::lastEmpty, "last blocks is NULL!"},
        {{"1", "2", "", false}, PartitionCheck::usedEmpty, "used blocks is NULL!"},
        {dec(200, 200, 0), PartitionCheck::lastNotAboveStart,
         "(Start block) cannot be greater than (last block)!"},
        {dec(300, 200, 0), PartitionCheck::lastNotAboveStart, nullptr},
        // Too many used blocks is told before the overlap.
        {dec(100, 200, 101), PartitionCheck::usedTooMany, "(Used block) too much space!"},
        {dec(100, 200, 50), PartitionCheck::overlap, "select blocks is repeated!"},
        {dec(0, 1, 1), PartitionCheck::overlap, nullptr},
        {dec(149, 151, 0), PartitionCheck::overlap, nullptr},
        // Half-open ranges: block 150 is not in [0, 150).
        {dec(150, 200, 50), PartitionCheck::ok, nullptr},
        // used = last - start is accepted, one more refused.
        {dec(150, 200, 51), PartitionCheck::usedTooMany, nullptr},
        // A text that is not a canonical decimal reads as 0.
        {{"010", "5", "1", false}, PartitionCheck::overlap, nullptr},
    };
    for (const Case& c : cases) {
        // With -1 the existing row takes part in the overlap test. Editing differs, since a row
        // may overlap its own old range.
        PartitionCheck got = partition_check(table, c.in, -1);
        EXPECT_EQ(got, c.want) << c.in.start << "," << c.in.last << "," << c.in.used;
        if (c.message) {
            ASSERT_NE(partitionCheckText(got), nullptr);
            EXPECT_STREQ(partitionCheckText(got)->text(0), c.message);
        }
    }
    // Index 0 of a message is the English wording, index 1 the Chinese one.
    EXPECT_STREQ(partitionCheckText(PartitionCheck::overlap)->text(1), "选择的块地址是重复的!");
}

TEST(PartitionChecks, HexBaseReadsOnlyUpperCaseDigits)
{
    EXPECT_EQ(partitionValue("64", true), 0x64u);
    EXPECT_EQ(partitionValue("C8", true), 0xC8u);
    EXPECT_EQ(partitionValue("a", true), 0u); // Nand_Edit does not upper-case
    // A character that is no digit counts as 0 but keeps its place: 1 * 16 + 0 = 0x10.
    EXPECT_EQ(partitionValue("1a", true), 0x10u);
    EXPECT_EQ(partitionValue("64", false), 64u);
    // In HEX, "a" for the start is block 0 and overlaps (0, 150).
    const partition_def table = tableOf({{0, 150, 10}, {200, 300, 1}});
    // Each edit works on a fresh copy, so the first result cannot influence the second.
    partition_def edited = table;
    // Selections count from 1, so 2 is the row {200, 300}. It would become 0 to 0xC8 = 200 and run
    // into the first row.
    EXPECT_EQ(partition_edit(edited, 2, {"a", "C8", "1", true}), PartitionCheck::overlap);
    edited = table;
    // Now the first row itself becomes 0 to 0x96 = 150. Its old range is the same, yet this is no
    // overlap because the edited row is left out of the comparison.
    EXPECT_EQ(partition_edit(edited, 1, {"a", "96", "1", true}), PartitionCheck::ok);
    EXPECT_EQ(entriesOf(edited), (std::vector<Entry>{{0, 150, 1}, {200, 300, 1}}));
}

TEST(PartitionTable, AddAppendsAndRunsOneOrderingPass)
{
    struct Case {
        std::vector<Entry> before;
        Entry added;
        std::vector<Entry> after;
    } cases[] = {
        {{}, {5, 9, 4}, {{5, 9, 4}}},
        {{{0, 150, 10}}, {150, 200, 50}, {{0, 150, 10}, {150, 200, 50}}},
        // One pass moves the new entry one place only.
        {{{30, 40, 1}, {50, 60, 1}}, {10, 20, 10}, {{30, 40, 1}, {10, 20, 10}, {50, 60, 1}}},
        {{{30, 40, 1}}, {10, 20, 10}, {{10, 20, 10}, {30, 40, 1}}},
    };
    for (const Case& c : cases) {
        partition_def t = tableOf(c.before);
        // A mark in the first fourth value. Rows may change places around it, but the mark must
        // not travel with them.
        t.partReserved[0] = 7;
        ASSERT_EQ(partition_add(t, dec(c.added.start, c.added.last, c.added.used)), PartitionCheck::ok);
        EXPECT_EQ(entriesOf(t), c.after);
        EXPECT_EQ(uint32_t(t.partReserved[0]), 7u) << "fourth values stay in place";
    }
}

TEST(PartitionTable, OrderingPassWorksOnTheValuesAsTheyStand)
{
    // Neighbours are compared from the front: 50 and 40 change places, then 50, now in the middle,
    // is compared with 10 and moves again. Comparing with the values from before the pass would
    // lose or double a row.
    partition_def t = tableOf({{50, 60, 3}, {40, 45, 2}, {10, 20, 1}});
    partition_order_pass(t);
    // 50 travels to the end; nothing is lost or doubled.
    EXPECT_EQ(entriesOf(t), (std::vector<Entry>{{40, 45, 2}, {10, 20, 1}, {50, 60, 3}}));
}

TEST(PartitionTable, ANinthEntryIsRefusedAndNothingIsWrittenPastTheEighth)
{
    partition_def t{};
    // The ranges 0-5, 10-15 up to 70-75 leave gaps, so none of the eight is refused for an
    // overlap.
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_EQ(partition_add(t, dec(i * 10, i * 10 + 5, 1)), PartitionCheck::ok);
    EXPECT_TRUE(partition_table_full(t));
    partition_def before = t;
    // This range is valid and free, so the refusal can come only from the full table.
    EXPECT_EQ(partition_add(t, dec(100, 110, 1)), PartitionCheck::tableFull);
    // The whole record is compared, including the count and the fourth values, not just the
    // visible rows.
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0);
    ASSERT_NE(partitionCheckText(PartitionCheck::tableFull), nullptr);
    // A record whose count says more than eight is read as eight rows.
    t.partCount = 200;
    // The limit protects the readers of the table: following a count of 200 would run far past the
    // eight slots.
    EXPECT_EQ(partition_rows(t), 8u);
    EXPECT_EQ(partition_add(t, dec(100, 110, 1)), PartitionCheck::tableFull);
}

TEST(PartitionTable, EditNeedsAValidSelection)
{
    partition_def t = tableOf({{0, 10, 1}});
    // Selections count from 1. 0 means no row, and 2 lies behind the single row of this table.
    EXPECT_FALSE(partition_selection_valid(t, 0));
    EXPECT_FALSE(partition_selection_valid(t, 2));
    // The new values are valid on their own, so the missing selection is what stops the edit, and
    // the table stays as it was.
    EXPECT_EQ(partition_edit(t, 0, dec(20, 30, 1)), PartitionCheck::noSelection);
    EXPECT_EQ(partition_edit(t, 2, dec(20, 30, 1)), PartitionCheck::noSelection);
    EXPECT_EQ(entriesOf(t), (std::vector<Entry>{{0, 10, 1}}));
}

TEST(PartitionTable, DeleteHasThreeCases)
{
    struct Case {
        std::vector<Entry> before;
        // The selected row, counted from 1, with 0 for none.
        uint8_t sel;
        std::vector<Entry> after;
        Entry left; // the slot behind the table afterwards
    } cases[] = {
        // The only entry goes whatever the selection.
        {{{5, 9, 1}}, 0, {}, {0, 0, 0}},
        {{{5, 9, 1}}, 1, {}, {0, 0, 0}},
        // The first of three: the others move up, the last slot is cleared.
        {{{1, 2, 1}, {3, 4, 1}, {5, 6, 1}}, 1, {{3, 4, 1}, {5, 6, 1}}, {0, 0, 0}},
        {{{1, 2, 1}, {3, 4, 1}, {5, 6, 1}}, 2, {{1, 2, 1}, {5, 6, 1}}, {0, 0, 0}},
        {{{1, 2, 1}, {3, 4, 1}, {5, 6, 1}}, 3, {{1, 2, 1}, {3, 4, 1}}, {0, 0, 0}},
        // No selection: the count drops, the values stay where they were.
        {{{1, 2, 1}, {3, 4, 1}, {5, 6, 1}}, 0, {{1, 2, 1}, {3, 4, 1}}, {5, 6, 1}},
        // A selection past the table (left from before a delete) counts as none.
        {{{1, 2, 1}, {3, 4, 1}}, 3, {{1, 2, 1}}, {3, 4, 1}},
    };
    for (const Case& c : cases) {
        partition_def t = tableOf(c.before);
        partition_delete(t, c.sel);
        EXPECT_EQ(entriesOf(t), c.after) << "sel " << int(c.sel);
        const uint32_t n = uint32_t(c.after.size());
        // Read straight from the arrays, because entriesOf stops at the count and would hide what
        // is left in the slot behind it.
        EXPECT_EQ((Entry{t.partStart[n], t.partLast[n], t.partUsed[n]}), c.left) << "sel " << int(c.sel);
    }
    partition_def empty{};
    // The count is unsigned, so lowering it from 0 would wrap to 4294967295. An empty table must
    // therefore be left alone.
    partition_delete(empty, 0);
    EXPECT_EQ(uint32_t(empty.partCount), 0u);
}

TEST(PartitionTable, CellsShowDecimalAndFourHexDigits)
{
    EXPECT_EQ(partitionCell(100), "100(0x0064)");
    EXPECT_EQ(partitionCell(0), "0(0x0000)");
    EXPECT_EQ(partitionCell(200), "200(0x00C8)");
    // Four hex digits are a minimum width, not a limit: a larger value is shown in full.
    EXPECT_EQ(partitionCell(0xFFFFFFFF), "4294967295(0xFFFFFFFF)");
}

TEST_F(PartitionFiles, PartitionFileLoadsShowsAndSavesBack)
{
    // Two entries of 16 bytes: start, last, used and a fourth value. The fourth values are marked
    // to show where loading puts them and what saving does with them.
    const std::string p = file("two.bin", bytesOf({0, 100, 50, 0x11111111, 100, 200, 100, 0x22222222}));
    wusb_def w{};
    // Mode 1 is the setting in which the view shows the partition group instead of the block area.
    w.nandBadBlockMode = 1;
    partition_def t = nand_part_table(w);
    ASSERT_EQ(partition_file_read(p, t), PartitionFileResult::ok);
    EXPECT_EQ(uint32_t(t.partReserved[1]), 0x22222222u);
    nand_set_part_table(w, t);
    NandView v = nand_view(w);
    ASSERT_EQ(v.rows.size(), 2u);
    // The displayed row number starts at 0, while the selection used for editing and deleting
    // starts at 1.
    EXPECT_EQ(v.rows[0].no, "0");
    // The three cells are joined, so one comparison covers the row.
    EXPECT_EQ(v.rows[0].start + v.rows[0].last + v.rows[0].used, "0(0x0000)100(0x0064)50(0x0032)");
    EXPECT_EQ(v.rows[1].start + v.rows[1].last + v.rows[1].used, "100(0x0064)200(0x00C8)100(0x0064)");

    const std::string out = dir_ + "/saved.bin";
    ASSERT_EQ(partition_file_write(out, t), PartitionFileResult::ok);
    // Saving writes 0xFFFFFFFF as the fourth value of an entry and drops the loaded one. A file
    // that is loaded and saved again can therefore differ in those bytes.
    EXPECT_EQ(read(out), bytesOf({0, 100, 50, 0xFFFFFFFF, 100, 200, 100, 0xFFFFFFFF}));
    EXPECT_STREQ(partitionFileText(PartitionFileResult::ok)->text(0), "Save partition Files = OK!");
}

TEST_F(PartitionFiles, PartitionFileSizes)
{
    std::vector<uint8_t> forty = bytesOf({1, 2, 1, 0, 3, 4, 1, 0});
    // Two whole entries are 32 bytes. The filler makes 40, which leaves half an entry at the end.
    forty.resize(40, 0xEE);
    std::vector<uint8_t> full;
    for (uint32_t i = 0; i < 8; ++i) {
        auto e = bytesOf({i, i + 1, 1, 0});
        full.insert(full.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> over = full;
    // Eight entries fill the limit of 128 bytes exactly, and this byte makes 129.
    over.push_back(0);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        PartitionFileResult want;
        uint32_t count;
    } cases[] = {
        {"forty.bin", forty, PartitionFileResult::ok, 2}, // the 8-byte remainder is ignored
        {"full.bin", full, PartitionFileResult::ok, 8},
        {"over.bin", over, PartitionFileResult::tooLarge, 0}, // the table is emptied
        {"short.bin", {1, 2, 3}, PartitionFileResult::ok, 0},
        {"empty.bin", {}, PartitionFileResult::notSelected, 3}, // nothing changes
    };
    for (const Case& c : cases) {
        // Starting with three rows tells the outcomes apart: a count of 3 means untouched, 0 means
        // emptied, and other counts come from the file.
        partition_def t = tableOf({{7, 8, 1}, {9, 10, 1}, {11, 12, 1}});
        EXPECT_EQ(partition_file_read(file(c.name, c.bytes), t), c.want) << c.name;
        EXPECT_EQ(uint32_t(t.partCount), c.count) << c.name;
    }
    partition_def t = tableOf({{7, 8, 1}});
    // A missing file and a folder are treated like an empty file: nothing is selected and the
    // table keeps its row.
    EXPECT_EQ(partition_file_read(dir_ + "/missing.bin", t), PartitionFileResult::notSelected);
    EXPECT_EQ(partition_file_read(dir_, t), PartitionFileResult::notSelected); // a folder
    EXPECT_EQ(uint32_t(t.partCount), 1u);
    EXPECT_STREQ(partitionFileText(PartitionFileResult::tooLarge)->text(1), "partition >128 byte!");
}

TEST_F(PartitionFiles, SavingRefusesAnEmptyTableAndSaysWhenItCannotWrite)
{
    const std::string keep = file("keep.bin", {1, 2, 3});
    // Refused for the missing rows and not for the path, since keep.bin exists and could be
    // written.
    EXPECT_EQ(partition_file_write(keep, partition_def{}), PartitionFileResult::tableEmpty);
    EXPECT_STREQ(partitionFileText(PartitionFileResult::tableEmpty)->text(0), "Not partition Files!");
    EXPECT_EQ(partition_file_write(dir_ + "/no/such/folder/p.bin", tableOf({{1, 2, 1}})),
              PartitionFileResult::writeFailed);
    ::chmod(dir_.c_str(), 0500);
    // Root may write in spite of the folder's mode, so the refusal can be tested only as another
    // user.
    if (::geteuid() != 0) {
        // keep.bin itself is still writable, but its folder takes no new entries. The failure
        // shows that saving needs the folder, and the old content must survive it.
        EXPECT_EQ(partition_file_write(keep, tableOf({{1, 2, 1}})), PartitionFileResult::writeFailed);
        EXPECT_EQ(read(keep), (std::vector<uint8_t>{1, 2, 3})) << "the old file stays";
    }
    ::chmod(dir_.c_str(), 0700);
    ASSERT_EQ(partition_file_write(keep, tableOf({{1, 2, 1}})), PartitionFileResult::ok);
    // One entry of four 32-bit values.
    EXPECT_EQ(read(keep).size(), 16u);
    // The folder may hold just keep.bin. A leftover from the failed or the successful save would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary left";
}

TEST(PartitionFile, BinIsAppendedWithoutAnExtension)
{
    // Endings of three or four letters are kept, while the single letter in "table.b" does not
    // count as an extension. A dot in a folder name is not one either.
    struct Case {
        const char* chosen;
        const char* saved;
    } cases[] = {
        {"/tmp/table", "/tmp/table.bin"},           {"/tmp/table.bin", "/tmp/table.bin"},
        {"/tmp/table.part", "/tmp/table.part"},     {"/tmp/table.b", "/tmp/table.b.bin"},
        {"/tmp/a.bc/table", "/tmp/a.bc/table.bin"}, {"t.txt", "t.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(partitionFileName(c.chosen), c.saved);
}

TEST(NandView, FieldTextsOfTheRefresh)
{
    wusb_def w{};
    w.nandProgPageSize = 2048;
    w.nandSpareSize = 64;
    w.nandBlockSize = 131072;
    w.nandEccEnable = 1;
    w.nandEccVerifyAction = 0;
    w.nandEccReadAction = 1;
    w.nandEccFrameSize = 512;
    w.nandEccMaxBits = 2;
    w.nandAutoSetting = 1;
    w.nandLastBlock = 1024;
    w.nandBlockCount = 1024;
    w.nandCheckBootBlock = 1;
    w.nandBootBlockCount = 1;
    NandView v = nand_view(w);
    EXPECT_EQ(v.progPageIndex, 0);
    EXPECT_EQ(v.progPageText, "2048(2KB)");
    // The page size in hexadecimal, 2048 = 0x800, which is the first byte behind the page data.
    EXPECT_EQ(v.bbmLocation, "800H");
    EXPECT_EQ(v.spareSize, "64 Byte");
    // The size in bytes, then in units of 1024: 131072 / 1024 = 128.
    EXPECT_EQ(v.blockSize, "131072(128KByte)");
    EXPECT_EQ(v.eccIndex, 1);
    // With ECC on, the action group replaces the parameter group.
    EXPECT_TRUE(v.eccSelectorEnabled && v.eccActionGroupVisible && !v.eccParamGroupVisible);
    EXPECT_EQ(v.verifyActionIndex, 0);
    EXPECT_EQ(v.readActionIndex, 1);
    EXPECT_TRUE(v.blockAreaGroupVisible && !v.partitionGroupVisible);
    EXPECT_TRUE(v.blockBoxesEnabled && v.autoSetting && v.checkBootBlock && !v.ignoreBadOnErase);
    EXPECT_EQ(v.lastBlock + "/" + v.blockCount + "/" + v.bootBlockCount, "1024/1024/1");

    w.nandProgPageSize = 4096;
    w.nandBlockSize = 262144;
    // The value 2 stands for a chip without ECC: the selector is disabled and has no entry chosen,
    // while the parameter group stays visible.
    w.nandEccEnable = 2;
    w.nandBadBlockMode = 1;
    w.nandAutoSetting = 0;
    v = nand_view(w);
    EXPECT_EQ(v.bbmLocation, "1000H");
    EXPECT_EQ(v.blockSize, "262144(256KByte)");
    EXPECT_EQ(v.eccIndex, -1);
    EXPECT_TRUE(!v.eccSelectorEnabled && !v.eccActionGroupVisible && v.eccParamGroupVisible);
    // The partition mode swaps the two groups. Edit and delete are off here, where the table has
    // no rows.
    EXPECT_TRUE(v.partitionGroupVisible && !v.blockAreaGroupVisible && !v.editDeleteEnabled);
    EXPECT_FALSE(v.blockBoxesEnabled);

    // 2048 + 64, a page counted with its spare bytes, is not an offered size. The view reports the
    // number as an error and leaves the marker location empty.
    w.nandProgPageSize = 2112;
    w.nandBlockSize = 65536;
    w.nandEccEnable = 0;
    v = nand_view(w);
    EXPECT_EQ(v.progPageIndex, -1);
    EXPECT_EQ(v.progPageText, "error : 2112");
    EXPECT_EQ(v.bbmLocation, "");
    // A block size without a text gives no value at all, which differs from an empty text.
    EXPECT_FALSE(v.blockSize.has_value());
    // Unlike 2, the value 0 is ECC switched off: the selector stays usable.
    EXPECT_TRUE(v.eccSelectorEnabled && !v.eccActionGroupVisible && v.eccParamGroupVisible);
}

TEST(NandView, TheTwoSwitches)
{
    wusb_def w{};
    // The switch moves between 1 and 0, and leaves 2 as it is.
    w.nandEccEnable = 1;
    nand_toggle_ecc(w);
    EXPECT_EQ(w.nandEccEnable, 0);
    nand_toggle_ecc(w);
    EXPECT_EQ(w.nandEccEnable, 1);
    w.nandEccEnable = 2;
    nand_toggle_ecc(w);
    EXPECT_EQ(w.nandEccEnable, 2) << "no ECC on the chip to switch on";
    // The mode has two states, so the second call must bring back the first.
    nand_toggle_mode(w);
    EXPECT_EQ(w.nandBadBlockMode, 1);
    nand_toggle_mode(w);
    EXPECT_EQ(w.nandBadBlockMode, 0);
}
