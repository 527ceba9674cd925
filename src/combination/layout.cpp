// SPDX-License-Identifier: GPL-3.0-or-later
#include "combination/layout.h"

#include "buffer/buffer_sums.h"

#include <algorithm>
#include <climits>

// Works out where pieces land in a merged image or which range a cut takes, and words the
// problems, without opening a file. planLayout places each piece from its extent, then looks for
// overlaps among those placed without fault; planProblems turns the plan into lines, and
// layoutGaps lists the uncovered ranges. canSave is the gate before any byte is written: it needs
// no fault, no overlap and a result that is not empty. planCut and cutFaultLine do the same for a
// cut. Ranges are half-open throughout, and only rangeText shows an inclusive last address. The
// number functions at the end read and print hexadecimal.
bool LayoutPlan::canSave() const
{
    if (fault != LayoutFault::None || !overlaps.empty() || resultSize == 0) return false;
    return std::all_of(pieces.begin(), pieces.end(),
                       [](const PlacedPiece& p) { return p.fault == PieceFault::None; });
}

namespace {
// Reports only the first fault found. For an unreadable piece, a bad length or a place below zero
// it returns before begin and end are set; past the bound or the total size, the range is still
// filled in.
PlacedPiece place(const Piece& piece, const PieceExtent& extent, const std::optional<uint64_t>& total)
{
    PlacedPiece out;
    if (!extent.ok) {
        out.fault = PieceFault::Unreadable;
        return out;
    }
    uint64_t used = extent.size;
    // No length means all the data. A given length counts from the start of the data, so it can
    // only cut off the tail.
    if (piece.length) {
        if (*piece.length == 0) {
            out.fault = PieceFault::LengthZero;
            return out;
        }
        if (*piece.length > extent.size) {
            out.fault = PieceFault::LengthPastData;
            return out;
        }
        used = *piece.length;
    }
    out.sourceStart = extent.start;
    // The offset shifts the piece from its own start address. Data from 0x8000 with offset 0x100
    // begins at 0x8100; with -0x8000 it begins at 0.
    uint64_t begin = extent.start;
    if (piece.offset < 0) {
        // Negating in unsigned arithmetic gives the right distance even for INT64_MIN, where
        // negating the signed value would overflow.
        uint64_t back = uint64_t(0) - uint64_t(piece.offset);
        if (back > begin) {
            out.fault = PieceFault::BelowZero;
            return out;
        }
        begin -= back;
    } else {
        // Stops at the largest value instead of wrapping to a small address that would look valid;
        // the bound check below then refuses the piece.
        begin += std::min<uint64_t>(uint64_t(piece.offset), UINT64_MAX - begin);
    }
    out.begin = begin;
    out.end = begin + std::min(used, UINT64_MAX - begin);
    // begin is tested first so that the subtraction cannot wrap. Comparing used with the room left
    // also avoids overflow in a sum.
    if (begin > combinationBound || used > combinationBound - begin)
        out.fault = PieceFault::PastBound;
    else if (total && out.end > *total)
        out.fault = PieceFault::PastTotalSize;
    return out;
}

std::string fileName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Numbers are 1-based for the reader, so index 0 with path "/tmp/boot.bin" gives "1 (boot.bin)".
std::string pieceName(const Layout& layout, size_t i)
{
    return std::to_string(i + 1) + " (" + fileName(layout.pieces[i].path) + ")";
}
} // namespace

LayoutPlan planLayout(const Layout& layout, const std::vector<PieceExtent>& extents)
{
    LayoutPlan plan;
    if (layout.totalSize && *layout.totalSize == 0) plan.fault = LayoutFault::TotalZero;
    if (layout.totalSize && *layout.totalSize > combinationBound) plan.fault = LayoutFault::TotalPastBound;
    // Later tests override earlier ones, so an empty layout reports the missing pieces rather than
    // its total size.
    if (layout.pieces.empty()) plan.fault = LayoutFault::NoPieces;
    // The total is passed on even when it is faulty. With a total of 0, each readable piece that
    // fits the bound is therefore also marked as past the total size.
    std::optional<uint64_t> total = layout.totalSize;
    for (size_t i = 0; i < layout.pieces.size(); ++i) {
        PieceExtent none;
        // A piece without an extent gets a default one and counts as unreadable, so a short list
        // does not lead to reading past its end.
        plan.pieces.push_back(place(layout.pieces[i], i < extents.size() ? extents[i] : none, total));
    }
    uint64_t highest = 0;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlacedPiece& a = plan.pieces[i];
        if (a.fault != PieceFault::None) continue;
        highest = std::max(highest, a.end);
        for (size_t j = i + 1; j < plan.pieces.size(); ++j) {
            const PlacedPiece& b = plan.pieces[j];
            if (b.fault != PieceFault::None) continue;
            // Pieces that only touch do not overlap: 0 to 0x100 and 0x100 to 0x200 give lo equal
            // to hi. If the second began at 0xF0, the shared range would be 0xF0 to 0x100.
            uint64_t lo = std::max(a.begin, b.begin), hi = std::min(a.end, b.end);
            if (lo < hi) plan.overlaps.push_back({i, j, lo, hi});
        }
    }
    // Without a usable total size the result ends with the highest piece, and faulty pieces do not
    // count towards it.
    plan.resultSize = total && plan.fault == LayoutFault::None ? *total : highest;
    return plan;
}

// Sweeps the pieces in address order. With pieces 0x10 to 0x20 and 0x18 to 0x30 and a result size
// of 0x40, the gaps are 0 to 0x10 and 0x30 to 0x40.
std::vector<ByteRange> layoutGaps(const LayoutPlan& plan)
{
    std::vector<ByteRange> covered;
    for (const PlacedPiece& p : plan.pieces)
        if (p.fault == PieceFault::None) covered.push_back({p.begin, p.end});
    std::sort(covered.begin(), covered.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> gaps;
    uint64_t at = 0;
    for (const ByteRange& r : covered) {
        if (r.begin > at) gaps.push_back({at, std::min(r.begin, plan.resultSize)});
        // The maximum matters when a piece lies inside an earlier one: its smaller end must not
        // move the sweep back and report covered bytes as a gap.
        at = std::max(at, r.end);
        if (at >= plan.resultSize) break;
    }
    if (at < plan.resultSize) gaps.push_back({at, plan.resultSize});
    gaps.erase(std::remove_if(gaps.begin(), gaps.end(), [](const ByteRange& g) { return g.begin >= g.end; }),
               gaps.end());
    return gaps;
}

// The texts start in lower case because planProblems puts "Piece n (name): " in front of them.
InfoLine pieceFaultLine(PieceFault fault, const PieceExtent& extent)
{
    switch (fault) {
    case PieceFault::None:
        return {"", "", InfoColour::Green};
    case PieceFault::Unreadable:
        // The reader's own message is passed on, so the extent must be the one belonging to this
        // piece.
        return extent.error;
    case PieceFault::LengthZero:
        return {"the length used is 0", "使用长度为 0", InfoColour::Red};
    case PieceFault::LengthPastData: {
        std::string n = addressText(extent.size);
        return {"the length used is larger than the file's data (" + n + " bytes)",
                "使用长度大于文件数据 (" + n + " 字节)", InfoColour::Red};
    }
    case PieceFault::BelowZero:
        return {"the offset places the piece before address 0", "偏移使片段位于地址 0 之前", InfoColour::Red};
    case PieceFault::PastBound:
        return {"the piece ends beyond the 512 MiB bound", "片段超出 512 MiB 上限", InfoColour::Red};
    case PieceFault::PastTotalSize:
        return {"the piece ends beyond the total size", "片段超出总大小", InfoColour::Red};
    }
    return {"", "", InfoColour::Red};
}

// Lines come in a fixed order: the layout's fault, then pieces, then overlaps. postSave shows only
// the first, so this order decides which one the user sees in the status.
InfoLines planProblems(const Layout& layout, const std::vector<PieceExtent>& extents, const LayoutPlan& plan)
{
    InfoLines lines;
    switch (plan.fault) {
    case LayoutFault::None:
        break;
    case LayoutFault::NoPieces:
        lines.push_back({"The layout holds no pieces", "布局中没有片段", InfoColour::Red});
        break;
    case LayoutFault::TotalZero:
        lines.push_back({"The total size is 0", "总大小为 0", InfoColour::Red});
        break;
    case LayoutFault::TotalPastBound:
        lines.push_back({"The total size is larger than 512 MiB", "总大小超过 512 MiB", InfoColour::Red});
        break;
    }
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        if (plan.pieces[i].fault == PieceFault::None) continue;
        PieceExtent none;
        InfoLine why = pieceFaultLine(plan.pieces[i].fault, i < extents.size() ? extents[i] : none);
        std::string name = pieceName(layout, i);
        lines.push_back(
            {"Piece " + name + ": " + why.english, "片段 " + name + ": " + why.chinese, InfoColour::Red});
    }
    // The overlaps hold indexes into layout.pieces, so the layout must be the one the plan was
    // made from.
    for (const Overlap& o : plan.overlaps) {
        std::string a = pieceName(layout, o.first), b = pieceName(layout, o.second);
        std::string r = rangeText(o.begin, o.end);
        lines.push_back({"Pieces " + a + " and " + b + " overlap at " + r,
                         "片段 " + a + " 与片段 " + b + " 重叠: " + r, InfoColour::Red});
    }
    return lines;
}

// Addresses are the file's own, not offsets into its data. A length takes precedence when both
// length and end are set.
CutPlan planCut(const CutRange& range, const PieceExtent& extent)
{
    CutPlan plan;
    plan.begin = range.start;
    if (range.length) {
        if (*range.length == 0) {
            plan.fault = CutFault::Empty;
            return plan;
        }
        plan.end = range.start + std::min(*range.length, UINT64_MAX - range.start);
    } else if (range.end) {
        if (*range.end < range.start) {
            plan.fault = CutFault::EndBeforeStart;
            return plan;
        }
        plan.end = *range.end;
    } else {
        plan.end = extent.start + extent.size; // to the end of the data
    }
    // The order picks the message when several apply. For data from 0x8000 to 0x9000, a cut from
    // 0x7FF0 to 0x9010 is reported as starting before the data.
    if (plan.end == plan.begin)
        plan.fault = CutFault::Empty;
    else if (plan.begin < extent.start)
        plan.fault = CutFault::BeforeData;
    else if (plan.end > extent.start + extent.size)
        plan.fault = CutFault::PastData;
    else if (plan.end - plan.begin > combinationBound)
        plan.fault = CutFault::PastBound;
    return plan;
}

InfoLine cutFaultLine(const CutPlan& plan, const PieceExtent& extent)
{
    switch (plan.fault) {
    case CutFault::None:
        return {"", "", InfoColour::Green};
    case CutFault::Empty:
        return {"The range is empty", "范围为空", InfoColour::Red};
    case CutFault::EndBeforeStart:
        return {"The end lies before the start", "结束地址在起始地址之前", InfoColour::Red};
    case CutFault::BeforeData: {
        std::string a = addressText(extent.start);
        return {"The range starts before the file's data (from " + a + ")",
                "范围起始于文件数据之前 (数据起始 " + a + ")", InfoColour::Red};
    }
    case CutFault::PastData: {
        // This is the first address after the data: a start of 0x8000 and a size of 0x1000 show
        // 0x9000.
        std::string a = addressText(extent.start + extent.size);
        return {"The range runs past the end of the file's data (" + a + ")",
                "范围超出文件数据末尾 (" + a + ")", InfoColour::Red};
    }
    case CutFault::PastBound:
        return {"The range is larger than 512 MiB", "范围大于 512 MiB", InfoColour::Red};
    }
    return {"", "", InfoColour::Red};
}

// ---- numbers ---------------------------------------------------------------

namespace {
std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // If a character other than space or tab is found from the front, one is also found from the
    // back, so testing a is enough.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

std::optional<uint64_t> parseHexNumber(const std::string& text)
{
    std::string s = trimmed(text);
    // A bare "0x" is too short to lose its prefix and then fails on the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    bool lastWasDigit = false;
    for (char c : s) {
        if (c == ' ' || c == '_') {
            // Refuses a leading or doubled separator: "12 34" and "12_34" both give 0x1234, while
            // "12__34" gives nothing.
            if (!lastWasDigit) return std::nullopt; // one separator between digits
            lastWasDigit = false;
            continue;
        }
        int d = hexDigit(c);
        // Checked before the shift, so no high digit is lost. Leading zeros are free, but a 17th
        // significant digit is refused.
        if (d < 0 || v > (UINT64_MAX >> 4)) return std::nullopt;
        v = (v << 4) | uint64_t(d);
        lastWasDigit = true;
    }
    // Catches a trailing underscore; trailing spaces were already trimmed.
    if (!lastWasDigit) return std::nullopt;
    return v;
}

std::optional<int64_t> parseSignedHex(const std::string& text)
{
    std::string s = trimmed(text);
    bool negative = !s.empty() && s[0] == '-';
    // The rest is trimmed again, so "- 10" and "-0x10" both give -16. A second minus sign is no
    // hex digit and is refused.
    auto v = parseHexNumber(negative ? s.substr(1) : s);
    // Limiting the magnitude to INT64_MAX keeps the negation below from overflowing; INT64_MIN
    // itself cannot be entered.
    if (!v || *v > uint64_t(INT64_MAX)) return std::nullopt;
    return negative ? -int64_t(*v) : int64_t(*v);
}

std::string addressText(uint64_t value)
{
    if (value <= UINT32_MAX) return sizeText(uint32_t(value));
    static const char hex[] = "0123456789ABCDEF";
    std::string digits;
    for (uint64_t v = value; v; v >>= 4)
        digits.insert(digits.begin(), hex[v & 15]);
    // Pads to whole groups of four: 0x123456789 becomes "0001 2345 6789", which parseHexNumber
    // accepts again.
    while (digits.size() % 4)
        digits.insert(digits.begin(), '0');
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 4)
        out += (i ? " " : "") + digits.substr(i, 4);
    return out;
}

std::string signedAddressText(int64_t value)
{
    // The magnitude is taken in unsigned arithmetic, as in place, so INT64_MIN also prints
    // correctly.
    return value < 0 ? "-" + addressText(uint64_t(0) - uint64_t(value)) : addressText(uint64_t(value));
}

std::string rangeText(uint64_t begin, uint64_t end)
{
    // Turns the exclusive end into the last address: 0x100 to 0x200 shows 0x1FF as its end. An
    // empty range repeats begin, which also keeps an end of 0 from wrapping.
    return addressText(begin) + " - " + addressText(end > begin ? end - 1 : begin);
}
