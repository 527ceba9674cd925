// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-merging rules: pieces placed at offsets in one image, gaps taken
// by a fill byte, overlaps and ranges that do not fit named, and the range a
// cut takes out of one file. No file access here: the rules work on the
// extents the readers found, so a table of cases can test them.
#include "buffer/info_line.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Results and offsets stay inside the data buffer's 512 MiB.
constexpr uint64_t combinationBound = 512u << 20;

enum class PieceFormat : uint8_t { Auto, Binary, IntelHex };

struct Piece {
    std::string path;
    // Added to the piece's own addresses: a binary file starts at 0, an Intel
    // HEX file at its lowest data address. May be negative for a HEX file
    // that lies high (0x0800 0000 with -0800 0000 lands at 0).
    int64_t offset = 0;
    std::optional<uint64_t> length; // bytes used from the piece's start; unset = all
    PieceFormat format = PieceFormat::Auto;
};

struct Layout {
    std::vector<Piece> pieces;
    uint8_t fill = 0xFF;
    std::optional<uint64_t> totalSize; // unset: up to the end of the last piece
};

// What a reader found in a piece's file: its own start address and the bytes
// it holds from there (HEX gaps included). ok false: the file was refused.
struct PieceExtent {
    bool ok = false;
    uint64_t start = 0;
    uint64_t size = 0;
    InfoLine error; // why the file was refused
};

enum class PieceFault : uint8_t {
    None,
    Unreadable,     // the file was refused (PieceExtent::error says why)
    LengthZero,     // a length of 0 uses nothing
    LengthPastData, // more bytes asked than the piece holds
    BelowZero,      // the offset moves the piece before address 0
    PastBound,      // the piece ends beyond 512 MiB
    PastTotalSize,  // the piece ends beyond the total size
};

struct PlacedPiece {
    PieceFault fault = PieceFault::None;
    uint64_t begin = 0, end = 0; // range in the result, end exclusive
    uint64_t sourceStart = 0;    // the piece's own address of its first byte used
};

struct Overlap {
    size_t first = 0, second = 0; // piece indexes, first < second
    uint64_t begin = 0, end = 0;  // the range both claim
};

enum class LayoutFault : uint8_t { None, NoPieces, TotalPastBound, TotalZero };

struct LayoutPlan {
    std::vector<PlacedPiece> pieces; // one per layout piece, in order
    std::vector<Overlap> overlaps;
    LayoutFault fault = LayoutFault::None;
    uint64_t resultSize = 0;

    bool canSave() const;
};

// Places the pieces; extents[i] belongs to layout.pieces[i].
LayoutPlan planLayout(const Layout& layout, const std::vector<PieceExtent>& extents);

struct ByteRange {
    uint64_t begin = 0, end = 0;
};
// The ranges of the result no piece covers, in address order: they take the
// fill byte.
std::vector<ByteRange> layoutGaps(const LayoutPlan& plan);

// Every reason the plan cannot be saved, as red lines in both languages.
// Pieces are named by their 1-based row number and file name.
InfoLines planProblems(const Layout& layout, const std::vector<PieceExtent>& extents, const LayoutPlan& plan);
InfoLine pieceFaultLine(PieceFault fault, const PieceExtent& extent);

// ---- cut -------------------------------------------------------------------

struct CutRange {
    uint64_t start = 0;
    std::optional<uint64_t> length; // one of length or end
    std::optional<uint64_t> end;    // exclusive
};

enum class CutFault : uint8_t { None, Empty, EndBeforeStart, BeforeData, PastData, PastBound };

// The range [begin, end) a cut takes from an image that holds extent.size
// bytes from extent.start; begin and end are the image's own addresses.
struct CutPlan {
    CutFault fault = CutFault::None;
    uint64_t begin = 0, end = 0;
};
CutPlan planCut(const CutRange& range, const PieceExtent& extent);
InfoLine cutFaultLine(const CutPlan& plan, const PieceExtent& extent);

// ---- numbers ---------------------------------------------------------------

// Hexadecimal in every form a user types: 'XXXX XXXX', plain digits, with or
// without 0x, either case, spaces or '_' between digits. Empty or anything
// else gives nullopt.
std::optional<uint64_t> parseHexNumber(const std::string& text);
// The same with an optional leading '-' (piece offsets).
std::optional<int64_t> parseSignedHex(const std::string& text);
// 'XXXX XXXX' for values below 2^32, else the digits in groups of four.
std::string addressText(uint64_t value);
std::string signedAddressText(int64_t value);
// An inclusive range as 'XXXX XXXX - XXXX XXXX' (end exclusive given).
std::string rangeText(uint64_t begin, uint64_t end);
