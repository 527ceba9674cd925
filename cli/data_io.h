// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data files of the command line: reading a job file into the data buffer
// for the current chip (the window's load rules), saving buffer areas, and
// plain conversions. A path of "-" is standard input or output.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Printer;

struct LoadedFile {
    uint32_t size = 0; // the reader's result
    bool hex = false;
};

// A name the savers write as Intel HEX (the .hex extension, any case).
bool isHexName(const std::string& path);

// The window's load into the buffer (loadDataFile with the reader chosen by
// extension, else by content), its lines printed; standard input goes
// through a temporary file. False with a reason when the file is refused,
// also when it holds bytes past the chip, unless truncate is true (then they
// are named in a line and not written).
bool loadJobFile(const std::string& path, FILE* in, Printer& printer, LoadedFile& out, std::string& reason,
                 bool truncate);

// The file and buffer checksums and the program end of the job, as the
// window's boxes show them (after the areas of the job are settled).
void printLoadedFile(Printer& printer, const LoadedFile& f);

// Reads a file into UserBuff from offset 0 with no chip rules (gaps of an
// Intel HEX file hold 0xFF). False with a reason.
bool loadPlainFile(const std::string& path, FILE* in, LoadedFile& out, std::string& reason);

// convert: a file read as loadPlainFile reads it, saved as saveBufferArea
// saves it; a binary file going to an Intel HEX file goes straight from file
// to file, without the data buffer. 0 when done; 1 when the input is
// refused, 2 when the output cannot be written, with a reason.
int convertPlainFile(const std::string& path, FILE* in, const std::string& outPath, FILE* out, LoadedFile& f,
                     std::string& reason);

// Reads a file into bytes (binary, or Intel HEX by extension or content),
// at most maxSize bytes. False with a reason.
bool loadSmallFile(const std::string& path, FILE* in, size_t maxSize, std::vector<uint8_t>& out,
                   std::string& reason);

// Saves UserBuff[offset, offset + length): Intel HEX when the name ends in
// .hex (any case), else binary; "-" writes binary to out. Files are written
// under a temporary name and renamed into place. False with a reason.
bool saveBufferArea(const std::string& path, FILE* out, uint32_t offset, uint32_t length,
                    std::string& reason);

// Whether a path names standard input or output.
inline bool isStdStream(const std::string& path)
{
    return path == "-";
}
