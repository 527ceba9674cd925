// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/serial_counter.h"

#include <algorithm>

// Counts a fixed-width serial number up in place and prints it as hexadecimal. Advancing and
// printing need the same width and byte order, or the text shows a different number.
size_t serialNumberWidth(uint8_t serialNumSize)
{
    return std::clamp<size_t>(serialNumSize, 1, serialNumberMaxWidth);
}

void serialNumberAdvance(uint8_t* bytes, size_t width, uint32_t step, uint8_t byteOrder)
{
    uint64_t carry = step;
    for (size_t k = 0; k < width && carry; ++k) {
        const size_t i = byteOrder == 1 ? width - 1 - k : k;
        // carry starts as the whole step: bytes FF 00 plus 0x102 in byte order 0 become 01 02.
        carry += bytes[i];
        bytes[i] = uint8_t(carry);
        carry >>= 8;
    }
}

std::string serialNumberText(const uint8_t* bytes, size_t width, uint8_t byteOrder)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t k = 0; k < width; ++k) {
        const uint8_t b = bytes[byteOrder == 1 ? k : width - 1 - k];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}
