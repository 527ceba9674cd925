// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Programmer firmware images as the emulated programmer understands them:
// Core/Main.core (128 KiB, the main core) and one 64 KiB chip-family
// application per family. Every image starts with a 64-byte header:
//
//   0   8  "TORVA32" and a zero byte
//   8   1  kind: 'C' main core, 'A' chip-family application
//   9   3  version digits 0-9: hundreds, tens, units
//   12 16  application name, ASCII, space padded ("MAIN" for the core)
//   28  4  image length (131072 or 65536), little-endian
//   32  4  CRC-32 (IEEE, as zlib) of the whole image with this field as 0
//   36 28  zero
//
// Main.core also holds its digits where the host reads them: 0x1FFF6
// hundreds, 0x1FFF5 tens, 0x1FFF4 units. The rest is filler derived from the
// name, never uniform over any 32 KiB block. No Qt: the emulator links this.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t firmwareHeaderSize = 64;
constexpr uint32_t mainCoreImageSize = 131072;
constexpr uint32_t appImageSize = 65536;
constexpr size_t firmwareNameSize = 16;
constexpr size_t firmwareCrcOffset = 32;
constexpr uint32_t mainCoreVersionOffset = 0x1FFF4; // units; tens and hundreds follow
constexpr char firmwareKindCore = 'C';
constexpr char firmwareKindApp = 'A';
// The version the installed Main.core carries.
constexpr int firmwareDefaultVersion = 447;
constexpr const char* mainCoreName = "MAIN";
// The chip-family applications installed in Core/, one file per name.
extern const char* const firmwareFamilyNames[6];

// CRC-32 (IEEE 802.3, reflected, as zlib's crc32). Pass the previous result
// to continue over more data.
uint32_t crc32_ieee(const uint8_t* data, size_t len, uint32_t crc = 0);
// The image CRC: over the whole image with the CRC field taken as 0.
uint32_t firmware_image_crc(const uint8_t* image, size_t len);

struct firmware_header {
    char kind = 0;
    uint8_t version[3] = {};              // hundreds, tens, units
    char name[firmwareNameSize + 1] = {}; // as stored, space padded, terminated
    uint32_t length = 0;
    uint32_t crc = 0;
    int versionNumber() const { return 100 * version[0] + 10 * version[1] + version[2]; }
    std::string trimmedName() const; // name without the padding spaces
};

enum class firmware_check {
    ok,
    tooShort, // fewer bytes than the header (or than the image length)
    badMagic,
    badKind,
    badVersion, // a digit above 9
    badName,    // not printable ASCII, or empty
    badLength,  // not the length of its kind
    badCrc,
    badCoreDigits // Main.core digits at 0x1FFF4.. differ from the header's
};
const char* firmware_check_text(firmware_check c);

// Reads the header from the first bytes of an image (the first block written
// is enough); no CRC check.
firmware_check parse_firmware_header(const uint8_t* data, size_t len, firmware_header& out);
// The whole image: header, length, CRC and, for a core, the version digits.
firmware_check verify_firmware_image(const uint8_t* data, size_t len, firmware_header* out = nullptr);

// Makes an image of the given kind, name (at most 16 ASCII characters) and
// version (0-999). Empty when an argument is out of range.
std::vector<uint8_t> make_firmware_image(char kind, const std::string& name, int version);
