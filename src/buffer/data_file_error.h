// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a data file was refused, for the red reason line under
// "loadFile = fail !" and the save failure lines.
#include "buffer/info_line.h"

#include <cstdint>

enum class DataFileFault : uint8_t {
    None,
    CannotOpen, // errnoValue says why
    NotRegularFile,
    Empty,
    TooLarge, // more bytes than the 512 MiB buffer holds
    ReadError,
    WriteError,     // errnoValue says why
    HexNoColon,     // a line that does not start with ':'
    HexBadDigit,    // a character that is not a hexadecimal digit
    HexShortRecord, // fewer digits than the byte count needs
    HexLongRecord,  // more digits than the byte count allows
    HexBadChecksum,
    HexBadAddressRecord,
    HexOutsideBuffer, // data at or above the end of the buffer
    HexNoData,        // nothing that gives an end address
};

struct DataFileError {
    DataFileFault fault = DataFileFault::None;
    uint32_t line = 0; // 1-based line of a HEX fault
    int errnoValue = 0;
};

// The reason as a red line in both languages.
InfoLine describe(const DataFileError& error);
