// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a serial number advances from one chip to the next. The host and the
// emulated programmer both count with this one rule, so the number the host
// expects on chip n is the number the programmer wrote there.
//
// The number is `width` bytes in address order (byte i lies at the number's
// address + i). Byte order 0: the byte at the lowest address is the least
// significant; 1: it is the most significant. The step is added at the least
// significant byte and carries towards the most significant one. A carry out
// of the top byte is dropped: the number wraps round within its width (a
// two-byte FFFF plus 1 is 0000), like an odometer, and never grows into the
// bytes behind it.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t serialNumberMaxWidth = 16;

// The width a settings value stands for: 0 reads as 1, more than 16 as 16.
size_t serialNumberWidth(uint8_t serialNumSize);

// Adds step to the number in place (bytes[0 .. width) in address order).
void serialNumberAdvance(uint8_t* bytes, size_t width, uint32_t step, uint8_t byteOrder);

// The number as upper-case hexadecimal digits, most significant first, two
// per byte ("00001234" for a four-byte number 0x1234).
std::string serialNumberText(const uint8_t* bytes, size_t width, uint8_t byteOrder);
