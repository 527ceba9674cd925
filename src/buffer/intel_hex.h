// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Intel HEX files: the reader (data records, segment and linear address
// records, end record), the detector and the writer.
#include "buffer/data_file_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Record reader over text that arrives in pieces. Every record is checked
// (start character, digits, length, checksum, buffer bounds) and the first
// fault stops reading with its line number.
//
// Records that lie wholly inside dest[0, directEnd) are stored at once; any
// other record is stored only when storeAll is set, otherwise it is noted in
// deferred(). A caller that must not change the buffer for a refused file
// reads once with the part it can restore as directEnd and, when the file is
// good and something was deferred, reads it again with storeAll.
class IntelHexReader {
  public:
    IntelHexReader(uint8_t* dest, size_t destSize, size_t directEnd, bool storeAll);

    // Reads the complete lines of [text, text + len); with atEnd the last
    // line needs no line end. Returns the bytes used; the rest is an
    // unfinished line to hand in again with more text behind it.
    size_t feed(const char* text, size_t len, bool atEnd);

    bool finished() const { return endRecordSeen_ || error_.fault != DataFileFault::None; }
    bool failed() const { return error_.fault != DataFileFault::None; }
    const DataFileError& error() const { return error_; }
    // One past the highest byte any data record placed, whatever the order
    // of the records; 0 when no data record placed a byte (address records
    // alone describe no image). Never beyond destSize.
    uint64_t endAddress() const;
    // The lowest byte any data record placed; meaningful when endAddress()
    // is not 0.
    uint64_t startAddress() const { return lowestDataStart_; }
    bool deferred() const { return deferred_; }
    // Stores every record, writing the erased byte over whatever lay in a
    // gap below it: for a buffer of unknown content read in one pass. The
    // caller gives up the buffer's old content, also when the file is refused.
    void fillAhead() { fillAhead_ = true; }
    // Range of dest written so far; lo > hi when nothing was written.
    size_t writtenLo() const { return writtenLo_; }
    size_t writtenHi() const { return writtenHi_; }

    // The longest line accepted: a 255-byte record and generous padding.
    static constexpr size_t maxLineLength = 4096;

  private:
    void parseLine(const char* p, size_t n);
    void fail(DataFileFault f);

    uint8_t* dest_;
    size_t destSize_, directEnd_;
    bool storeAll_;
    uint64_t base_ = 0;
    uint64_t highestDataEnd_ = 0;
    uint64_t lowestDataStart_ = UINT64_MAX;
    bool endRecordSeen_ = false;
    bool deferred_ = false;
    bool fillAhead_ = false;
    uint32_t line_ = 0;
    size_t writtenLo_ = SIZE_MAX, writtenHi_ = 0;
    DataFileError error_;
};

// Reads an Intel HEX file into UserBuff. Returns the end address of the data
// read (one past its highest byte), 0 on failure (a file without data
// records included) (why, when asked). filledEnd: bytes from offset 0 known
// to hold 0xFF (the load fill); on refusal the buffer is left as it was.
uint32_t IntelHexOpen(const std::string& path, size_t filledEnd = 0, DataFileError* why = nullptr);
// The reading rules on any buffer, for tools and tests.
uint64_t readIntelHexFile(const std::string& path, uint8_t* dest, size_t destSize, size_t filledEnd,
                          DataFileError* why, size_t chunkSize = 4u << 20);

// One pass over a buffer of any content: dest[0, end) holds the image with
// 0xFF in its gaps. On refusal (0 returned) dest may hold part of the file.
uint64_t readIntelHexFileFilling(const std::string& path, uint8_t* dest, size_t destSize, DataFileError* why);
// Checks every record of the file as readIntelHexFile does, storing nothing:
// [start, end) is the range its data records cover (end 0 on failure, why
// set; a file without data is refused as HexNoData).
struct IntelHexSpan {
    uint64_t start = 0, end = 0;
};
IntelHexSpan scanIntelHexFile(const std::string& path, size_t destSize, DataFileError* why = nullptr);

// True when the file starts with ':' and at least two of the lines that
// begin in its first 512 bytes start with ':'.
bool IsHexFile(const std::string& path);

// Writes data[0, len) as Intel HEX: a linear address record for segment 0,
// 16-byte data records with an address record at every 64 KiB, a shorter
// last record for a remainder, the end record; CR LF line ends. The file is
// written under a temporary name and renamed into place.
// Returns len, or 0 when the file could not be written (why, when asked).
uint32_t writeIntelHexFile(const std::string& path, const uint8_t* data, uint32_t len,
                           DataFileError* why = nullptr);
// The same file from an image read piece by piece (a few MiB at a time, so
// a large image needs no buffer of its size): read(offset, dest, n) fills
// dest with bytes [offset, offset + n) of the image, or returns false (and
// tells why itself) to give up, which leaves the old file in place.
using HexPieceReader = std::function<bool(uint64_t offset, uint8_t* dest, size_t n)>;
uint32_t writeIntelHexFilePieces(const std::string& path, uint32_t len, const HexPieceReader& read,
                                 DataFileError* why = nullptr);
// UserBuff[0, length) to a file.
uint32_t IntelHexSave(const std::string& path, uint32_t length, DataFileError* why = nullptr);
// The same text in memory (small images, tests).
std::string intelHexText(const uint8_t* data, uint32_t len);
