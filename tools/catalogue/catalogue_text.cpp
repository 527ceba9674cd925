// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue_text.h"

#include "common/chip_type.h"
#include "common/gbk.h"
#include "common/le.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {
// Converts between the tab-separated catalogue text and its binary records, in both directions.
// The parser takes the text line by line: lines starting with '!' set header fields or the current
// chip, and the others become one device entry each, until the first bad line ends the run. The
// dumper walks an image from the header to the makers and on to each maker's devices, and prints
// the same columns. Both directions depend on the option table, the operation letters and the
// column order here, so a change to one side needs its match on the other. Names are UTF-8 in the
// text and GBK in the records.
const char* const columns[] = {"manufacturer", "device",      "type",  "size",    "id",      "voltage",
                               "config_regs",  "secreg_size", "app",   "config",  "id_cmd",  "pins",
                               "cfg_defaults", "ops",         "start", "param_a", "param_b", "param_word"};
// Used both for the parser's field count check and for the size of the dumper's row. A new column
// also needs its own f[n] in the parser and its place in the row.
constexpr size_t columnCount = sizeof columns / sizeof columns[0];

// One header field that can be set by name: its byte offset in fhead_def and its width, 1 byte or
// 2 bytes in little-endian order.
struct Option {
    const char* name;
    size_t offset;
    int width;
};
const Option options[] = {
    {"spiSpeedCode", offsetof(fhead_def, spiSpeedCode), 2},
    {"offlineControlMode", offsetof(fhead_def, offlineControlMode), 1},
    {"clearBufferOnChipChange", offsetof(fhead_def, clearBufferOnChipChange), 1},
    {"soundEnabled", offsetof(fhead_def, soundEnabled), 1},
    {"languageFlag", offsetof(fhead_def, languageFlag), 1},
    {"checkPinsEnable", offsetof(fhead_def, checkPinsEnable), 1},
    {"checkIdEnable", offsetof(fhead_def, checkIdEnable), 1},
    {"idErrorAction", offsetof(fhead_def, idErrorAction), 1},
    {"eraseMode", offsetof(fhead_def, eraseMode), 1},
};

// The position of a letter is the index into the flag lists of the parser and the dumper, so all
// three must keep the same order: E is 0 for opErase, S is 5 for secRegPresent.
const char opLetters[] = "EBPVWS";

// Keeps empty fields, so n tabs always give n + 1 fields: "a\t\tb" becomes "a", "" and "b", and a
// trailing tab adds an empty last field. The column count check relies on this.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// Reads an unsigned number no larger than max. Signs, spaces and stray characters are refused, and
// out is written only on success.
bool parseNumber(const std::string& s, uint64_t max, uint64_t& out)
{
    if (s.empty()) return false;
    uint64_t mult = 1;
    std::string digits = s;
    const char last = digits.back();
    // The length test keeps a lone "K" from becoming an empty number; it stays a digit and is
    // refused below.
    if (digits.size() > 1 && (last == 'K' || last == 'M' || last == 'G') && digits.rfind("0x", 0) != 0) {
        mult = last == 'K' ? 1024u : last == 'M' ? (1024u << 10) : (1024u << 20);
        digits.pop_back();
    }
    int base = 10;
    size_t i = 0;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        base = 16;
        i = 2;
    }
    // Refuses a bare "0x", which would otherwise pass as 0.
    if (i >= digits.size()) return false;
    uint64_t v = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        // A character that is no hex digit becomes 99, above either base, so the one comparison
        // below also refuses 'a' to 'f' in decimal.
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
        if (d >= base) return false;
        v = v * uint64_t(base) + uint64_t(d);
        // Testing after each digit keeps v within max before the next multiplication. With the
        // limits used here, at most 32 bits, the 64-bit value cannot overflow.
        if (v > max) return false;
    }
    // Dividing the limit avoids an overflow in the product. For max 0xFFFFFFFF and G the quotient
    // is 3, so "3G" passes and "4G", which is 2^32, is refused.
    if (v > max / mult) return false;
    out = v * mult;
    return true;
}

// Names map to 1 to 5 by their place in the list. Other numbers up to 255 are accepted too, so a
// type that chipTypeName prints as a number can be read back.
bool parseType(const std::string& s, uint8_t& out)
{
    static const char* const names[] = {"SPI_NOR", "SPI_NAND", "I2C", "MICROWIRE", "MCU"};
    for (int i = 0; i < 5; ++i)
        if (s == names[i]) {
            out = uint8_t(i + 1);
            return true;
        }
    uint64_t v;
    if (parseNumber(s, 255, v)) {
        out = uint8_t(v);
        return true;
    }
    return false;
}

// Expects a zeroed field: "-" leaves it as it is, and the copy writes no terminator. A name must
// therefore be shorter than the field, and a zero byte inside it is refused because it would cut
// the name when read back.
bool copyName(const std::string& s, char* field, size_t size)
{
    if (s == "-") return true;
    if (s.size() >= size || s.find('\0') != std::string::npos) return false;
    std::memcpy(field, s.data(), s.size());
    return true;
}

// The digit count is a minimum, padded with zeros: hex(5, 4) gives "0x0005", while a larger value
// is printed in full.
std::string hex(uint64_t v, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

// strnlen stops at the end of the field, so a field without a terminator is still read within its
// bounds. An empty field becomes "-", which copyName turns back into an empty one.
std::string fieldText(const char* field, size_t size)
{
    std::string s(field, strnlen(field, size));
    return s.empty() ? "-" : s;
}

// The list files are UTF-8; the catalogue holds names as GBK. A character
// GBK cannot hold is refused, never replaced.
bool toGbk(const std::string& utf8, std::string& gbk)
{
    // A lost character shows up because the text converted back no longer equals the original. gbk
    // is overwritten even when the result is false.
    gbk = sysTochar(utf8);
    return charTosys(gbk) == utf8;
}

// A name field of the image as UTF-8 text.
std::string nameText(const char* field, size_t size)
{
    const std::string s = fieldText(field, size);
    return s == "-" ? s : charTosys(s);
}
} // namespace

// The reverse of parseType, and its list must keep the same order. Types outside the named range
// come out as decimal numbers.
std::string chipTypeName(uint8_t type)
{
    static const char* const names[] = {"SPI_NOR", "SPI_NAND", "I2C", "MICROWIRE", "MCU"};
    return type >= chipTypeSpiNor && type <= chipTypeMcu ? names[type - chipTypeSpiNor]
                                                         : std::to_string(type);
}

bool parseCatalogueText(const std::string& text, const std::string& sourceName, CatalogueBuildInput& in,
                        std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    // Sets the error and returns false, so each check can end the parse in one statement. It
    // captures lineNo by reference and so reports the line being read, counted from 1 with
    // comments and blank lines included.
    auto bad = [&](const std::string& why) {
        error = sourceName + ":" + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNo;
        // getline removes only the '\n'; without this a file with CRLF line ends would keep a '\r'
        // in its last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line.rfind("manufacturer\t", 0) == 0) continue;
        auto f = splitTabs(line);
        if (line[0] == '!') {
            if (f[0] == "!current" && f.size() == 3) {
                // Each !current line replaces the one before it, so the last one in the text
                // holds.
                if (!toGbk(f[1], in.currentManufacturer) || !toGbk(f[2], in.currentDevice))
                    return bad("the current chip's name holds a character GBK cannot hold");
                continue;
            }
            if (f[0] == "!option" && f.size() == 3) {
                const Option* opt = nullptr;
                for (const auto& o : options)
                    if (f[1] == o.name) opt = &o;
                uint64_t v;
                if (!opt) return bad("unknown option " + f[1]);
                // The limit follows the field's width, so the narrowing casts below lose nothing.
                if (!parseNumber(f[2], opt->width == 1 ? 0xFF : 0xFFFF, v))
                    return bad("bad value of " + f[1]);
                // The value goes into the header at its byte offset, which lets one table serve
                // fields of both widths.
                auto* h = reinterpret_cast<uint8_t*>(&in.header);
                if (opt->width == 1)
                    h[opt->offset] = uint8_t(v);
                else
                    put_le16(h + opt->offset, uint16_t(v));
                continue;
            }
            return bad("unknown setting line");
        }
        if (f.size() != columnCount)
            return bad("expected " + std::to_string(columnCount) + " tab-separated fields, found " +
                       std::to_string(f.size()));
        CatalogueEntry e;
        if (!toGbk(f[0], e.manufacturer))
            return bad("manufacturer " + f[0] + " holds a character GBK cannot hold");
        device_def& d = e.device;
        // Starts from zeros, because names are copied without a terminator, "-" leaves its field
        // alone and the operation flags are only ever set to 1.
        d = {};
        uint64_t v = 0;
        std::string deviceName;
        if (!toGbk(f[1], deviceName)) return bad("device " + f[1] + " holds a character GBK cannot hold");
        // copyName accepts "-" as an empty name, which a device may not have, hence the separate
        // test. The length counts GBK bytes, so a Chinese character takes two of the 31.
        if (deviceName.empty() || !copyName(deviceName, d.deviceName, sizeof d.deviceName) ||
            deviceName == "-")
            return bad("device name empty or longer than 31 bytes (as GBK)");
        if (!parseType(f[2], d.chipType)) return bad("bad type " + f[2]);
        // v carries each number from its check to the cast that follows; the limit passed here
        // matches the width of the field it goes to.
        if (!parseNumber(f[3], 0xFFFFFFFF, v)) return bad("bad size " + f[3]);
        d.chipSize = uint32_t(v);
        if (!parseNumber(f[4], 0xFFFFFFFF, v)) return bad("bad id " + f[4]);
        d.chipId = uint32_t(v);
        if (!parseNumber(f[5], 0xFF, v)) return bad("bad voltage " + f[5]);
        d.voltageCode = uint8_t(v);
        if (!parseNumber(f[6], 0xFF, v)) return bad("bad config_regs " + f[6]);
        d.configRegCount = uint8_t(v);
        if (!parseNumber(f[7], 0xFFFFFFFF, v)) return bad("bad secreg_size " + f[7]);
        d.secRegSize = uint32_t(v);
        if (!copyName(f[8], d.appFileName, sizeof d.appFileName))
            return bad("app file name longer than 19 bytes");
        if (!copyName(f[9], d.configFileName, sizeof d.configFileName))
            return bad("config file name longer than 19 bytes");
        if (!parseNumber(f[10], 0xFF, v)) return bad("bad id_cmd " + f[10]);
        d.idCommand = uint8_t(v);
        if (!parseNumber(f[11], 0xFF, v)) return bad("bad pins " + f[11]);
        d.pinsMode = uint8_t(v);
        {
            auto parts = f[12];
            uint8_t* dst[3] = {&d.configDefault1, &d.configDefault2, &d.configDefault3};
            // Fixes the shape before the pieces are cut: in "00:02:60" they start at 0, 3 and 6.
            if (parts.size() != 8 || parts[2] != ':' || parts[5] != ':')
                return bad("cfg_defaults must be HH:HH:HH");
            for (int i = 0; i < 3; ++i) {
                // The added "0x" makes the two characters hex, so "60" is stored as 0x60 and not
                // as decimal 60.
                if (!parseNumber("0x" + parts.substr(size_t(i) * 3, 2), 0xFF, v))
                    return bad("bad cfg_defaults");
                *dst[i] = uint8_t(v);
            }
        }
        if (f[13] != "-")
            for (char c : f[13]) {
                const char* p = std::strchr(opLetters, c);
                // strchr also finds the terminating zero of opLetters, so a zero byte in the text
                // needs its own test; it would give index 6, past the six flags.
                if (!p || c == 0) return bad(std::string("unknown operation letter ") + c);
                // The letter's position picks the flag: P is at 2 and sets opProgram. The order of
                // the letters does not matter, and a repeated one changes nothing.
                uint8_t* ops[] = {&d.opErase,  &d.opBlank,       &d.opProgram,
                                  &d.opVerify, &d.opWriteConfig, &d.secRegPresent};
                *ops[p - opLetters] = 1;
            }
        if (!parseNumber(f[14], 0xFFFFFFFF, v)) return bad("bad start " + f[14]);
        d.startAddr = uint32_t(v);
        if (!parseNumber(f[15], 0xFF, v)) return bad("bad param_a " + f[15]);
        d.deviceParamA = uint8_t(v);
        if (!parseNumber(f[16], 0xFF, v)) return bad("bad param_b " + f[16]);
        d.deviceParamB = uint8_t(v);
        if (!parseNumber(f[17], 0xFFFFFFFF, v)) return bad("bad param_word " + f[17]);
        d.deviceParamWord = uint32_t(v);
        // An entry is added only once its whole line has passed. When a later line fails, the
        // entries and settings already read stay in the input.
        in.entries.push_back(std::move(e));
    }
    return true;
}

std::string dumpCatalogue(const uint8_t* image, size_t size)
{
    std::string out;
    // The only size check here. The offsets and counts read further down are used as they stand,
    // which is why the image must have been checked beforehand.
    if (size < sizeof(fhead_def)) return out;
    fhead_def h;
    // Records are copied out before use, so the image buffer needs no particular alignment.
    std::memcpy(&h, image, sizeof h);
    const auto* hb = reinterpret_cast<const uint8_t*>(&h);
    for (const auto& o : options) {
        // One-byte options are printed in decimal and two-byte ones as four hex digits;
        // parseNumber reads both forms.
        const unsigned v = o.width == 1 ? hb[o.offset] : get_le16(hb + o.offset);
        out +=
            std::string("!option\t") + o.name + "\t" + (o.width == 1 ? std::to_string(v) : hex(v, 4)) + "\n";
    }
    manuf_def cm;
    std::memcpy(&cm, image + h.currManufOffset, sizeof cm);
    device_def cd;
    std::memcpy(&cd, image + h.currDeviceOffset, sizeof cd);
    out += "!current\t" + nameText(cm.manufName, sizeof cm.manufName) + "\t" +
           nameText(cd.deviceName, sizeof cd.deviceName) + "\n";
    for (size_t i = 0; i < columnCount; ++i)
        out += std::string(columns[i]) + (i + 1 < columnCount ? "\t" : "\n");
    // Each maker record gives the offset of its first device and a count, and its devices follow
    // one another from there. Rows therefore come out grouped by maker, in table order.
    for (uint32_t i = 0; i < h.manufCount; ++i) {
        manuf_def m;
        std::memcpy(&m, image + catalogueManufTableOffset + size_t(i) * sizeof m, sizeof m);
        const std::string maker = nameText(m.manufName, sizeof m.manufName);
        for (uint32_t j = 0; j < m.deviceCount; ++j) {
            device_def d;
            std::memcpy(&d, image + m.firstDeviceOffset + size_t(j) * sizeof d, sizeof d);
            std::string ops;
            // Must stay in the order of opLetters, like the pointer list in the parser.
            const uint8_t flags[] = {d.opErase,  d.opBlank,       d.opProgram,
                                     d.opVerify, d.opWriteConfig, d.secRegPresent};
            // Letters come out in the fixed order, so operations entered as "PE" are dumped as
            // "EP".
            for (int k = 0; k < 6; ++k)
                if (flags[k]) ops += opLetters[k];
            char defaults[16];
            std::snprintf(defaults, sizeof defaults, "%02X:%02X:%02X", d.configDefault1, d.configDefault2,
                          d.configDefault3);
            // The values must follow the order of the columns, as the parser finds each field by
            // its position alone.
            const std::string row[columnCount] = {
                maker,
                nameText(d.deviceName, sizeof d.deviceName),
                chipTypeName(d.chipType),
                std::to_string(uint32_t(d.chipSize)),
                hex(d.chipId, 6),
                std::to_string(d.voltageCode),
                std::to_string(d.configRegCount),
                std::to_string(uint32_t(d.secRegSize)),
                fieldText(d.appFileName, sizeof d.appFileName),
                fieldText(d.configFileName, sizeof d.configFileName),
                hex(d.idCommand, 2),
                std::to_string(d.pinsMode),
                defaults,
                ops.empty() ? "-" : ops,
                std::to_string(uint32_t(d.startAddr)),
                std::to_string(d.deviceParamA),
                std::to_string(d.deviceParamB),
                std::to_string(uint32_t(d.deviceParamWord)),
            };
            for (size_t k = 0; k < columnCount; ++k)
                out += row[k] + (k + 1 < columnCount ? "\t" : "\n");
        }
    }
    return out;
}
