// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/firmware_image.h"

#include <array>
#include <cstring>

// Builds programmer firmware images and checks them against the same layout. make_firmware_image
// lays filler over the buffer, writes the header on top and stores the CRC last.
// verify_firmware_image works the other way: parse_firmware_header judges the fields, then come
// the length, the CRC and a core's second copy of the digits. Both directions share expectedLength
// and firmware_image_crc, but each spells out the offsets 8, 9, 12 and 28 itself, so a layout
// change has to be made in both.
const char* const firmwareFamilyNames[6] = {"SPI25", "SPI25X", "SPINAND", "I2C24", "MW93", "MCU"};

namespace {

constexpr char magic[8] = {'T', 'O', 'R', 'V', 'A', '3', '2', 0};

std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry i is the CRC step of the single byte i, worked bit by bit from the lowest. For i =
        // 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

uint32_t getLe32(const uint8_t* p)
{
    // The top byte is widened before its shift: as a promoted int, 0x80 or more would run into the
    // sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t expectedLength(char kind)
{
    // Whatever is not a core gets the application size, so callers reject unknown kinds first.
    return kind == firmwareKindCore ? mainCoreImageSize : appImageSize;
}

} // namespace

uint32_t crc32_ieee(const uint8_t* data, size_t len, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    // Undoes the inversion of the previous return, which is what lets calls be chained; a start
    // value of 0 becomes all ones.
    crc = ~crc;
    for (size_t i = 0; i < len; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t firmware_image_crc(const uint8_t* image, size_t len)
{
    // Without a full header the plain CRC is returned; this also keeps the subtraction below from
    // wrapping.
    if (len < firmwareHeaderSize) return crc32_ieee(image, len);
    static const uint8_t zero[4] = {};
    // Three chained runs, bytes 0-31, four zeros, then byte 36 to the end, leave the stored CRC
    // out without copying or changing the image.
    uint32_t crc = crc32_ieee(image, firmwareCrcOffset);
    crc = crc32_ieee(zero, 4, crc);
    return crc32_ieee(image + firmwareCrcOffset + 4, len - firmwareCrcOffset - 4, crc);
}

std::string firmware_header::trimmedName() const
{
    std::string s(name);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

const char* firmware_check_text(firmware_check c)
{
    switch (c) {
    case firmware_check::ok:
        return "valid image";
    case firmware_check::tooShort:
        return "image shorter than its header or its length";
    case firmware_check::badMagic:
        return "no image header";
    case firmware_check::badKind:
        return "unknown image kind";
    case firmware_check::badVersion:
        return "version digit above 9";
    case firmware_check::badName:
        return "application name not printable ASCII";
    case firmware_check::badLength:
        return "image length does not match its kind";
    case firmware_check::badCrc:
        return "CRC does not match";
    case firmware_check::badCoreDigits:
        return "core version digits differ from the header";
    }
    return "unknown";
}

firmware_check parse_firmware_header(const uint8_t* data, size_t len, firmware_header& out)
{
    // Cleared first and filled only after the last check, so a failed parse leaves a blank header.
    out = firmware_header{};
    if (!data || len < firmwareHeaderSize) return firmware_check::tooShort;
    if (std::memcmp(data, magic, sizeof magic) != 0) return firmware_check::badMagic;
    const char kind = char(data[8]);
    if (kind != firmwareKindCore && kind != firmwareKindApp) return firmware_check::badKind;
    for (int i = 0; i < 3; ++i)
        if (data[9 + i] > 9) return firmware_check::badVersion;
    for (size_t i = 0; i < firmwareNameSize; ++i)
        if (data[12 + i] < 0x20 || data[12 + i] > 0x7E) return firmware_check::badName;
    // Padding follows the name, so a leading space means an empty or misaligned one.
    if (data[12] == ' ') return firmware_check::badName;
    const uint32_t length = getLe32(data + 28);
    if (length != expectedLength(kind)) return firmware_check::badLength;

    out.kind = kind;
    std::memcpy(out.version, data + 9, 3);
    std::memcpy(out.name, data + 12, firmwareNameSize);
    out.name[firmwareNameSize] = 0;
    out.length = length;
    out.crc = getLe32(data + firmwareCrcOffset);
    return firmware_check::ok;
}

firmware_check verify_firmware_image(const uint8_t* data, size_t len, firmware_header* out)
{
    firmware_header h;
    const firmware_check c = parse_firmware_header(data, len, h);
    // Handed out before the remaining checks: after badCrc or badCoreDigits the caller still has
    // the parsed fields.
    if (out) *out = h;
    if (c != firmware_check::ok) return c;
    // Must precede the CRC, which reads h.length bytes. Bytes beyond that length are ignored.
    if (len < h.length) return firmware_check::tooShort;
    if (firmware_image_crc(data, h.length) != h.crc) return firmware_check::badCrc;
    if (h.kind == firmwareKindCore) {
        // The core keeps its digits units first, the reverse of the header: version 447 is 4, 4, 7
        // there and 7, 4, 4 here.
        const uint8_t* d = data + mainCoreVersionOffset;
        if (d[2] != h.version[0] || d[1] != h.version[1] || d[0] != h.version[2])
            return firmware_check::badCoreDigits;
    }
    return firmware_check::ok;
}

std::vector<uint8_t> make_firmware_image(char kind, const std::string& name, int version)
{
    if (kind != firmwareKindCore && kind != firmwareKindApp) return {};
    if (version < 0 || version > 999 || name.empty() || name.size() > firmwareNameSize) return {};
    // Stricter than the parser, which accepts spaces inside a name.
    for (char ch : name)
        if (ch < 0x21 || ch > 0x7E) return {};

    const uint32_t length = expectedLength(kind);
    std::vector<uint8_t> img(length);

    // Filler: a linear congruential sequence seeded from the name, so every
    // image is repeatable and no 32 KiB block of it is one value.
    uint32_t state = crc32_ieee(reinterpret_cast<const uint8_t*>(name.data()), name.size()) | 1u;
    for (uint32_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a sequence repeat after short periods.
        img[i] = uint8_t(state >> 24);
    }

    std::memset(img.data(), 0, firmwareHeaderSize);
    std::memcpy(img.data(), magic, sizeof magic);
    img[8] = uint8_t(kind);
    const uint8_t digits[3] = {uint8_t(version / 100), uint8_t(version / 10 % 10), uint8_t(version % 10)};
    std::memcpy(img.data() + 9, digits, 3);
    std::memset(img.data() + 12, ' ', firmwareNameSize);
    std::memcpy(img.data() + 12, name.data(), name.size());
    putLe32(img.data() + 28, length);
    if (kind == firmwareKindCore) {
        img[mainCoreVersionOffset + 2] = digits[0];
        img[mainCoreVersionOffset + 1] = digits[1];
        img[mainCoreVersionOffset] = digits[2];
    }
    // Comes last because it covers the header fields and the core digits written above.
    putLe32(img.data() + firmwareCrcOffset, firmware_image_crc(img.data(), length));
    return img;
}
