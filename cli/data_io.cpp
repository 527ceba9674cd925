// SPDX-License-Identifier: GPL-3.0-or-later
#include "data_io.h"

#include "buffer/buffer_sums.h"
#include "buffer/data_file_error.h"
#include "buffer/data_files.h"
#include "buffer/file_commands.h"
#include "buffer/intel_hex.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"
#include "common/log.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// Standard input copied into a temporary file, so the file readers (which
// need a regular file and its size) take it like any other file.
class StdinFile {
  public:
    // Copies the stream to its end before any reader opens it. On false, reason is set, and a file
    // already made is removed by the destructor.
    bool make(FILE* in, std::string& reason)
    {
        // An empty TMPDIR counts as unset.
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/torva32-cli-stdin-XXXXXX";
        // mkstemp replaces the X letters in place, so it needs a writable array with a closing
        // zero.
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back(0);
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            reason = std::string("cannot make a temporary file for standard input: ") + std::strerror(errno);
            return false;
        }
        // Set as soon as the file exists, so that the error returns below also leave its removal
        // to the destructor.
        path_ = name.data();
        std::vector<char> buf(1 << 20);
        size_t total = 0;
        for (;;) {
            // fread gives 0 at the end of the stream and on an error alike; ferror after the loop
            // tells them apart.
            size_t n = std::fread(buf.data(), 1, buf.size(), in);
            if (n == 0) break;
            total += n;
            // Tested before the block is written, so the temporary file never grows past the
            // buffer size. Input of exactly that size is accepted.
            if (total > UserBuffSize) {
                ::close(fd);
                reason = "standard input holds more than the 512 MiB buffer";
                return false;
            }
            // write may take less than it was given: if 600 of 1000 bytes go out, the next turn
            // starts at 600 with 400 left. A call interrupted by a signal is simply repeated.
            for (size_t done = 0; done < n;) {
                ssize_t w = ::write(fd, buf.data() + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ::close(fd);
                    reason = std::string("cannot store standard input: ") + std::strerror(errno);
                    return false;
                }
                done += size_t(w);
            }
        }
        bool readError = std::ferror(in) != 0;
        ::close(fd);
        if (readError) {
            reason = "cannot read standard input";
            return false;
        }
        return true;
    }
    ~StdinFile()
    {
        // The path is empty when make was never called, as for an ordinary file, or when it could
        // not create one.
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The caller owns tmp because real may name its file: tmp has to live until the reading is over,
// or the file is gone.
bool resolveInput(const std::string& path, FILE* in, StdinFile& tmp, std::string& real, std::string& reason)
{
    if (!isStdStream(path)) {
        real = path;
        return true;
    }
    if (!tmp.make(in, reason)) return false;
    real = tmp.path();
    return true;
}

// Names the input as the user gave it, so the temporary file's name does not show up in a message.
std::string faultReason(const std::string& path, const DataFileError& e)
{
    return (isStdStream(path) ? std::string("standard input") : path) + ": " + describe(e).english;
}

} // namespace

bool isHexName(const std::string& path)
{
    return lowerExtension(path) == ".hex";
}

bool loadJobFile(const std::string& path, FILE* in, Printer& printer, LoadedFile& out, std::string& reason,
                 bool truncate)
{
    StdinFile tmp;
    std::string real;
    if (!resolveInput(path, in, tmp, real, reason)) return false;
    // Standard input has no lasting path, so the stored one is left alone.
    if (!isStdStream(path)) setObjfilePath(path);
    const FileLoadOutcome loaded = loadDataFile(real, 3);
    // The whole path, so that a support bundle can tell it from the application folder.
    std::error_code ec;
    const std::string full = isStdStream(path) ? path : std::filesystem::absolute(path, ec).string();
    logInfo(LogLayer::program, "data file %s: %s, %u bytes", full.c_str(),
            loaded.loaded ? "loaded" : "refused", unsigned(loaded.size));
    // Printed before the result is tested, so a refused file shows its lines too.
    for (const InfoLine& l : loaded.lines)
        printer.line(l, wusb.languageFlag);
    if (!loaded.loaded) {
        reason = faultReason(path, loaded.fault);
        return false;
    }
    // Bytes past the chip would be dropped without a word: refused unless
    // the run asked for the file to be cut at the chip's end.
    InfoLine past;
    if (pastChipLine(past)) {
        if (!truncate) {
            // The main array and the security registers together, each widened before the sum so
            // that it cannot wrap: 4096 and 768 give a limit of 4864 bytes.
            const uint64_t limit = uint64_t(uint32_t(devi.chipSize)) + uint32_t(devi.secRegSize);
            reason = (isStdStream(path) ? std::string("standard input") : path) + ": " +
                     std::to_string(bufferBytesPastChip()) + " bytes lie past the end of the chip (" +
                     std::to_string(limit) + " bytes); --truncate writes the first " + std::to_string(limit) +
                     " bytes only";
            return false;
        }
        printer.line(past, wusb.languageFlag);
    }
    // Filled only on success. The size stays the reader's result even when --truncate lets the
    // file run past the chip.
    out.size = loaded.size;
    out.hex = loaded.hex;
    return true;
}

void printLoadedFile(Printer& printer, const LoadedFile& f)
{
    const bool zh = wusb.languageFlag == 1;
    const std::string bufferSum = userDataCheckSum();
    // The file sum is taken with the size the reader reported, while the buffer sum follows the
    // job's settings, so the two may differ.
    const std::string fileSumText = sumText(fileSum(f.size));
    printer.record(JsonObject()
                       .add("event", "file")
                       .add("size", f.size)
                       .add("hex", f.hex)
                       .add("file_checksum", fileSumText)
                       .add("buffer_checksum", bufferSum)
                       .add("program_end", uint32_t(wusb.programEnd)),
                   (zh ? "文件累加和: " : "File Checksum: ") + fileSumText +
                       (zh ? "  缓冲区累加和: " : "  Buffer Checksum: ") + bufferSum);
}

bool loadPlainFile(const std::string& path, FILE* in, LoadedFile& out, std::string& reason)
{
    StdinFile tmp;
    std::string real;
    if (!resolveInput(path, in, tmp, real, reason)) return false;
    // The kind is judged from the real path. The temporary copy of standard input has no .hex
    // extension, so there the content decides.
    out.hex = readerForDialog(3, real) == DataFileKind::IntelHex;
    DataFileError why;
    if (!out.hex) {
        out.size = IntelBinOpen(real, &why);
        // A size of 0 is the reader's sign of failure, with the cause in why.
        if (out.size == 0) {
            reason = faultReason(path, why);
            return false;
        }
        return true;
    }
    // One pass: the erased fill is laid down just ahead of the data, so the
    // end address need not be known first.
    uint64_t end = readIntelHexFileFilling(real, UserBuff, UserBuffSize, &why);
    if (end == 0) {
        reason = faultReason(path, why);
        return false;
    }
    // The reader was given UserBuffSize as its bound, so the end address fits in 32 bits.
    out.size = uint32_t(end);
    return true;
}

int convertPlainFile(const std::string& path, FILE* in, const std::string& outPath, FILE* out, LoadedFile& f,
                     std::string& reason)
{
    // A binary file going to an Intel HEX file streams from file to file.
    if (!isStdStream(path) && !isStdStream(outPath) && isHexName(outPath) &&
        readerForDialog(3, path) != DataFileKind::IntelHex) {
        DataFileError why;
        f.hex = false;
        f.size = IntelBinToHexFile(path, outPath, &why);
        if (f.size != 0) return 0;
        // One call both reads and writes here, so the fault tells which side failed: a write error
        // is the output's (2), anything else the input's (1).
        if (why.fault == DataFileFault::WriteError) {
            reason = outPath + ": " + describe(why).english;
            return 2;
        }
        reason = faultReason(path, why);
        return 1;
    }
    if (!loadPlainFile(path, in, f, reason)) return 1;
    return saveBufferArea(outPath, out, 0, f.size, reason) ? 0 : 2;
}

bool loadSmallFile(const std::string& path, FILE* in, size_t maxSize, std::vector<uint8_t>& out,
                   std::string& reason)
{
    StdinFile tmp;
    std::string real;
    if (!resolveInput(path, in, tmp, real, reason)) return false;
    const std::string shown = isStdStream(path) ? std::string("standard input") : path;
    DataFileError why;
    if (readerForDialog(3, real) == DataFileKind::IntelHex) {
        // Filled with 0xFF first, so that addresses the HEX file leaves out read as erased bytes.
        std::vector<uint8_t> buf(maxSize, 0xFF);
        uint64_t end = readIntelHexFile(real, buf.data(), buf.size(), buf.size(), &why);
        if (end == 0) {
            // An end of 0 without a fault means that no data was found; it is given a fault of its
            // own so that the message has a cause to describe.
            if (why.fault == DataFileFault::None) why.fault = DataFileFault::HexNoData;
            reason = faultReason(path, why);
            return false;
        }
        // Cut to the end address: data whose last byte is at address 15 gives 16 bytes, whatever
        // maxSize is.
        buf.resize(size_t(end));
        out = std::move(buf);
        return true;
    }
    FILE* f = std::fopen(real.c_str(), "rb");
    if (!f) {
        reason = shown + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than allowed is asked for, so that a longer file shows itself without its size
    // being read: for a maximum of 256, a count of 257 is refused and 256 is accepted.
    out.assign(maxSize + 1, 0);
    size_t n = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    if (n == 0) {
        reason = shown + ": the file is empty";
        return false;
    }
    if (n > maxSize) {
        reason = shown + ": the file is larger than the " + std::to_string(maxSize) + " bytes of the area";
        return false;
    }
    out.resize(n);
    return true;
}

bool saveBufferArea(const std::string& path, FILE* out, uint32_t offset, uint32_t length, std::string& reason)
{
    // Added in 64 bits, because in 32 bits an offset of 0xFFFFFFFF with a length of 2 would wrap
    // to 1 and pass.
    if (uint64_t(offset) + length > UserBuffSize) {
        reason = "the area lies outside the data buffer";
        return false;
    }
    const uint8_t* data = UserBuff + offset;
    if (isStdStream(path)) {
        // The stream may hold the bytes back, so a full disk or a closed pipe may show only at the
        // flush.
        if (std::fwrite(data, 1, length, out) != length || std::fflush(out) != 0) {
            reason = "cannot write standard output";
            return false;
        }
        return true;
    }
    if (isHexName(path)) {
        DataFileError why;
        // The writer gets the data pointer and the length but not the offset. Any count other than
        // length is a failure.
        if (writeIntelHexFile(path, data, length, &why) != length) {
            reason = path + ": " + describe(why).english;
            return false;
        }
        return true;
    }
    if (!replaceFileAtomically(path, data, length)) {
        reason = path + ": cannot write the file: " + std::strerror(errno);
        return false;
    }
    return true;
}
