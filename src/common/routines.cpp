// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/routines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Shared helpers for whole-file load and save, memory and string copies, number and hexadecimal
// text, and a checksum. A save runs as one chain: SaveFile calls replaceFileAtomically, which
// hands a writing callback to replaceFileAtomicallyWith, and that puts the finished file in place.
// Hexadecimal text in both directions goes through this digit table. State that outlives a call is
// midchar's result buffer and the counter for temporary names.
constexpr char hexDigits[] = "0123456789ABCDEF";

int hexValue(char c)
{
    // strchr also finds the table's terminating zero, at index 16, so c is tested as well.
    // Characters outside the table, lower-case letters included, read as 0.
    const char* p = std::strchr(hexDigits, c);
    return (p && c) ? int(p - hexDigits) : 0;
}

} // namespace

bool writeAllBytes(int fd, const void* src, size_t len)
{
    auto* p = static_cast<const uint8_t*>(src);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

// ---- whole files -----------------------------------------------------------

uint32_t LoadFile(const char* fileName, void* dest, size_t capacity)
{
    if (!fileName || !dest) return 0;
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; the
    // regular-file check below refuses it. Regular files ignore the flag.
    int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    // An empty file is refused because 0 is the failure result, and a size above 32 bits could not
    // be returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || uint64_t(st.st_size) > capacity ||
        uint64_t(st.st_size) > UINT32_MAX) {
        ::close(fd);
        return 0;
    }
    size_t want = size_t(st.st_size), got = 0;
    auto* p = static_cast<uint8_t*>(dest);
    while (got < want) {
        ssize_t n = ::read(fd, p + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        // A file that shrinks while it is read ends early: the result is 0, though dest already
        // holds the part that was read.
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    return got == want ? uint32_t(want) : 0;
}

namespace {

// The file a save lands in: a symbolic link is followed to its target (also
// a target that does not exist yet), so saving through a link rewrites what
// it points at and leaves the link itself alone.
std::string saveTarget(const std::string& fileName)
{
    std::string path = fileName;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // One byte more than the reported length: readlink cuts without notice, so a result that
        // fills the buffer counts as cut off and the path is returned unresolved.
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || size_t(n) >= link.size()) return path;
        link.resize(size_t(n));
        if (link[0] == '/') {
            path = link;
        } else {
            // A relative target is resolved against the link's own folder: /a/b pointing to c
            // gives /a/c.
            size_t slash = path.find_last_of('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return path; // a loop of links: the open below fails on it
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // A bare name lies in the current folder. For a file directly under the root, cutting at slash
    // 0 would leave an empty string, hence "/".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives an unnamed file opened with O_TMPFILE a name.
bool linkUnnamed(int fd, const std::string& name)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // AT_SYMLINK_FOLLOW links the open file behind the /proc entry, not the entry itself. A name
    // already in use fails with EEXIST.
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A fresh name beside the target for the finished file, to be renamed over it.
bool linkUnderFreshName(int fd, const std::string& target, std::string& tmpName)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // The process id separates running programs and the counter separates attempts, so process
        // 4711 tries .4711.1, then .4711.2.
        std::snprintf(suffix, sizeof suffix, ".%d.%u", int(::getpid()), ++counter);
        tmpName = target + suffix;
        if (linkUnnamed(fd, tmpName)) return true;
        // Only a taken name is worth another attempt; other errors are left in errno for the
        // caller.
        if (errno != EEXIST) return false;
    }
    return false;
}

// Syncing the file covers its contents; syncing the folder makes its new name durable too. Failure
// is ignored, as the file is already in place by then.
void syncFolder(const std::string& folder)
{
    int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    (void)::fsync(d);
    ::close(d);
}

} // namespace

bool replaceFileAtomically(const std::string& fileName, const void* src, size_t len)
{
    // A null src passes with len 0 and produces an empty file.
    if (!src && len) {
        errno = EINVAL;
        return false;
    }
    return replaceFileAtomicallyWith(fileName, [src, len](int fd) { return writeAllBytes(fd, src, len); });
}

bool replaceFileAtomicallyWith(const std::string& fileName, const std::function<bool(int fd)>& writeContent)
{
    if (fileName.empty() || !writeContent) {
        errno = EINVAL;
        return false;
    }
    const std::string target = saveTarget(fileName);
    const std::string folder = folderOf(target);
    // The replaced file keeps its permissions (a private 0600 file stays
    // private); a new one gets the usual ones.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing) {
        if (!S_ISREG(old.st_mode)) {
            errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        mode = old.st_mode & 07777;
    }

    // An unnamed file first: a save killed half-way leaves nothing behind.
    // File systems without unnamed files get a named temporary instead.
    std::string tmpName;
    bool named = false;
    // Naming it needs /proc.
    int fd = ::access("/proc/self/fd", X_OK) == 0
                 ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                 : -1;
    if (fd < 0) {
        tmpName = target + ".XXXXXX";
        fd = ::mkstemp(tmpName.data());
        if (fd < 0) return false;
        named = true;
    }
    int why = 0;
    errno = 0;
    auto step = [&why](bool done) {
        if (!done && !why) why = errno ? errno : EIO;
        return done;
    };
    bool ok = step(writeContent(fd)) && step(::fsync(fd) == 0) && step(::fchmod(fd, mode) == 0);
    if (ok && replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the owner's group or root may keep them; the file is then ours.
        }
    if (ok && !named) {
        // Straight into place when the target is new; otherwise a name of
        // its own, renamed over the old file below.
        if (!replacing && linkUnnamed(fd, target)) {
            ::close(fd);
            syncFolder(folder);
            return true;
        }
        ok = step(linkUnderFreshName(fd, target, tmpName));
        named = ok;
    }
    ok = step(::close(fd) == 0) && ok;
    if (ok && step(::rename(tmpName.c_str(), target.c_str()) == 0)) {
        syncFolder(folder);
        return true;
    }
    if (named) ::unlink(tmpName.c_str());
    errno = why;
    return false;
}

uint32_t SaveFile(const char* fileName, const void* src, size_t len)
{
    if (!fileName) return 1;
    return replaceFileAtomically(fileName, src, len) ? 0 : 1;
}

// ---- copies ----------------------------------------------------------------

void mov_rtr(void* obj, const void* src, uint32_t len)
{
    // A null src zeroes just the first byte of obj, whatever len is.
    if (!src) {
        *static_cast<char*>(obj) = 0;
        return;
    }
    std::memmove(obj, src, len);
}

void mov_urtr(void* obj, const void* src, int32_t len)
{
    // Without this test a len of -1 would turn into 4294967295 bytes.
    if (len > 0) mov_rtr(obj, src, uint32_t(len));
}

void mov_irtr(uint32_t* obj, const uint32_t* src, uint32_t len)
{
    std::memmove(obj, src, size_t(len) * sizeof(uint32_t));
}

void mov_rtrl(char16_t* obj, const char16_t* src, uint32_t len)
{
    std::memmove(obj, src, size_t(len) * sizeof(char16_t));
}

// Copies the zero, then stops. If the first len elements of src hold no zero, obj gets no
// terminator: "AB" with len 2 writes two letters only.
template <typename C> static void copyUntilZero(C* obj, const C* src, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i) {
        obj[i] = src[i];
        if (src[i] == 0) return;
    }
}

void mov_ctr(char* obj, const char* src, uint32_t len)
{
    copyUntilZero(obj, src, len);
}
void mov_ctrl(char16_t* obj, const char16_t* src, uint32_t len)
{
    copyUntilZero(obj, src, len);
}

// Writes src from obj's terminator on, so obj needs room for both texts and a new terminator. If
// obj has no zero in its first 4096 elements, it counts as empty and is overwritten from the
// start.
template <typename C> static void appendBounded(C* obj, const C* src, bool terminateWhenFull)
{
    constexpr size_t limit = 4096;
    size_t end = 0;
    while (end < limit && obj[end] != 0)
        ++end;
    if (end == limit) end = 0;
    size_t i = 0;
    for (; i < limit && src[i] != 0; ++i)
        obj[end + i] = src[i];
    // When src fills all 4096 elements, mov_rte still adds a terminator and mov_rtel does not.
    if (i < limit || terminateWhenFull) obj[end + i] = 0;
}

void mov_rte(char* obj, const char* src)
{
    appendBounded(obj, src, true);
}
void mov_rtel(char16_t* obj, const char16_t* src)
{
    appendBounded(obj, src, false);
}

// Keeps the low byte of each unit, so 0x4E2D becomes 0x2D. The stop test looks at the whole unit:
// 0x0100 stores a zero byte and the copy goes on.
void mov_rtr_s_l(char* obj, const char16_t* src, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i) {
        obj[i] = char(src[i] & 0xFF);
        if (src[i] == 0) return;
    }
}

// Bytes are sign-extended: 0x41 gives 0x0041, 0xB0 gives 0xFFB0. A zero does not end this copy.
void mov_rtr_l_s(char16_t* obj, const char* src, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i)
        obj[i] = char16_t(int16_t(int8_t(src[i])));
}

// Widens like mov_rtr_l_s but ends with the copied terminator.
void charTowchar(char16_t* obj, const char* src)
{
    constexpr size_t limit = 65536;
    for (size_t i = 0; i < limit; ++i) {
        if (src[i] == 0) {
            obj[i] = 0;
            return;
        }
        obj[i] = char16_t(int16_t(int8_t(src[i])));
    }
}

void wcharTochar(char16_t* obj, const char* src)
{
    charTowchar(obj, src);
}

// Stops before the zero and does not copy it, so obj keeps whatever followed the copied
// characters.
void TCHARtoChar(const char16_t* src, char* obj)
{
    constexpr size_t limit = 4194304;
    for (size_t i = 0; i < limit && src[i] != 0; ++i)
        obj[i] = char(src[i] & 0xFF);
}

// ---- strings ---------------------------------------------------------------

int32_t slen(const char* s)
{
    const void* z = std::memchr(s, 0, 100000);
    // Text without a zero in its first 100000 bytes counts as length 0.
    return z ? int32_t(static_cast<const char*>(z) - s) : 0;
}

// Gives the 1-based position of the first difference, or 0 when equal: "ABC" against "ABD" gives
// 3. A zero byte does not end the comparison.
int32_t CompCharC(const char* a, const char* b, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return i + 1;
    return 0;
}

int32_t CompChar(char* a, const char* b, int32_t count)
{
    return CompCharC(a, b, count);
}

int32_t find_str(const char* s, const char* pattern, int32_t count)
{
    for (int32_t i = 0; i <= count - 2; ++i) {
        if (s[i] == 0) return 0;
        if (s[i] == pattern[0]) return i;
    }
    return 0;
}

// start is 1-based, and count is held to 0..49 to leave room for the terminator: "ABCDE" with 2
// and 3 gives "BCD". The copy ignores any zero in s, so s must hold start - 1 + count bytes.
char* midchar(const char* s, int32_t start, int32_t count)
{
    if (count < 0) count = 0;
    if (count > 49) count = 49;
    if (start < 1) start = 1;
    std::memcpy(retdat, s + start - 1, size_t(count));
    retdat[count] = 0;
    return retdat;
}

// ---- number <-> text -------------------------------------------------------

std::string decToHex1b(int32_t n, int32_t digits)
{
    if (digits <= 0) return {};
    if (digits > 8) digits = 8;
    std::string out(size_t(digits), '0');
    // Unsigned, so a negative n shows its two's complement: -1 in four digits is FFFF. Digits that
    // do not fit are lost at the top: 0x1234 in two digits is 34.
    uint32_t v = uint32_t(n);
    for (int32_t i = digits - 1; i >= 0; --i, v >>= 4)
        out[size_t(i)] = hexDigits[v & 0xF];
    return out;
}

std::string decTo2Hex(int32_t n)
{
    return decToHex1b(n, 2);
}

std::string decToHex(int32_t n)
{
    std::string h = decToHex1b(n, 8);
    return h.substr(0, 4) + " " + h.substr(4);
}

std::string decTo4Hex(int32_t n)
{
    // Index 5 skips the high half and the space: 0x12345678 gives "5678".
    return decToHex(n).substr(5);
}

int8_t hexToChar(const std::string& oneChar)
{
    if (oneChar.size() != 1) return 0;
    return int8_t(hexValue(oneChar[0]));
}

uint8_t hexToUchar(const std::string& text)
{
    // The first character is the high digit even when it stands alone: "A" gives 0xA0.
    int hi = text.size() >= 1 ? hexValue(text[0]) : 0;
    int lo = text.size() >= 2 ? hexValue(text[1]) : 0;
    return uint8_t(hi * 16 + lo);
}

uint32_t hexToInt(const std::string& text)
{
    // Characters, not bytes: a multi-byte UTF-8 character counts once.
    std::string t = text;
    size_t chars = 0;
    for (unsigned char c : t)
        chars += (c & 0xC0) != 0x80;
    std::string norm;
    if (chars == t.size()) {
        // Nine characters are taken as the 'XXXX XXXX' form of decToHex and the fifth is dropped
        // unseen. Shorter text is padded on the left, so "1F" reads as 0000001F; other long text
        // keeps its first eight.
        if (t.size() == 9)
            norm = t.substr(0, 4) + t.substr(5, 4);
        else if (t.size() < 8)
            norm = std::string(8 - t.size(), '0') + t;
        else
            norm = t.substr(0, 8);
    } else {
        // Non-ASCII input: every non-ASCII character reads as digit 0.
        std::string ascii;
        for (size_t i = 0; i < t.size(); ++i) {
            unsigned char c = t[i];
            if ((c & 0xC0) == 0x80) continue;
            ascii += c < 0x80 ? char(c) : 'x';
        }
        // ascii holds one-byte characters only, so the nested call takes the branch above and goes
        // no deeper. hexValue turns each 'x' into 0.
        return hexToInt(ascii);
    }
    uint32_t v = 0;
    for (char c : norm)
        v = (v << 4) | uint32_t(hexValue(c));
    return v;
}

uint32_t charhexToint(const char* s)
{
    // The terminator must lie within the first 8 bytes, so more than seven digits give 0.
    if (!std::memchr(s, 0, 8)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 7 && s[i]; ++i)
        v = (v << 4) + uint32_t(hexValue(s[i]));
    return v;
}

int32_t deccharToint(const char* s, int32_t length)
{
    int32_t v = 0, place = 1;
    // Goes from the last character back while place grows 1, 10, 100. A dot uses up no place, so
    // "3.3" with length 3 gives 33.
    for (int32_t i = length - 1; i >= 0; --i) {
        if (s[i] == '.') continue;
        v += int32_t(uint8_t(uint8_t(s[i]) - 48)) * place;
        place *= 10;
    }
    return v;
}

uint32_t sysDecToInt(const std::string& text)
{
    if (text.empty() || text.size() > 10) return 0;
    // Only the plain form counts: leading zeros, signs and spaces give 0, so 0 can mean zero or
    // refused.
    if (text.size() > 1 && text[0] == '0') return 0;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + uint64_t(c - '0');
    }
    return v <= 2147483647u ? uint32_t(v) : 0;
}

int32_t StringToint(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int64_t v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Past the 32-bit range digits are still consumed but no longer added, so v cannot
        // overflow; the limits below then clamp it. "99999999999" gives 2147483647.
        if (v < 2147483648LL) v = v * 10 + (text[i] - '0');
    }
    if (!any) return 0;
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return int32_t(v);
}

int32_t charStrToint(const char* s, int32_t len)
{
    int32_t v = 0;
    // Begins at index 1, passing over the first character: "x123" with len 4 gives 123.
    for (int32_t i = 1; i < len; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// ---- checksum --------------------------------------------------------------

std::string chsum(const char* hexPairs)
{
    int32_t n = slen(hexPairs);
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; i += 2) {
        int hi = hexValue(hexPairs[i]);
        int lo = i + 1 < n ? hexValue(hexPairs[i + 1]) : 0;
        sum += uint32_t(hi * 16 + lo);
    }
    // The two's complement of the byte sum, so that data and checksum add up to 0 modulo 256:
    // "0102" sums to 3 and gives "FD". The outer mask turns 0x100 into 0 when the sum is 0.
    return decToHex1b(int32_t((0x100 - (sum & 0xFF)) & 0xFF), 2);
}

// ---- protocol class names --------------------------------------------------

std::string pmCharToStr(uint8_t code)
{
    static const char* names[] = {"ALL", "SPI", "QuadIO", "I2C", "MicroWire", "MCU"};
    return code < 6 ? names[code] : "";
}

// Code 1 is "SPI_Flash" here but "SPI" in pmCharToStr, so the two sets of names are not
// interchangeable. Unknown names give 0.
uint8_t pmStrTobyte(const std::string& name)
{
    if (name == "SPI_Flash") return 1;
    if (name == "QuadIO") return 2;
    if (name == "I2C") return 3;
    if (name == "MicroWire") return 4;
    if (name == "MCU") return 5;
    return 0;
}
