// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file side of merging and cutting: pieces read by the data buffer's
// readers (binary, Intel HEX), the result assembled in a caller's buffer and
// saved by the atomic savers.
#include "buffer/data_files.h"
#include "combination/layout.h"

#include <functional>

// The reader a piece takes: binary or Intel HEX as asked, or with Auto the
// rule of the load dialog's "All files" filter (.hex, .bin, else a look at
// the file).
DataFileKind pieceKind(const std::string& path, PieceFormat format);

// The piece's own start and size as its reader finds them now: a binary
// file from 0 over its whole length, an Intel HEX file from its lowest to
// past its highest data byte. Every HEX record is checked.
PieceExtent inspectPiece(const std::string& path, PieceFormat format);
std::vector<PieceExtent> inspectPieces(const Layout& layout);

struct BuildResult {
    std::vector<PieceExtent> extents;
    LayoutPlan plan;
    InfoLines problems; // empty when ok
    bool ok = false;    // dest holds the image
    uint32_t size = 0;
    uint32_t checksum = 0; // 32-bit sum of the image's bytes
};

// Looks at every piece afresh, plans, and when nothing stands in the way
// fills dest[0, resultSize) with the fill byte and places the pieces.
// dest must hold combinationBound bytes or at least the result. progress,
// when given, hears (pieces done, pieces) after each piece.
BuildResult buildImage(const Layout& layout, uint8_t* dest, size_t capacity,
                       const std::function<void(size_t, size_t)>& progress = {});

struct CutResult {
    PieceExtent extent;
    CutPlan plan;
    InfoLines problems;
    bool ok = false; // dest holds the cut range
    uint32_t size = 0;
    uint32_t checksum = 0;
};

// Takes [begin, end) of the file's image (a binary file's bytes, a HEX
// file's data at its own addresses with the fill byte in its gaps) into dest.
CutResult cutImage(const std::string& path, PieceFormat format, const CutRange& range, uint8_t fill,
                   uint8_t* dest, size_t capacity);

// The result's format: Intel HEX for a name ending ".hex" (any case), else
// binary, unless one is asked for.
DataFileKind outputKind(const std::string& path, PieceFormat format);

// Writes data[0, size) under a temporary name and renames it into place; on
// false, error says why and an older file of that name is untouched.
bool saveImage(const std::string& path, DataFileKind kind, const uint8_t* data, uint32_t size,
               InfoLine* error = nullptr);

// The line that reports a saved result: its size and checksum.
InfoLine savedLine(const std::string& path, uint32_t size, uint32_t checksum);
