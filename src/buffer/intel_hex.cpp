// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/intel_hex.h"

#include "buffer/user_buff.h"
#include "common/routines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Turns Intel HEX text into buffer bytes and buffer bytes back into text. When reading, readPass
// hands file chunks to IntelHexReader::feed, which cuts them into lines for parseLine; base_
// carries the last address record over to the data records after it, and the first fault or the
// end record stops the pass. readIntelHexFile may make two passes, so that a file is checked
// before anything is stored that undo could not restore; scanning and filling need just one. When
// writing, HexEmitter lays out the records and hands full pieces to a flush callback, which sends
// them to a file or a string.
constexpr uint16_t notHex = 0x100;

// A non-digit gets bit 8, which no digit value 0-15 has, so parseLine can OR many look-ups
// together and test them once. 'A' and 'a' both give 10, 'G' gives 0x100.
constexpr std::array<uint16_t, 256> makeDigitTable()
{
    std::array<uint16_t, 256> t{};
    for (auto& v : t)
        v = notHex;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = uint16_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[size_t(c)] = uint16_t(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[size_t(c)] = uint16_t(c - 'a' + 10);
    return t;
}
constexpr std::array<uint16_t, 256> digitValue = makeDigitTable();

// The two upper-case digits of every byte, in text order.
constexpr std::array<std::array<char, 2>, 256> makePairTable()
{
    constexpr char hex[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> t{};
    // Byte 0x3F picks hex[3] and hex[15], the text "3F".
    for (size_t b = 0; b < 256; ++b)
        t[b] = {hex[b >> 4], hex[b & 15]};
    return t;
}
constexpr std::array<std::array<char, 2>, 256> pairText = makePairTable();

// '\n' is absent because feed has already cut the line there; the '\r' of a CR LF pair is still on
// it.
bool isTrailingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}
} // namespace

// dest may be null only with directEnd 0, storeAll false and no fillAhead call, since then no
// record is copied.
IntelHexReader::IntelHexReader(uint8_t* dest, size_t destSize, size_t directEnd, bool storeAll)
    : dest_(dest), destSize_(destSize), directEnd_(std::min(directEnd, destSize)), storeAll_(storeAll)
{
}

// Keeps the first fault and ignores later ones. feed counts line_ up before it parses, so the
// number stored is 1-based.
void IntelHexReader::fail(DataFileFault f)
{
    if (error_.fault == DataFileFault::None) error_ = {f, line_, 0};
}

uint64_t IntelHexReader::endAddress() const
{
    return highestDataEnd_;
}

size_t IntelHexReader::feed(const char* text, size_t len, bool atEnd)
{
    size_t pos = 0;
    // Tested before each line, so text behind the end record or a fault is never looked at.
    while (!finished()) {
        const char* start = text + pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', len - pos));
        if (!nl) {
            if (!atEnd) {
                // No further text could make this line acceptable, so it is refused now. This also
                // bounds the unfinished rest a caller has to carry over to maxLineLength bytes.
                if (len - pos > maxLineLength) {
                    ++line_;
                    parseLine(start, len - pos); // refused for its length alone
                }
                return pos;
            }
            // When the text ends in '\n' nothing is left here, and no extra line is counted.
            if (pos < len) {
                ++line_;
                parseLine(start, len - pos);
            }
            return len;
        }
        size_t n = size_t(nl - start);
        ++line_;
        parseLine(start, n);
        pos += n + 1;
    }
    return pos;
}

// Checks one line and carries it out. Each test relies on the ones before it: the count digits
// give the expected length, the length makes the digit loop stay inside the line, and nothing is
// stored or moved until the checksum holds.
void IntelHexReader::parseLine(const char* p, size_t n)
{
    // Judged before anything else, so the verdict does not depend on how
    // much of an overlong line has arrived.
    if (n > maxLineLength)
        return fail(p[0] == ':' ? DataFileFault::HexLongRecord : DataFileFault::HexNoColon);
    while (n > 0 && isTrailingSpace(p[n - 1]))
        --n;
    if (n == 0) return; // blank lines carry nothing
    if (p[0] != ':') return fail(DataFileFault::HexNoColon);
    // Unsigned, so that characters from 0x80 up index the table's upper half instead of becoming
    // negative.
    const auto* s = reinterpret_cast<const uint8_t*>(p + 1);
    size_t digits = n - 1;
    if (digits < 2) return fail(DataFileFault::HexShortRecord);
    uint32_t hi = digitValue[s[0]], lo = digitValue[s[1]];
    if ((hi | lo) & notHex) return fail(DataFileFault::HexBadDigit);
    uint32_t count = (hi << 4) | lo;
    // count, two address bytes, type, data, checksum
    size_t need = 2 * (count + 5);
    // A damaged digit is reported ahead of a missing one. Count 0x10 needs 2 * (16 + 5) = 42
    // digits; with 40 good ones the record is short, with a 'Z' among them it is a bad digit.
    if (digits < need) {
        for (size_t i = 2; i < digits; ++i)
            if (digitValue[s[i]] & notHex) return fail(DataFileFault::HexBadDigit);
        return fail(DataFileFault::HexShortRecord);
    }
    if (digits > need) return fail(DataFileFault::HexLongRecord);

    // Large enough for the highest count: 255 data bytes and the 5 others.
    uint8_t rec[260];
    uint32_t bad = 0, sum = 0;
    for (size_t i = 0; i < count + 5; ++i) {
        uint32_t h = digitValue[s[2 * i]], l = digitValue[s[2 * i + 1]];
        // A bad digit leaves a meaningless byte in rec, which does no harm because bad is tested
        // before rec is used.
        bad |= h | l;
        uint8_t b = uint8_t((h << 4) | l);
        rec[i] = b;
        sum += b;
    }
    if (bad & notHex) return fail(DataFileFault::HexBadDigit);
    // The checksum byte brings the sum of all bytes to a multiple of 256: for ":00000001FF" it is
    // 0x01 + 0xFF = 0x100.
    if (sum & 0xFF) return fail(DataFileFault::HexBadChecksum);

    uint32_t address = (uint32_t(rec[1]) << 8) | rec[2];
    const uint8_t* data = rec + 4;
    switch (rec[3]) {
    case 0x00: {
        // Needs 64 bits: with base_ 0xFFFF0000, address 0xFFFF and 255 bytes the end is
        // 0x1000000FE, which in 32 bits would wrap to a small offset and pass the bounds check.
        uint64_t at = base_ + address;
        if (count && at + count > destSize_) return fail(DataFileFault::HexOutsideBuffer);
        if (count == 0) break; // an empty data record places nothing
        if (fillAhead_ && at + count > directEnd_) {
            // The erased run grows just ahead of the data, so gaps below
            // the highest record hold the fill without a pass to find it.
            if (at > directEnd_) std::memset(dest_ + directEnd_, erasedByte, size_t(at - directEnd_));
            // The record now lies below directEnd_, so the test that follows stores it. With
            // directEnd_ 0x20 and 16 bytes at 0x30, 0x20-0x2F are erased and directEnd_ becomes
            // 0x40.
            directEnd_ = size_t(at + count);
        }
        // A record that straddles directEnd_ is deferred whole, never stored in part.
        if (storeAll_ || at + count <= directEnd_) {
            std::memcpy(dest_ + at, data, count);
            // One range around everything stored, gaps included; undo erases all of it.
            writtenLo_ = std::min<size_t>(writtenLo_, size_t(at));
            writtenHi_ = std::max<size_t>(writtenHi_, size_t(at + count));
        } else {
            deferred_ = true;
        }
        // Records may come in any order: the image ends at the highest byte.
        highestDataEnd_ = std::max(highestDataEnd_, at + count);
        lowestDataStart_ = std::min(lowestDataStart_, at);
        break;
    }
    case 0x01:
        endRecordSeen_ = true;
        break;
    // Both types replace base_ rather than add to it. A value of 0x1000 in type 02 and a value of
    // 0x0001 in type 04 both give 0x10000.
    case 0x02:
    case 0x04:
        // An address record without data bytes puts the base back to 0.
        if (count == 0) {
            base_ = 0;
        } else if (count < 2) {
            return fail(DataFileFault::HexBadAddressRecord);
        } else {
            uint64_t v = (uint64_t(data[0]) << 8) | data[1];
            base_ = rec[3] == 0x02 ? v << 4 : v << 16;
        }
        break;
    default: // start addresses (03, 05) and unknown types carry no data
        break;
    }
}

namespace {
// Closes the descriptor on every way out of a function. A copy would close it a second time, so it
// is handed on by reference.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// One pass over the file. False on a read error (why set).
bool readPass(int fd, IntelHexReader& reader, size_t chunkSize, DataFileError& why)
{
    // The second pass of readIntelHexFile uses the same descriptor, which the first has left
    // further on.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        why = {DataFileFault::ReadError, 0, errno};
        return false;
    }
    std::vector<char> buf(chunkSize);
    size_t have = 0;
    bool eof = false;
    // A fault found by the reader also ends the loop and returns true; callers must ask
    // reader.failed() themselves.
    while (!reader.finished() && !eof) {
        // There must be room left in buf, or read would return 0 and pass for the end of the file.
        // Chunks of at least twice maxLineLength ensure it, as feed leaves no more than
        // maxLineLength bytes behind.
        ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = {DataFileFault::ReadError, 0, errno};
            return false;
        }
        // The empty read still goes through feed once, so that a last line without a line end is
        // parsed.
        eof = n == 0;
        have += size_t(n);
        size_t used = reader.feed(buf.data(), have, eof);
        // The unfinished line moves to the front for the next read to complete; source and target
        // may overlap.
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
    }
    return true;
}

bool openHexFile(const std::string& path, Fd& f, DataFileError& err)
{
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) {
        err = {DataFileFault::CannotOpen, 0, errno};
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the file examined is the one that is
    // read.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = {DataFileFault::NotRegularFile, 0, 0};
        return false;
    }
    if (st.st_size == 0) {
        err = {DataFileFault::Empty, 0, 0};
        return false;
    }
    (void)::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}
} // namespace

IntelHexSpan scanIntelHexFile(const std::string& path, size_t destSize, DataFileError* why)
{
    DataFileError local;
    DataFileError& err = why ? *why : local;
    err = {};
    Fd f;
    if (!openHexFile(path, f, err)) return {};
    // Nothing lies below directEnd 0, so every record is only checked.
    IntelHexReader scan(nullptr, destSize, 0, false);
    if (!readPass(f.fd, scan, 4u << 20, err)) return {};
    if (scan.failed()) {
        err = scan.error();
        return {};
    }
    // Data records of count 0 do not move the end, so a file with only those is refused here too.
    if (scan.endAddress() == 0) {
        err = {DataFileFault::HexNoData, 0, 0};
        return {};
    }
    return {scan.startAddress(), scan.endAddress()};
}

// The reader starts with directEnd 0 and pushes it up as records arrive, so each one is stored in
// this single pass, in whatever order they come.
uint64_t readIntelHexFileFilling(const std::string& path, uint8_t* dest, size_t destSize, DataFileError* why)
{
    DataFileError local;
    DataFileError& err = why ? *why : local;
    err = {};
    Fd f;
    if (!openHexFile(path, f, err)) return 0;
    IntelHexReader reader(dest, destSize, 0, false);
    reader.fillAhead();
    if (!readPass(f.fd, reader, 4u << 20, err)) return 0;
    if (reader.failed()) {
        err = reader.error();
        return 0;
    }
    if (reader.endAddress() == 0) err = {DataFileFault::HexNoData, 0, 0};
    return reader.endAddress();
}

// With filledEnd 0x1000 and data up to 0x2000, the first pass stores the records below 0x1000 and
// checks the rest; the second then stores them all. A file that fits below filledEnd needs no
// second pass.
uint64_t readIntelHexFile(const std::string& path, uint8_t* dest, size_t destSize, size_t filledEnd,
                          DataFileError* why, size_t chunkSize)
{
    DataFileError local;
    DataFileError& err = why ? *why : local;
    err = {};
    chunkSize = std::max(chunkSize, 2 * IntelHexReader::maxLineLength);
    Fd f;
    if (!openHexFile(path, f, err)) return 0;

    // First pass: check everything, store only what a refusal can undo.
    IntelHexReader check(dest, destSize, filledEnd, false);
    bool readOk = readPass(f.fd, check, chunkSize, err);
    // Writing the erased byte restores the old content only because the caller vouches that
    // dest[0, filledEnd) held it, and the first pass stores nothing beyond that.
    auto undo = [&] {
        if (check.writtenLo() < check.writtenHi())
            std::memset(dest + check.writtenLo(), erasedByte, check.writtenHi() - check.writtenLo());
    };
    if (!readOk) {
        undo();
        return 0;
    }
    if (check.failed()) {
        err = check.error();
        undo();
        return 0;
    }
    uint64_t end = check.endAddress();
    if (end == 0) {
        err = {DataFileFault::HexNoData, 0, 0};
        undo();
        return 0;
    }
    if (check.deferred()) {
        // Stores every record again, not just the deferred ones, so that where records overlap the
        // later one in the file wins.
        IntelHexReader store(dest, destSize, 0, true);
        if (!readPass(f.fd, store, chunkSize, err)) return 0;
        if (store.failed()) { // the file changed between the passes
            err = store.error();
            return 0;
        }
        end = store.endAddress();
    }
    return end;
}

uint32_t IntelHexOpen(const std::string& path, size_t filledEnd, DataFileError* why)
{
    // filledEnd is a promise about UserBuff, so it is cut to the buffer's size.
    return uint32_t(readIntelHexFile(path, UserBuff, UserBuffSize, std::min(filledEnd, UserBuffSize), why));
}

bool IsHexFile(const std::string& path)
{
    Fd f;
    // Non-blocking open and a regular-file check: a FIFO picked by mistake
    // must not freeze the window.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) return false;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char head[512];
    size_t have = 0;
    // read may return fewer bytes than asked for, so this goes on until head is full or the file
    // ends; a read error counts as the end.
    while (have < sizeof head) {
        ssize_t n = ::read(f.fd, head + have, sizeof head - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += size_t(n);
    }
    if (have == 0 || head[0] != ':') return false;
    int recordLines = 0;
    for (size_t i = 0; i < have; ++i) {
        // Either character ends a line, so CR-only text is recognised too. In CR LF the '\n' also
        // sits at a line start but is no ':', so no line counts twice.
        bool lineStart = i == 0 || head[i - 1] == '\r' || head[i - 1] == '\n';
        if (lineStart && head[i] == ':' && ++recordLines >= 2) return true;
    }
    return false;
}

// ---- writer ----------------------------------------------------------------

namespace {
// Like the other put functions, returns the position behind what it wrote, adds no terminating
// zero and leaves it to the caller to have room.
inline char* putByte(char* o, uint8_t b)
{
    std::memcpy(o, pairText[b].data(), 2);
    return o + 2;
}

inline char* putRecord(char* o, uint8_t count, uint16_t address, uint8_t type, const uint8_t* data)
{
    *o++ = ':';
    uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    o = putByte(o, count);
    o = putByte(o, uint8_t(address >> 8));
    o = putByte(o, uint8_t(address));
    o = putByte(o, type);
    for (uint32_t i = 0; i < count; ++i) {
        o = putByte(o, data[i]);
        sum += data[i];
    }
    // For segment 1 the bytes 02, 04 and 01 add up to 7, giving F9. When the low byte of the sum
    // is 0, the 0x100 is cut to 00.
    o = putByte(o, uint8_t(0x100 - (sum & 0xFF)));
    *o++ = '\r';
    *o++ = '\n';
    return o;
}

// A full 16-byte data record, the bulk of every file: the 32 digits come from
// one vector conversion instead of 16 table look-ups.
inline char* putDataRecord16(char* o, uint16_t address, const uint8_t* data)
{
#if defined(__SSE2__)
    std::memcpy(o, ":10", 3);
    o = putByte(o + 3, uint8_t(address >> 8));
    o = putByte(o, uint8_t(address));
    o[0] = '0';
    o[1] = '0';
    o += 2;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // The shift works on 16-bit lanes and pulls bits of the neighbouring byte into the upper half;
    // the mask removes them.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i lo = _mm_and_si128(v, nibble);
    // 9 gives '9'; 10 gives 0x30 + 10 + 7 = 0x41, 'A'.
    auto ascii = [](__m128i n) {
        // '0' + n, and 7 more for A-F
        __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letter);
    };
    // Interleaving puts each byte's high digit before its low one. The first store covers bytes
    // 0-7, the second bytes 8-15.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), ascii(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), ascii(_mm_unpackhi_epi8(hi, lo)));
    o += 32;
    // Against zero this adds up the bytes of each 8-byte half, at most 2040 per half, so the low
    // 32 bits of each hold its whole sum.
    __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
    uint32_t sum = uint32_t(_mm_cvtsi128_si32(s)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
    // The count and address bytes join the sum; the type is 0 and adds nothing.
    sum += 0x10 + (address >> 8) + (address & 0xFF);
    o = putByte(o, uint8_t(0x100 - (sum & 0xFF)));
    o[0] = '\r';
    o[1] = '\n';
    return o + 2;
#else
    return putRecord(o, 16, address, 0x00, data);
#endif
}

// Holds the upper 16 address bits, high byte first: segment 1 becomes ":020000040001F9".
inline char* putSegment(char* o, uint32_t segment)
{
    const uint8_t v[2] = {uint8_t(segment >> 8), uint8_t(segment)};
    return putRecord(o, 2, 0, 0x04, v);
}

// Formats Intel HEX into buf of cap bytes, handing full pieces to
// flush(const char*, size_t) -> bool. The image may come in pieces: each
// piece's records are laid out by its offset in the whole image, so the
// text is the same however the image is cut, as long as the cuts fall on
// 16-byte boundaries.
template <typename Flush> class HexEmitter {
  public:
    HexEmitter(char* buf, size_t cap, Flush flush) : buf_(buf), cap_(cap), o_(buf), flush_(flush)
    {
        // Written even for an empty image; records() therefore skips the address record at offset
        // 0.
        o_ = putSegment(o_, 0);
    }

    // Records for data[0, n), which lies at offset base of the image.
    bool records(const uint8_t* data, uint64_t base, size_t n)
    {
        constexpr size_t longestRecord = 1 + 2 * (16 + 5) + 2;
        for (size_t i = 0; i < n; i += 16) {
            // Keeps 90 characters free. An address record (17) and a data record (45) use 62 of
            // them, and the 28 left hold the 13 of the end record, so finish() needs no check of
            // its own.
            if (size_t(o_ - buf_) + 2 * longestRecord > cap_) {
                if (!flush_(buf_, size_t(o_ - buf_))) return false;
                o_ = buf_;
            }
            const uint64_t off = base + i;
            // Found only when off lands exactly on a multiple of 0x10000, hence the need for
            // pieces cut on 16-byte boundaries.
            if (off != 0 && (off & 0xFFFF) == 0) o_ = putSegment(o_, uint32_t(off >> 16));
            if (n - i >= 16) {
                o_ = putDataRecord16(o_, uint16_t(off), data + i);
            } else {
                o_ = putRecord(o_, uint8_t(n - i), uint16_t(off), 0x00, data + i);
            }
        }
        return true;
    }

    // The end record and the last piece.
    bool finish()
    {
        static constexpr char endRecord[] = ":00000001FF\r\n";
        std::memcpy(o_, endRecord, sizeof endRecord - 1);
        o_ += sizeof endRecord - 1;
        return flush_(buf_, size_t(o_ - buf_));
    }

  private:
    char* buf_;
    size_t cap_;
    // Next free position; the text from buf_ up to here has not been flushed yet.
    char* o_;
    Flush flush_;
};

template <typename Flush>
bool emitIntelHex(const uint8_t* data, uint32_t len, char* buf, size_t cap, Flush flush)
{
    HexEmitter<Flush> e(buf, cap, flush);
    return e.records(data, 0, len) && e.finish();
}
} // namespace

// An empty image returns 0 on success as well, so only why tells the two apart.
uint32_t writeIntelHexFile(const std::string& path, const uint8_t* data, uint32_t len, DataFileError* why)
{
    if (why) *why = {};
    constexpr size_t piece = 4u << 20;
    std::vector<char> buf(piece);
    bool ok = replaceFileAtomicallyWith(path, [&](int fd) {
        return emitIntelHex(data, len, buf.data(), buf.size(),
                            [fd](const char* p, size_t n) { return writeAllBytes(fd, p, n); });
    });
    if (!ok) {
        if (why) *why = {DataFileFault::WriteError, 0, errno};
        return 0;
    }
    return len;
}

uint32_t writeIntelHexFilePieces(const std::string& path, uint32_t len, const HexPieceReader& read,
                                 DataFileError* why)
{
    if (why) *why = {};
    constexpr size_t textPiece = 4u << 20;
    constexpr size_t dataPiece = 1u << 20; // a whole number of 64 KiB segments
    std::vector<char> text(textPiece);
    std::vector<uint8_t> data(dataPiece);
    bool readFailed = false;
    bool ok = replaceFileAtomicallyWith(path, [&](int fd) {
        auto flush = [fd](const char* p, size_t n) { return writeAllBytes(fd, p, n); };
        HexEmitter<decltype(flush)> e(text.data(), text.size(), flush);
        // 64 bits wide, because stepping past a len close to 4 GiB would wrap a 32-bit offset and
        // the loop would not end.
        for (uint64_t off = 0; off < len; off += dataPiece) {
            const size_t n = size_t(std::min<uint64_t>(dataPiece, len - off));
            if (!read(off, data.data(), n)) {
                readFailed = true;
                return false;
            }
            if (!e.records(data.data(), off, n)) return false;
        }
        return e.finish();
    });
    if (!ok) {
        // A failed read has told why itself.
        if (why && !readFailed) *why = {DataFileFault::WriteError, 0, errno};
        return 0;
    }
    return len;
}

uint32_t IntelHexSave(const std::string& path, uint32_t length, DataFileError* why)
{
    // Cut to the buffer, so the returned length can be smaller than the one asked for.
    length = uint32_t(std::min<size_t>(length, UserBuffSize));
    return writeIntelHexFile(path, UserBuff, length, why);
}

std::string intelHexText(const uint8_t* data, uint32_t len)
{
    // The spare 128 characters cover the first address record, a shorter last record and the end
    // record: 17 + 45 + 13 at most.
    std::string out;
    // 45 characters per 16-byte record, 17 per address record.
    out.reserve(size_t(len) / 16 * 45 + size_t(len) / 65536 * 17 + 128);
    std::vector<char> buf(64 * 1024);
    emitIntelHex(data, len, buf.data(), buf.size(), [&out](const char* p, size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}
