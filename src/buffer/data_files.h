// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw binary files, file name completion and the choice of reader.
#include "buffer/data_file_error.h"

#include <cstdint>
#include <string>

// Reads the whole file into UserBuff from offset 0 (a file longer than the
// main memory area runs on into the security registers, which is how a saved
// image of both areas loads back). Returns its size, 0 on failure: a file
// that cannot be opened, is empty, or is larger than the 512 MiB buffer (a
// refused file changes nothing).
uint32_t IntelBinOpen(const std::string& path, DataFileError* why = nullptr);
// A binary file written as Intel HEX (as writeIntelHexFile writes it) without
// going through UserBuff: read a piece at a time, so a large image costs no
// page faults of a buffer its size. The same files are refused as by
// IntelBinOpen; why tells a read fault from a write fault. Returns the
// binary file's length, or 0.
uint32_t IntelBinToHexFile(const std::string& binPath, const std::string& hexPath,
                           DataFileError* why = nullptr);

// The binary reading rules on any buffer, for tools. The size of a regular
// file (0 with why set when it cannot be opened, is no regular file or is
// empty), and bytes [from, from + len) of it into dest (false, why set, when
// the file cannot be read or does not hold them).
uint64_t binaryFileSize(const std::string& path, DataFileError* why = nullptr);
bool readBinaryRange(const std::string& path, uint64_t from, size_t len, uint8_t* dest,
                     DataFileError* why = nullptr);

// Writes UserBuff[0, length) under a temporary name and renames it into
// place. 0 on success, 1 on failure (why, when asked); the old file stays.
uint32_t IntelBinSave(const std::string& path, uint32_t length, DataFileError* why = nullptr);

// kind 1 ".bin", 2 ".hex", 3 ".dat", appended unless the name (longer than 4
// characters) has a '.' as its fourth or fifth character from the end.
std::string FileNameAutoAddBinHex(int kind, const std::string& name);

enum class DataFileKind : uint8_t { Binary = 1, IntelHex = 2 };

// Extension of the file name (not the folder) in lower case, with its dot:
// ".hex"; "" when the name has none.
std::string lowerExtension(const std::string& path);
// The file dialog's filters: 1 "Bin files", 2 "Intel Hex files", 3 "All files".
DataFileKind readerForDialog(int filterIndex, const std::string& path);
// A recent-list entry: by extension only; no extension at all is binary.
DataFileKind readerForRecent(const std::string& path);
// The kind FileNameAutoAddBinHex is given for a save filter.
inline int saveKindForFilter(int filterIndex)
{
    return filterIndex == 2 ? 2 : 1;
}
