// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checksums of the data buffer, the program end that limits programming to
// the used part of a large chip, and the text forms the window shows.
#include <cstddef>
#include <cstdint>
#include <string>

// 32-bit wrapping sum of n bytes.
uint32_t byteSum(const uint8_t* p, size_t n);
// Offset of the last byte in [from, to) that is not 0xFF, or SIZE_MAX.
size_t lastNotErased(const uint8_t* p, size_t from, size_t to);

// Size or address form 'XXXX XXXX'; sum form 'XXXX XXXXH'.
std::string sizeText(uint32_t value);
std::string sumText(uint32_t value);
// The buffer checksum box with the security registers in use.
std::string secRegSumText(uint32_t flashSum, uint32_t secRegSum);

// The smallest multiple of 64 KiB above the last byte of buf[0, chipSize)
// that is not 0xFF, at least 64 KiB and at most chipSize. Bytes below 64 KiB
// are never examined: 64 KiB is the minimum anyway.
uint32_t smartProgramEnd(const uint8_t* buf, uint32_t chipSize);

// Program end after a load through the file dialog. size = the reader's
// result, chipSize = DevicebuffSize; wusbChipSize and chipType from wusb.
uint32_t dialogLoadProgramEnd(uint32_t size, uint32_t chipSize, uint32_t wusbChipSize, uint8_t chipType,
                              const uint8_t* buf);

// The same rules on the globals; both set wusb.programEnd and return it.
uint32_t setProgramEndAfterDialogLoad(uint32_t size);
uint32_t CalculateSmartEnd(); // after a load from the recent list

// Sums the main memory area (devi.chipSize bytes) into wusb.bufferChecksum
// and, when wusb.secRegArea is 1, the security registers (devi.secRegSize
// bytes behind it) into wusb.secRegChecksum
// (else that becomes 0). Returns the text of the buffer checksum box.
std::string userDataCheckSum();

// Sum of UserBuff[0, size): the file checksum box (gaps of a HEX file count
// as the 0xFF they hold).
uint32_t fileSum(uint32_t size);
