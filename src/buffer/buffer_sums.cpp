// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/buffer_sums.h"

#include "buffer/user_buff.h"
#include "common/routines.h"
#include "common/wusb.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Sums the data buffer, finds its last used byte and derives from that the program end, the
// address where programming a large chip may stop. The functions taking pointers and sizes work on
// their arguments alone; the ones without a buffer argument apply them to UserBuff, and some also
// store the result in wusb. The buffer must therefore be loaded, and the chip sizes set, before
// those are called.
uint32_t byteSum(const uint8_t* p, size_t n)
{
    uint64_t total = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // psadbw against zero adds 8 bytes into one 64-bit lane: no overflow for
    // any buffer size, and four accumulators keep the loads in flight.
    const __m128i zero = _mm_setzero_si128();
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (; i + 64 <= n; i += 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(p + i);
        a0 = _mm_add_epi64(a0, _mm_sad_epu8(_mm_loadu_si128(v + 0), zero));
        a1 = _mm_add_epi64(a1, _mm_sad_epu8(_mm_loadu_si128(v + 1), zero));
        a2 = _mm_add_epi64(a2, _mm_sad_epu8(_mm_loadu_si128(v + 2), zero));
        a3 = _mm_add_epi64(a3, _mm_sad_epu8(_mm_loadu_si128(v + 3), zero));
    }
    __m128i s = _mm_add_epi64(_mm_add_epi64(a0, a1), _mm_add_epi64(a2, a3));
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), s);
    total = lanes[0] + lanes[1];
#endif
    // Takes the bytes after the last full 64, or all of them without SSE2. Wrapping here is
    // harmless, since the result is the sum modulo 2^32 either way.
    uint32_t partial = 0;
    for (; i < n; ++i)
        partial += p[i];
    return uint32_t(total) + partial;
}

namespace {
// ANDs the whole block together: the result stays all ones only if each byte is 0xFF, so one
// comparison decides.
bool blockErased(const uint8_t* p) // 64 bytes
{
#if defined(__SSE2__)
    const __m128i* v = reinterpret_cast<const __m128i*>(p);
    __m128i a = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                              _mm_and_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(-1))) == 0xFFFF;
#else
    uint64_t w[8];
    std::memcpy(w, p, 64);
    return (w[0] & w[1] & w[2] & w[3] & w[4] & w[5] & w[6] & w[7]) == ~uint64_t(0);
#endif
}
} // namespace

size_t lastNotErased(const uint8_t* p, size_t from, size_t to)
{
    // i is the exclusive end of what is still unchecked. With from 0 and to 200, bytes 199 to 192
    // go singly, then blocks from 128 down; a block that is not erased is left to the last loop,
    // which finds the exact byte.
    size_t i = to;
    // Tail down to a 64-byte boundary, then whole blocks, then the head.
    while (i > from && (i % 64) != 0) {
        if (p[--i] != erasedByte) return i;
    }
    while (i >= from + 64 && blockErased(p + i - 64))
        i -= 64;
    while (i > from) {
        if (p[--i] != erasedByte) return i;
    }
    return SIZE_MAX;
}

std::string sizeText(uint32_t value)
{
    return decToHex(int32_t(value));
}
std::string sumText(uint32_t value)
{
    return decToHex(int32_t(value)) + "H";
}

std::string secRegSumText(uint32_t flashSum, uint32_t secRegSum)
{
    return "<Flash: " + sumText(flashSum) + "> <Security Registres: " + sumText(secRegSum) + ">";
}

uint32_t smartProgramEnd(const uint8_t* buf, uint32_t chipSize)
{
    constexpr uint32_t step = 65536;
    size_t area = std::min<size_t>(chipSize, UserBuffSize);
    if (area <= step) return std::min<uint32_t>(step, chipSize);
    // The search starts at 64 KiB, so data found only below it yields SIZE_MAX and the minimum
    // end.
    size_t last = lastNotErased(buf, step, area);
    if (last == SIZE_MAX) return step;
    // Rounds up to the end of the 64 KiB block holding the last used byte: 0x12345 is in block 1,
    // giving 0x20000. The cap matters when the chip size is no multiple of 64 KiB.
    uint64_t end = (uint64_t(last) / step + 1) * step;
    return uint32_t(std::min<uint64_t>(end, chipSize));
}

uint32_t dialogLoadProgramEnd(uint32_t size, uint32_t chipSize, uint32_t wusbChipSize, uint8_t chipType,
                              const uint8_t* buf)
{
    constexpr uint32_t sector = 4096;
    if (size > wusbChipSize) return chipSize;
    if (chipSize <= 65536) {
        if (chipType == chipTypeSpiNor || wusbChipSize <= sector || size == chipSize) return chipSize;
        // Rounds up to whole 4 KiB sectors: 5000 bytes give 8192. A size of 0 would give 0, which
        // the next line raises to one sector.
        uint64_t up = (uint64_t(size) + sector - 1) / sector * sector;
        return uint32_t(std::max<uint64_t>(up, sector));
    }
    return smartProgramEnd(buf, chipSize);
}

uint32_t setProgramEndAfterDialogLoad(uint32_t size)
{
    uint32_t end =
        dialogLoadProgramEnd(size, DevicebuffSize, uint32_t(wusb.chipSize), wusb.chipType, UserBuff);
    wusb.programEnd = end;
    return end;
}

uint32_t CalculateSmartEnd()
{
    // Chips up to 64 KiB get their full size here, without the sector rounding of a dialog load.
    uint32_t end = DevicebuffSize <= 65536 ? DevicebuffSize : smartProgramEnd(UserBuff, DevicebuffSize);
    wusb.programEnd = end;
    return end;
}

std::string userDataCheckSum()
{
    size_t main = mainAreaSize();
    uint32_t flash = byteSum(UserBuff, main);
    wusb.bufferChecksum = flash;
    if (wusb.secRegArea == 1) {
        uint32_t sec = byteSum(UserBuff + main, secRegAreaSize());
        wusb.secRegChecksum = sec;
        return secRegSumText(flash, sec);
    }
    // Clears the sum so that a value from an earlier chip or setting does not linger.
    wusb.secRegChecksum = 0;
    return sumText(flash);
}

uint32_t fileSum(uint32_t size)
{
    return byteSum(UserBuff, std::min<size_t>(size, UserBuffSize));
}
