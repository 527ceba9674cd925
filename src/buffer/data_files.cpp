// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/data_files.h"

#include "buffer/intel_hex.h"
#include "buffer/user_buff.h"
#include "common/routines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Opens a regular file without blocking on a FIFO picked by mistake. -1 on
// failure, with err set; size gets the file's length.
int openRegularFile(const std::string& path, uint64_t& size, DataFileError& err)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = {DataFileFault::CannotOpen, 0, errno};
        return -1;
    }
    // The check uses the open descriptor, not the path, so it describes the very file that will be
    // read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = {DataFileFault::NotRegularFile, 0, 0};
        ::close(fd);
        return -1;
    }
    size = uint64_t(st.st_size);
    return fd;
}

// Reads exactly len bytes from file offset from; false (err set) otherwise.
bool readExactly(int fd, uint64_t from, uint8_t* dest, size_t len, DataFileError& err)
{
    // A single pread may return fewer bytes than asked for, so the loop continues behind what has
    // arrived. A signal that interrupts the call just repeats it.
    size_t got = 0;
    while (got < len) {
        ssize_t n = ::pread(fd, dest + got, len - got, off_t(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = {DataFileFault::ReadError, 0, errno};
            return false;
        }
        if (n == 0) {
            err = {DataFileFault::ReadError, 0, 0}; // the file is shorter now
            return false;
        }
        got += size_t(n);
    }
    return true;
}
} // namespace

// Returns 0 both for a failure and for an empty file; only the fault tells them apart. With why
// null the faults go to a local object, so the code below needs no null checks.
uint64_t binaryFileSize(const std::string& path, DataFileError* why)
{
    DataFileError local;
    DataFileError& err = why ? *why : local;
    err = {};
    uint64_t size = 0;
    int fd = openRegularFile(path, size, err);
    if (fd < 0) return 0;
    ::close(fd);
    if (size == 0) err = {DataFileFault::Empty, 0, 0};
    return size;
}

bool readBinaryRange(const std::string& path, uint64_t from, size_t len, uint8_t* dest, DataFileError* why)
{
    DataFileError local;
    DataFileError& err = why ? *why : local;
    err = {};
    uint64_t size = 0;
    int fd = openRegularFile(path, size, err);
    if (fd < 0) return false;
    // Testing from first keeps size - from from wrapping below zero. For a file of 100 bytes, from
    // 90 allows a len of 10 at most; 11 fails before anything is read.
    bool ok = from <= size && len <= size - from;
    if (!ok) err = {DataFileFault::ReadError, 0, 0};
    ok = ok && readExactly(fd, from, dest, len, err);
    ::close(fd);
    return ok;
}

namespace {
// Opens a binary image that fits the data buffer and hands it to use(fd,
// size, err) -> result; 0 with err set when the file cannot be opened, is
// empty or too large.
template <typename Use> uint32_t withBinaryImage(const std::string& path, DataFileError* why, Use use)
{
    DataFileError local;
    DataFileError& err = why ? *why : local;
    err = {};
    uint64_t size = 0;
    int fd = openRegularFile(path, size, err);
    if (fd < 0) return 0;
    uint32_t result = 0;
    // The size is checked before use runs, so the callback can rely on 1 to UserBuffSize bytes and
    // the narrowing to 32 bits loses nothing. The descriptor belongs to this function: the
    // callback must not close it.
    if (size == 0)
        err = {DataFileFault::Empty, 0, 0};
    else if (size > UserBuffSize)
        err = {DataFileFault::TooLarge, 0, 0};
    else
        result = use(fd, uint32_t(size), err);
    ::close(fd);
    return result;
}
} // namespace

// Reads straight into UserBuff and returns the size, or 0 on failure. A file that is refused
// before reading, such as an empty or too large one, leaves the buffer as it was; a read that
// fails midway does not.
uint32_t IntelBinOpen(const std::string& path, DataFileError* why)
{
    return withBinaryImage(path, why, [](int fd, uint32_t size, DataFileError& err) -> uint32_t {
        if (readExactly(fd, 0, UserBuff, size, err)) return size;
        // Half a file is no image: put back the erased main area.
        fillErased(0, std::min(size_t(size), mainAreaSize()));
        return 0;
    });
}

uint32_t IntelBinToHexFile(const std::string& binPath, const std::string& hexPath, DataFileError* why)
{
    return withBinaryImage(binPath, why, [&](int fd, uint32_t size, DataFileError& err) {
        // Read faults are collected apart from the writer's own, because the writer gets err and
        // learns from the callback only that a piece failed. A recorded read fault then replaces
        // the writer's, so the message names the input file's problem.
        DataFileError readErr;
        uint32_t done = writeIntelHexFilePieces(
            hexPath, size,
            [&](uint64_t off, uint8_t* dest, size_t n) { return readExactly(fd, off, dest, n, readErr); },
            &err);
        if (readErr.fault != DataFileFault::None) err = readErr;
        return done;
    });
}

// Returns 0 for success and 1 for failure, the reverse of the loaders, where 0 means failure. A
// length beyond the buffer is cut to the buffer size.
uint32_t IntelBinSave(const std::string& path, uint32_t length, DataFileError* why)
{
    if (why) *why = {};
    size_t len = std::min<size_t>(length, UserBuffSize);
    bool ok = replaceFileAtomicallyWith(path, [len](int fd) {
        size_t done = 0;
        while (done < len) {
            // Each call is offered at most 64 MiB, and may take less; done advances by what was
            // really written, so the next call resumes there.
            ssize_t n = ::write(fd, UserBuff + done, std::min<size_t>(len - done, 64u << 20));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    });
    if (ok) return 0;
    if (why) *why = {DataFileFault::WriteError, 0, errno};
    return 1;
}

namespace {
// Whether the k-th UTF-8 character from the end of s is c.
bool charFromEndIs(const std::string& s, size_t k, char c)
{
    size_t seen = 0;
    for (size_t i = s.size(); i-- > 0;) {
        if ((uint8_t(s[i]) & 0xC0) == 0x80) continue;
        if (++seen == k) return s[i] == c;
    }
    return false;
}

// Counts the bytes that start a UTF-8 character, that is, all but the continuation bytes.
size_t charCount(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string fileNamePart(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

std::string FileNameAutoAddBinHex(int kind, const std::string& name)
{
    // A dot fourth or fifth from the end counts as an extension: a.bin and a.json stay unchanged.
    // a.c has too few characters and becomes a.c.bin for kind 1. The length test also gives a bare
    // .bin another ending.
    if (charCount(name) > 4 && (charFromEndIs(name, 4, '.') || charFromEndIs(name, 5, '.'))) return name;
    switch (kind) {
    case 1:
        return name + ".bin";
    case 2:
        return name + ".hex";
    case 3:
        return name + ".dat";
    default:
        return name;
    }
}

std::string lowerExtension(const std::string& path)
{
    // The directory is cut off first, so a dot in a folder name, as in v1.2/image, is not taken
    // for an extension.
    std::string name = fileNamePart(path);
    size_t dot = name.find_last_of('.');
    // No dot and a trailing dot both give an empty result; otherwise the result includes the dot,
    // so FW.HEX yields .hex.
    if (dot == std::string::npos || dot + 1 == name.size()) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// An explicit filter choice wins over the name: with filter 1, a file ending in .hex is still read
// as binary. Under other filters the extension decides, and only an unfamiliar or absent one leads
// to IsHexFile.
DataFileKind readerForDialog(int filterIndex, const std::string& path)
{
    if (filterIndex == 2) return DataFileKind::IntelHex;
    if (filterIndex == 1) return DataFileKind::Binary;
    std::string ext = lowerExtension(path);
    if (ext == ".hex") return DataFileKind::IntelHex;
    if (ext == ".bin") return DataFileKind::Binary;
    return IsHexFile(path) ? DataFileKind::IntelHex : DataFileKind::Binary;
}

DataFileKind readerForRecent(const std::string& path)
{
    std::string ext = lowerExtension(path);
    if (ext == ".hex") return DataFileKind::IntelHex;
    if (ext == ".bin") return DataFileKind::Binary;
    // Unlike in the dialog, a name without an extension is taken as binary at once, without asking
    // IsHexFile.
    if (ext.empty()) return DataFileKind::Binary;
    return IsHexFile(path) ? DataFileKind::IntelHex : DataFileKind::Binary;
}

InfoLine describe(const DataFileError& e)
{
    // Adds the system's reason only when an error number was stored; a read that met the end of
    // the file early has 0 and gets the plain sentence.
    auto sys = [&e] {
        return e.errnoValue ? std::string(": ") + std::strerror(e.errnoValue) : std::string();
    };
    // For faults tied to one line of a HEX file. HexNoData concerns the whole file, so it is
    // worded without a line number.
    auto at = [&e](const char* en, const char* zh) {
        std::string n = std::to_string(e.line);
        return InfoLine{"line " + n + ": " + en, "第 " + n + " 行: " + zh, InfoColour::Red};
    };
    switch (e.fault) {
    case DataFileFault::None:
        return {"", "", InfoColour::Green};
    case DataFileFault::CannotOpen:
        return {"The file cannot be opened" + sys(), "无法打开文件" + sys(), InfoColour::Red};
    case DataFileFault::NotRegularFile:
        return {"Not a regular file", "不是普通文件", InfoColour::Red};
    case DataFileFault::Empty:
        return {"The file is empty", "文件为空", InfoColour::Red};
    case DataFileFault::TooLarge:
        return {"The file is larger than the 512 MiB buffer", "文件大于 512 MiB 缓冲区", InfoColour::Red};
    case DataFileFault::ReadError:
        return {"The file cannot be read" + sys(), "无法读取文件" + sys(), InfoColour::Red};
    case DataFileFault::WriteError:
        return {"The file cannot be written" + sys(), "无法写入文件" + sys(), InfoColour::Red};
    case DataFileFault::HexNoColon:
        return at("the line does not start with ':'", "该行不是以 ':' 开头");
    case DataFileFault::HexBadDigit:
        return at("a character that is not a hexadecimal digit", "含有非十六进制字符");
    case DataFileFault::HexShortRecord:
        return at("the record is shorter than its byte count", "记录短于其字节数");
    case DataFileFault::HexLongRecord:
        return at("the record is longer than its byte count", "记录长于其字节数");
    case DataFileFault::HexBadChecksum:
        return at("the record checksum is wrong", "记录校验和错误");
    case DataFileFault::HexBadAddressRecord:
        return at("the address record is too short", "地址记录长度错误");
    case DataFileFault::HexOutsideBuffer:
        return at("data at or above the end of the 512 MiB buffer", "数据超出 512 MiB 缓冲区");
    case DataFileFault::HexNoData:
        return {"The file holds no data records", "文件中没有数据记录", InfoColour::Red};
    }
    // Reached only by a value outside the enumeration, as each listed fault returns above.
    return {"", "", InfoColour::Red};
}
