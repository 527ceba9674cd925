// SPDX-License-Identifier: GPL-3.0-or-later
// The merging and cutting rules on extents alone: placement, gaps, overlaps,
// the total size and the 512 MiB bound, cut ranges, and the number forms.
#include "combination/layout.h"

#include <gtest/gtest.h>

namespace {

// Runs layout and cut planning through two tables of cases, without creating any files. Each
// layout row becomes a Layout plus a matching list of extents and goes through planLayout; the
// plan then feeds planProblems and, when it can be saved, layoutGaps. Each cut row goes through
// planCut and then cutFaultLine. The remaining tests pin the wording of problem lines and the
// reading and printing of hex numbers. Planned ranges exclude their end, so 0x10 bytes at 0x20 end
// at 0x30.
PieceExtent extent(uint64_t start, uint64_t size)
{
    PieceExtent e;
    e.ok = true;
    e.start = start;
    e.size = size;
    return e;
}

// The offset is signed because a piece may be moved down as well as up. Without a length the piece
// takes its whole extent; with one, it takes that many bytes from the start.
struct PieceCase {
    int64_t offset;
    std::optional<uint64_t> length;
    PieceExtent extent;
};

struct PlacedCase {
    PieceFault fault;
    uint64_t begin, end;
};

// The entries of placed follow the order of pieces, refused ones included. The gaps are compared
// only for a plan that can be saved, so in a row with canSave false they are not read.
struct LayoutCase {
    const char* name;
    std::vector<PieceCase> pieces;
    std::optional<uint64_t> total;
    std::vector<PlacedCase> placed; // begin/end checked when fault is None
    std::vector<Overlap> overlaps;
    LayoutFault fault;
    uint64_t resultSize;
    std::vector<ByteRange> gaps;
    bool canSave;
};

// The 64-bit type carries the products and sums in the tables; 512 * MiB is 0x20000000.
const uint64_t MiB = 1u << 20;

// A piece begins at its offset plus the start of its extent: 0x10000 + 0x1000 gives 0x11000, and
// with 0x20 bytes it ends at 0x11020. An offset of -0x200 with a start of 0x100 would give -0x100,
// hence BelowZero. A usable total sets the result size even when a piece is refused for passing
// it; otherwise the size is the highest end among the accepted pieces. At 512 MiB - 0x10, 0x10
// bytes end exactly on the bound and 0x11 pass it by one.
const LayoutCase layoutCases[] = {
    {"gaps between and behind pieces take the fill",
     {{0, {}, extent(0, 0x10)}, {0x20, {}, extent(0, 0x10)}},
     0x40,
     {{PieceFault::None, 0, 0x10}, {PieceFault::None, 0x20, 0x30}},
     {},
     LayoutFault::None,
     0x40,
     {{0x10, 0x20}, {0x30, 0x40}},
     true},
    {"without a total size the result ends with its highest piece",
     {{0x100, {}, extent(0, 0x10)}, {0, {}, extent(0, 0x10)}},
     {},
     {{PieceFault::None, 0x100, 0x110}, {PieceFault::None, 0, 0x10}},
     {},
     LayoutFault::None,
     0x110,
     {{0x10, 0x100}},
     true},
    {"touching pieces do not overlap",
     {{0, {}, extent(0, 0x8000)}, {0x8000, {}, extent(0, 0x8000)}},
     0x10000,
     {{PieceFault::None, 0, 0x8000}, {PieceFault::None, 0x8000, 0x10000}},
     {},
     LayoutFault::None,
     0x10000,
     {},
     true},
    {"an overlap names both pieces and the range both claim",
     {{0, {}, extent(0, 0x100)}, {0x80, {}, extent(0, 0x100)}},
     {},
     {{PieceFault::None, 0, 0x100}, {PieceFault::None, 0x80, 0x180}},
     {{0, 1, 0x80, 0x100}},
     LayoutFault::None,
     0x180,
     {},
     false},
    {"a piece inside another and a third one: every pair that meets",
     {{0, {}, extent(0, 0x1000)}, {0x100, {}, extent(0, 0x10)}, {0xF00, {}, extent(0, 0x200)}},
     {},
     {{PieceFault::None, 0, 0x1000}, {PieceFault::None, 0x100, 0x110}, {PieceFault::None, 0xF00, 0x1100}},
     {{0, 1, 0x100, 0x110}, {0, 2, 0xF00, 0x1000}},
     LayoutFault::None,
     0x1100,
     {},
     false},
    {"a HEX piece lies at its own addresses plus the offset",
     {{0x10000, {}, extent(0x1000, 0x20)}},
     0x20000,
     {{PieceFault::None, 0x11000, 0x11020}},
     {},
     LayoutFault::None,
     0x20000,
     {{0, 0x11000}, {0x11020, 0x20000}},
     true},
    {"a negative offset brings a high HEX file down to 0",
     {{-0x08000000, {}, extent(0x08000000, 0x400)}},
     {},
     {{PieceFault::None, 0, 0x400}},
     {},
     LayoutFault::None,
     0x400,
     {},
     true},
    {"an offset below address 0 is refused",
     {{-0x200, {}, extent(0x100, 0x10)}},
     {},
     {{PieceFault::BelowZero, 0, 0}},
     {},
     LayoutFault::None,
     0,
     {},
     false},
    {"a piece longer than the total size is refused",
     {{0, {}, extent(0, 0x100)}},
     0x80,
     {{PieceFault::PastTotalSize, 0, 0x100}},
     {},
     LayoutFault::None,
     0x80,
     {},
     false},
    {"a piece that ends exactly at the total size fits",
     {{0x80, {}, extent(0, 0x80)}},
     0x100,
     {{PieceFault::None, 0x80, 0x100}},
     {},
     LayoutFault::None,
     0x100,
     {{0, 0x80}},
     true},
    {"a piece past 512 MiB is refused, one ending at it fits",
     {{int64_t(512 * MiB - 0x10), {}, extent(0, 0x11)}, {int64_t(512 * MiB - 0x10), {}, extent(0, 0x10)}},
     {},
     {{PieceFault::PastBound, 0, 0}, {PieceFault::None, 512 * MiB - 0x10, 512 * MiB}},
     {},
     LayoutFault::None,
     512 * MiB,
     {{0, 512 * MiB - 0x10}},
     false},
    {"a file larger than 512 MiB is refused even at 0",
     {{0, {}, extent(0, 600 * MiB)}},
     {},
     {{PieceFault::PastBound, 0, 0}},
     {},
     LayoutFault::None,
     0,
     {},
     false},
    {"the length used takes the start of a piece; more than it holds or 0 is refused",
     {{0, 0x8, extent(0, 0x10)}, {0x100, 0x11, extent(0, 0x10)}, {0x200, 0, extent(0, 0x10)}},
     {},
     {{PieceFault::None, 0, 0x8}, {PieceFault::LengthPastData, 0, 0}, {PieceFault::LengthZero, 0, 0}},
     {},
     LayoutFault::None,
     0x8,
     {},
     false},
    {"an unreadable file is refused and takes no place",
     {{0, {}, PieceExtent{}}, {0, {}, extent(0, 0x10)}},
     {},
     {{PieceFault::Unreadable, 0, 0}, {PieceFault::None, 0, 0x10}},
     {},
     LayoutFault::None,
     0x10,
     {},
     false},
    {"a total size beyond 512 MiB is refused",
     {{0, {}, extent(0, 0x10)}},
     512 * MiB + 1,
     {{PieceFault::None, 0, 0x10}},
     {},
     LayoutFault::TotalPastBound,
     0x10,
     {},
     false},
    {"no pieces: nothing to save", {}, 0x100, {}, {}, LayoutFault::NoPieces, 0, {}, false},
};

class LayoutRules : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutRules, PlacesPiecesAndNamesWhatStandsInTheWay)
{
    const LayoutCase& c = GetParam();
    Layout layout;
    layout.totalSize = c.total;
    // Runs parallel to layout.pieces: entry i holds what was read from piece i, so both lists must
    // grow together.
    std::vector<PieceExtent> extents;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        Piece p;
        p.path = "/data/piece" + std::to_string(i + 1) + ".bin";
        p.offset = c.pieces[i].offset;
        p.length = c.pieces[i].length;
        layout.pieces.push_back(p);
        extents.push_back(c.pieces[i].extent);
    }
    LayoutPlan plan = planLayout(layout, extents);
    // A refused piece keeps its slot in the plan, so indices still match the input rows. The size
    // must be asserted before the loop indexes both lists.
    ASSERT_EQ(plan.pieces.size(), c.placed.size());
    for (size_t i = 0; i < c.placed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.pieces[i].fault, c.placed[i].fault);
        if (c.placed[i].fault == PieceFault::None) {
            EXPECT_EQ(plan.pieces[i].begin, c.placed[i].begin);
            EXPECT_EQ(plan.pieces[i].end, c.placed[i].end);
        }
    }
    // The first and second of an overlap are zero-based piece indices, and pairs are expected in
    // ascending order. In the row with three pieces, piece 0 meets 1 and 2, but 1 and 2 do not
    // meet, which leaves two entries.
    ASSERT_EQ(plan.overlaps.size(), c.overlaps.size());
    for (size_t i = 0; i < c.overlaps.size(); ++i) {
        EXPECT_EQ(plan.overlaps[i].first, c.overlaps[i].first);
        EXPECT_EQ(plan.overlaps[i].second, c.overlaps[i].second);
        EXPECT_EQ(plan.overlaps[i].begin, c.overlaps[i].begin);
        EXPECT_EQ(plan.overlaps[i].end, c.overlaps[i].end);
    }
    // The layout fault covers the plan as a whole. A refused piece or an overlap leaves it None
    // and still makes canSave false.
    EXPECT_EQ(plan.fault, c.fault);
    EXPECT_EQ(plan.resultSize, c.resultSize);
    EXPECT_EQ(plan.canSave(), c.canSave);
    // One problem line per fault, piece fault and overlap; none for a good plan.
    InfoLines problems = planProblems(layout, extents, plan);
    // The comparison converts to 0 or 1. In the row on lengths used, there is no layout fault, two
    // pieces are refused and nothing overlaps, so two problem lines are expected.
    size_t faults = c.fault != LayoutFault::None;
    for (const PlacedCase& p : c.placed)
        faults += p.fault != PieceFault::None;
    EXPECT_EQ(problems.size(), faults + c.overlaps.size());
    if (plan.fault == LayoutFault::None && plan.canSave()) {
        std::vector<ByteRange> gaps = layoutGaps(plan);
        ASSERT_EQ(gaps.size(), c.gaps.size());
        for (size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_EQ(gaps[i].begin, c.gaps[i].begin);
            EXPECT_EQ(gaps[i].end, c.gaps[i].end);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutRules, ::testing::ValuesIn(layoutCases));

TEST(LayoutProblems, OverlapLineNamesRowsFilesAndInclusiveRangeInBothLanguages)
{
    Layout layout;
    layout.pieces = {{"/x/boot.bin", 0, {}, PieceFormat::Auto},
                     {"/x/app.hex", 0x8000, {}, PieceFormat::Auto}};
    // The first piece covers 0 to 0x9000 and the second 0x8000 to 0x8100, so they share 0x8000 to
    // 0x8100.
    std::vector<PieceExtent> extents = {extent(0, 0x9000), extent(0, 0x100)};
    InfoLines lines = planProblems(layout, extents, planLayout(layout, extents));
    ASSERT_EQ(lines.size(), 1u);
    // Pieces are numbered from 1 for the reader, unlike the indices in Overlap, and only the file
    // name of the path is shown. The range names its last byte, so the exclusive end 0x8100
    // appears as 80FF.
    EXPECT_EQ(lines[0].english, "Pieces 1 (boot.bin) and 2 (app.hex) overlap at 0000 8000 - 0000 80FF");
    EXPECT_EQ(lines[0].chinese, "片段 1 (boot.bin) 与片段 2 (app.hex) 重叠: 0000 8000 - 0000 80FF");
    EXPECT_EQ(lines[0].colour, InfoColour::Red);

    // A refused file brings its reader's own reason.
    extents[1] = PieceExtent{};
    // A default extent counts as unreadable, so only the reason needs filling in. The refused
    // piece takes no place, which removes the earlier overlap and leaves a single line.
    extents[1].error = {"The file is empty", "文件为空", InfoColour::Red};
    lines = planProblems(layout, extents, planLayout(layout, extents));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].english, "Piece 2 (app.hex): The file is empty");
}

// The expected begin and end are addresses in the data's own numbering, not distances from its
// first byte. They are compared only when the fault is None.
struct CutCase {
    const char* name;
    PieceExtent extent;
    CutRange range;
    CutFault fault;
    uint64_t begin, end;
};

// A range lists start, length and exclusive end; with neither length nor end it runs to the end of
// the data. Starting at 0x100 in 0x100 bytes is therefore Empty, while asking for one byte there
// is PastData. Adding UINT64_MAX to 0x10 in 64 bits would wrap to 0xF, yet the answer must be
// PastData. The 512 MiB bound limits how much is taken, not where it lies, so 256 MiB to 768 MiB
// passes.
const CutCase cutCases[] = {
    {"the whole file", extent(0, 0x100), {0, 0x100, {}}, CutFault::None, 0, 0x100},
    {"the last bytes up to the end", extent(0, 0x100), {0xF0, {}, 0x100}, CutFault::None, 0xF0, 0x100},
    {"from a start to the end of the data", extent(0, 0x100), {0x80, {}, {}}, CutFault::None, 0x80, 0x100},
    {"one byte past the end", extent(0, 0x100), {0xF0, 0x11, {}}, CutFault::PastData, 0, 0},
    {"starting at the end", extent(0, 0x100), {0x100, 1, {}}, CutFault::PastData, 0, 0},
    {"nothing left from the end", extent(0, 0x100), {0x100, {}, {}}, CutFault::Empty, 0, 0},
    {"a length of 0", extent(0, 0x100), {0, 0, {}}, CutFault::Empty, 0, 0},
    {"an end before the start", extent(0, 0x100), {0x80, {}, 0x40}, CutFault::EndBeforeStart, 0, 0},
    {"a HEX image starts at its own first address",
     extent(0x1000, 0x100),
     {0x1000, {}, {}},
     CutFault::None,
     0x1000,
     0x1100},
    {"below a HEX image's first address", extent(0x1000, 0x100), {0xFFF, 2, {}}, CutFault::BeforeData, 0, 0},
    {"a huge length does not wrap", extent(0, 0x100), {0x10, UINT64_MAX, {}}, CutFault::PastData, 0, 0},
    {"more than 512 MiB out of a larger dump",
     extent(0, 1024 * MiB),
     {0, 512 * MiB + 1, {}},
     CutFault::PastBound,
     0,
     0},
    {"512 MiB out of a larger dump",
     extent(0, 1024 * MiB),
     {256 * MiB, 512 * MiB, {}},
     CutFault::None,
     256 * MiB,
     768 * MiB},
};

class CutRules : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutRules, TakesRangesInsideTheDataOnly)
{
    const CutCase& c = GetParam();
    CutPlan plan = planCut(c.range, c.extent);
    EXPECT_EQ(plan.fault, c.fault);
    // The message has to agree with the plan: an accepted cut gives an empty line, and a refused
    // one must have text. English is checked in the first case and Chinese in the second.
    if (c.fault == CutFault::None) {
        EXPECT_EQ(plan.begin, c.begin);
        EXPECT_EQ(plan.end, c.end);
        EXPECT_TRUE(cutFaultLine(plan, c.extent).english.empty());
    } else {
        EXPECT_FALSE(cutFaultLine(plan, c.extent).chinese.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutRules, ::testing::ValuesIn(cutCases));

TEST(LayoutNumbers, ReadEveryFormUsersTypeAndNothingElse)
{
    // Blanks around the number are dropped, and a single space or underscore may separate digits,
    // but not two in a row, one in front of the first digit or one right after 0x. Sixteen F
    // digits are the largest value; 1 followed by sixteen zeros is 2^64 and no longer fits.
    struct {
        const char* text;
        std::optional<uint64_t> value;
    } cases[] = {
        {"0000 12AB", 0x12AB},   {"12ab", 0x12AB},
        {"0x10000", 0x10000},    {"0X1_0000", 0x10000},
        {"  FF ", 0xFF},         {"0", 0},
        {"12 34 56", 0x123456},  {"FFFFFFFFFFFFFFFF", UINT64_MAX},
        {"", std::nullopt},      {"0x", std::nullopt},
        {"1  2", std::nullopt},  {"12 ", 0x12},
        {"G1", std::nullopt},    {"-1", std::nullopt},
        {"_1", std::nullopt},    {"10000000000000000", std::nullopt},
        {"0x 10", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHexNumber(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(parseSignedHex("-0800 0000"), -0x08000000);
    EXPECT_EQ(parseSignedHex("-0x10"), -0x10);
    EXPECT_EQ(parseSignedHex("--1"), std::nullopt);
    // This is 2^63, one more than the largest int64_t, so the signed reader refuses it although it
    // fits in 64 unsigned bits.
    EXPECT_EQ(parseSignedHex("8000000000000000"), std::nullopt);

    EXPECT_EQ(addressText(0x12AB), "0000 12AB");
    // Digits come in groups of four with at least two groups. A ninth digit opens a third group,
    // which is padded with zeros to 0001.
    EXPECT_EQ(addressText(0x100000000ull), "0001 0000 0000");
    EXPECT_EQ(signedAddressText(-0x08000000), "-0800 0000");
    // The end passed in is exclusive and the printed one inclusive, so 0x9000 becomes 8FFF.
    EXPECT_EQ(rangeText(0x8000, 0x9000), "0000 8000 - 0000 8FFF");
}

} // namespace
