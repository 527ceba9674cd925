// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/config_file.h"

#include "common/wusb.h"

#include <algorithm>
#include <cstring>

void config_reset()
{
    std::memset(bit_fun_name, 0, sizeof bit_fun_name);
    std::memset(bit_name, 0, sizeof bit_name);
    std::memset(str_list1, 0, sizeof str_list1);
    std::memset(str_list2, 0, sizeof str_list2);
    std::memset(str_list3, 0, sizeof str_list3);
}

// ---- match key -------------------------------------------------------------

namespace {
// The catalogue's name field is 32 bytes; the key is taken from its first 31.
constexpr int keyScanLength = 31;

int32_t keyLength(const char* name, bool spaceNeedsSecondSpace)
{
    if (!name) return 0;
    for (int i = 0; i < keyScanLength; ++i) {
        const char c = name[i];
        // The terminator ends the name; what lies behind it is not part of it.
        if (c == 0) return i;
        if (c == '-') return i;
        if (c == ' ' && (!spaceNeedsSecondSpace || name[i + 1] == ' ')) return i;
        // The character in front of the package bracket (normally a space)
        // is not part of the key; a name that starts with "[" has no key.
        if (c == '[') return i > 0 ? i - 1 : 0;
    }
    return 0;
}

size_t boundedLength(const char* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}
} // namespace

int32_t CfgDevNameLen(const char* deviceName)
{
    return keyLength(deviceName, false);
}
int32_t CfgDevNameLen2(const char* deviceName)
{
    return keyLength(deviceName, true);
}

// ---- entry search ----------------------------------------------------------

int32_t findCfgDevName(const uint8_t* image, uint32_t len, const char* deviceName, int32_t keyLen)
{
    if (!image || !deviceName || keyLen <= 0 || keyLen > configEntryNameMax) return 0;
    if (boundedLength(deviceName, size_t(keyLen)) < size_t(keyLen)) return 0;
    len = std::min(len, configBuffSize);

    const uint32_t L = uint32_t(keyLen);
    uint32_t i = 0;
    while (i < len) {
        if (image[i] != '[') {
            ++i;
            continue;
        }
        uint32_t next = i + 1;
        const uint32_t last = std::min<uint32_t>(i + configEntryNameMax + 1, len - 1);
        for (uint32_t j = i + 1; j <= last; ++j) {
            if (image[j] != ']' || j - i != L + 1) continue;
            if (std::memcmp(image + i + 1, deviceName, L) != 0) {
                next = j + 1; // another entry's name: go on after it
                break;
            }
            for (uint32_t k = j + 1; k < len; ++k)
                if (image[k] == '{') return int32_t(k + 2); // the LF of "{" CR LF
            return 0;
        }
        i = next;
    }
    return 0;
}

int32_t findCfgEntry(const uint8_t* image, uint32_t len, const char* deviceName)
{
    const int32_t a = CfgDevNameLen(deviceName);
    const int32_t b = CfgDevNameLen2(deviceName);
    if (a == b) return findCfgDevName(image, len, deviceName, a);
    const int32_t pos = findCfgDevName(image, len, deviceName, b);
    return pos ? pos : findCfgDevName(image, len, deviceName, a);
}

// ---- register count --------------------------------------------------------

int32_t Find_Config_Byte_Long(const uint8_t* image, uint32_t len, const char* deviceName)
{
    const int32_t pos = findCfgEntry(image, len, deviceName);
    if (pos <= 0) return 0;
    len = std::min(len, configBuffSize);
    // Each full register block holds seven commas and one LF on each of its
    // two lines: 16 counted characters.
    int32_t counted = 0;
    const uint32_t first = uint32_t(pos) + 1;
    for (uint32_t q = first; q < len && q - first < uint32_t(configEntryCountWindow); ++q) {
        if (image[q] == '}') return (counted + 1) / 16;
        if (image[q] == ',' || image[q] == '\n') ++counted;
    }
    return 0;
}

// ---- parse -----------------------------------------------------------------

uint8_t CfgOutData(const uint8_t* image, uint32_t len, int32_t entryPos, int regCount)
{
    std::memset(bit_fun_name, 0, sizeof bit_fun_name);
    if (regCount < 1 || regCount > 3) return 0;
    if (!image || entryPos <= 0) return 0;
    len = std::min(len, configBuffSize);
    uint32_t c = uint32_t(entryPos);
    // The entry position is the LF that ends the "{" line.
    if (c >= len || image[c] != '\n') return 0;
    ++c;

    for (int r = 1; r <= regCount; ++r) {
        char(*names)[configNameMax + 1] = &bit_fun_name[8 * (r - 1)];
        // An entry that describes fewer registers than the device record
        // counts ends here; the registers it does not describe stay unnamed.
        if (c < len && image[c] == '}') return 1;

        // Code line: 31 characters, then CR LF.
        if (uint64_t(c) + 32 >= len) return 0;
        if (image[c + 31] != '\r' || image[c + 32] != '\n') return 0;
        for (int p = 0; p < 8; ++p) {
            std::memcpy(bit_name[8 * (r - 1) + p], image + c + 4 * p, 3);
            bit_name[8 * (r - 1) + p][3] = 0;
        }
        c += 33;

        // Name line: up to eight names separated by commas, ended by CR.
        int p = 0, n = 0;
        for (;;) {
            if (c >= len) return 0;
            const uint8_t ch = image[c];
            if (ch == '\r') break;
            if (ch == ',') {
                ++c;
                if (++p == 8) return 0; // more than eight names
                n = 0;
                continue;
            }
            if (n < configNameMax) names[p][n++] = char(ch);
            // Characters past the 24th are dropped up to the separator, so
            // the names after a long one stay on their own bits.
            ++c;
        }
        if (r == regCount) return 1;
        // The entry's last name line needs only the CR.
        if (uint64_t(c) + 1 < len && image[c + 1] == '}') return 1;
        if (uint64_t(c) + 1 >= len || image[c + 1] != '\n') return 0;
        c += 2;
    }
    return 1;
}

// ---- bit names -------------------------------------------------------------

std::string TransSTR(const char* shortName)
{
    if (!shortName) return {};
    struct Pair {
        const char* shortName;
        const char* displayName;
    };
    static const Pair table[] = {
        {"(R)", "Reserve"},
        {"TB", "Top/Botton Write Protect(TB)"},
        {"SEC", "Sector/Block Protect(SEC)"},
        {"SUS", "Suspend Status(SUS)"},
        {"WPS", "Write Protect Selection (WPS)"},
        {"ADP", "Power-up Address Mode (ADP)"},
        {"ADS", "Currect Address Mode (ADS)"},
        {"HOLD/RST", "Hold/Reset Pin Function (HOLD/RST)"},
        {"DRV1", "Output Driver Strength (DRV1)"},
        {"DRV0", "Output Driver Strength (DRV0)"},
        {"BP0", "Block Protect(BP0)"},
        {"BP1", "Block Protect(BP1)"},
        {"BP2", "Block Protect(BP2)"},
        {"BP3", "Block Protect(BP3)"},
        {"BP4", "Block Protect(BP4)"},
        {"BP5", "Block Protect(BP5)"},
        {"LB", "Security Register LOCK (LB)"},
        {"LB1", "Security Register LOCK (LB1)"},
        {"LB2", "Security Register LOCK (LB2)"},
        {"LB3", "Security Register LOCK (LB3)"},
        {"LB4", "Security Register LOCK (LB4)"},
        {"LB5", "Security Register LOCK (LB5)"},
        {"CMP", "Complement Protect (CMP)"},
        {"SRP", "Status Register Protect (SRP)"},
        {"SRP0", "Status Register Protect (SRP0)"},
        {"SRP1", "Status Register Protect (SRP1)"},
        {"WEL", "Write Enable Bit(WEL)"},
        {"WIP", "Write In Progress Bit(WIP)"},
        {"BUSY", "Device Busy Bit(BUSY)"},
        {"QE", "Quad Enable Bit(QE)"},
        {"SRWD", "Status Register Write Disable (SRWD)"},
    };
    for (const Pair& e : table)
        if (std::strcmp(shortName, e.shortName) == 0) return e.displayName;
    return shortName;
}

namespace {
// One bit's display name: the whole text (terminated) into the display
// table, its first 10 bytes into the programmer's cell, zero-padded when
// shorter and without a terminator when 10 or longer.
void storeBitName(char (&display)[64], char (&wire)[10], const std::string& text)
{
    const size_t n = std::min(text.size(), sizeof display - 1);
    std::memset(display, 0, sizeof display);
    std::memcpy(display, text.data(), n);
    std::memset(wire, 0, sizeof wire);
    std::memcpy(wire, text.data(), std::min(text.size(), sizeof wire));
}

void storeTranslated(char (*list)[64], char (*wire)[10], int position, const char* name)
{
    if (position < 0 || position > 7) return;
    const int bit = 7 - position;
    storeBitName(list[bit], wire[bit], TransSTR(name));
}
} // namespace

void list1text(int position, const char* name)
{
    storeTranslated(str_list1, wusb.regBitNames1, position, name);
}
void list2text(int position, const char* name)
{
    storeTranslated(str_list2, wusb.regBitNames2, position, name);
}
void list3text(int position, const char* name)
{
    storeTranslated(str_list3, wusb.regBitNames3, position, name);
}

void Set_Config_Load(const uint8_t* image, uint32_t len, const char* deviceName, int deviceRegCount)
{
    std::memset(bit_fun_name, 0, sizeof bit_fun_name);
    std::memset(bit_name, 0, sizeof bit_name);

    const int32_t pos = findCfgEntry(image, len, deviceName);
    if (pos == 0) {
        // No entry: register 1 shows only the two bits every chip has.
        for (int bit = 0; bit < 8; ++bit)
            storeBitName(str_list1[bit], wusb.regBitNames1[bit],
                         bit == 0   ? "BUSY"
                         : bit == 1 ? "WEL"
                                    : "(R)");
        wusb.qeRegCount = wusb.configRegCount;
        wusb.qeBitPresent = 0;
        wusb.qeRegister = 0;
        wusb.qeBitIndex = 0;
        if (wusb.configRegCount == 1) return;
        for (int bit = 0; bit < 8; ++bit)
            storeBitName(str_list2[bit], wusb.regBitNames2[bit], "(R)");
        if (wusb.configRegCount == 2) return;
        for (int bit = 0; bit < 8; ++bit)
            storeBitName(str_list3[bit], wusb.regBitNames3[bit], "(R)");
        return;
    }

    // A malformed entry leaves every table as the last chip left it.
    if (!CfgOutData(image, len, pos, deviceRegCount)) return;

    wusb.qeBitPresent = 0;
    void (*const store[3])(int, const char*) = {list1text, list2text, list3text};
    for (int r = 1; r <= deviceRegCount; ++r) {
        for (int p = 0; p < 8; ++p) {
            const char* name = bit_fun_name[8 * (r - 1) + p];
            store[r - 1](p, name);
            // Only the first two characters are compared: "QE1" is a QE bit too.
            if (name[0] == 'Q' && name[1] == 'E') {
                wusb.qeRegCount = wusb.configRegCount;
                wusb.qeBitPresent = 1;
                wusb.qeRegister = uint8_t(r);
                wusb.qeBitIndex = uint8_t(7 - p);
            }
        }
    }
}

// ---- count check -----------------------------------------------------------

config_count_warning verify_current_config_byte_long(const uint8_t* image, uint32_t len,
                                                     const char* deviceName)
{
    config_count_warning w;
    switch (wusb.chipType) {
    case chipTypeNone:
    case chipTypeI2cEeprom:
    case chipTypeMicroWire:
    case chipTypeMcu:
        return w; // EEPROMs and MCUs have no description entries
    default:
        break;
    }
    const int32_t count = Find_Config_Byte_Long(image, len, deviceName);
    if (count == wusb.configRegCount) return w;
    w.show = true;
    if (count == 0) {
        w.english = "Warning:Coing.not found，please contact then manufact.to add。";
        w.chinese = "敬告: 没有找到配置，请联系厂家增加。";
        return w;
    }
    w.english = "Warning: Different config lengths!";
    w.chinese = "敬告: 配置长度不同!";
    wusb.configRegCount = uint8_t(count);
    return w;
}
