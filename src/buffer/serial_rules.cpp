// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/serial_rules.h"

#include "buffer/buffer_sums.h"
#include "common/buffers.h"
#include "common/routines.h"
#include "common/serial_counter.h"
#include "common/wusb.h"
#include "session/session.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Places, edits and counts the serial number that goes into the chip's data. Settings and a
// working copy of the number sit in wusb, while UserBuff holds the same bytes at the number's
// address. A new width or address goes into wusb first, then the bytes there are read, and only
// then do the placement rules run, since a refusal replaces both address and bytes. Typed bytes go
// the other way, from wusb to the buffer, as does the advanced number after a chip.
constexpr uint64_t blockBytes = 32768;
constexpr size_t valueBytes = sizeof(wusb_def::serialNumValue);

const SerialLine pastChipEndLine{
    {"(set of address+byteSize) > (Device address)", "(设置的地址+字节宽长) 大于 (器件地址)"}, true};
const SerialLine addressPastChipLine{{"(set of address) > (Device address)", "(设置的地址) 大于 (器件地址)"},
                                     true};
const SerialLine crossesBlockLine{
    {"(set of address+byteSize) > (32767 address)", "(设置的地址+字节宽长) 大于 (32768地址)"}, true};
constexpr const char* confirmText = "you set address = 0x";

// Lower-case letters to capitals; other characters stay.
std::string capitals(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Non-ASCII characters count once and read as an invalid digit.
std::string asciiDigits(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so only the lead byte counts: é, stored
        // as C3 A9, gives a single x.
        if ((c & 0xC0) == 0x80) continue;
        out += c < 0x80 ? char(c) : 'x';
    }
    return out;
}

// The address rules for the current settings, appended to m. A refusal
// clears what the area showed, shows its red line and sends the address back
// to 0x20, whose rules run once more; a chip too small even for that keeps
// 0x20 with its refusal rather than going round for ever.
void addressRules(SerialMessages& m, const std::string& addressText, bool again)
{
    const SerialPlacement p =
        serialPlacement(uint32_t(wusb.chipSize), wusb.serialNumAddr, wusb.serialNumSize);
    if (p == SerialPlacement::fits) return;
    if (p == SerialPlacement::fitsConfirmed) {
        m.lines.push_back({Bilingual::same(confirmText + addressText), false});
        return;
    }
    m.clear = true;
    m.lines.clear();
    m.lines.push_back(p == SerialPlacement::pastChipEnd       ? pastChipEndLine
                      : p == SerialPlacement::addressPastChip ? addressPastChipLine
                                                              : crossesBlockLine);
    if (!again) return;
    // Address and bytes must be in place before the second round, which reads wusb. On a 64 KiB
    // chip, 0x7FFF with width 2 gets the red block line, then 0x20 passes and adds its green line
    // below.
    m.addressText = serialDefaultAddrText;
    wusb.serialNumAddr = serialDefaultAddr;
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    addressRules(m, serialDefaultAddrText, false);
}

} // namespace

// The number occupies A up to but not including E, in 64 bits so that an address near 4 GiB cannot
// wrap to a small end. On a 32 KiB chip, 0x7FFF with width 1 ends at 32768 and fits; width 2 ends
// at 32769 and is refused.
SerialPlacement serialPlacement(uint32_t chipSize, uint32_t addr, uint32_t width)
{
    const uint64_t S = chipSize, A = addr, E = A + width;
    if (S <= blockBytes) return E > S ? SerialPlacement::pastChipEnd : SerialPlacement::fits;
    // An address at the chip size itself is outside the chip as well.
    if (A >= S) return SerialPlacement::addressPastChip;
    // Looks for a block end strictly inside the number: 0x7FFE with width 2 ends exactly at 32768
    // and passes, while width 3 ends at 32769 and is refused.
    for (uint64_t B = blockBytes; B - blockBytes < S; B += blockBytes)
        if (A < B && E > B) return SerialPlacement::crossesBlock;
    // A chip size that is not a multiple of 32 KiB can still end inside the number.
    if (E > S) return SerialPlacement::pastChipEnd;
    return SerialPlacement::fitsConfirmed;
}

// Value bytes whose address lies past the buffer keep what they held before.
void serialLoadValue(wusb_def& w, const uint8_t* buf, size_t bufSize)
{
    for (size_t i = 0; i < valueBytes; ++i) {
        // Widening before the addition prevents a wrap to the buffer's start: 0xFFFFFFFF + 1
        // becomes 0x100000000 and fails the bound check.
        const uint64_t a = uint64_t(uint32_t(w.serialNumAddr)) + i;
        if (a < bufSize) w.serialNumValue[i] = buf[a];
    }
}

void serialStoreValue(const wusb_def& w, uint8_t* buf, size_t bufSize)
{
    for (size_t i = 0; i < valueBytes; ++i) {
        const uint64_t a = uint64_t(uint32_t(w.serialNumAddr)) + i;
        if (a < bufSize) buf[a] = w.serialNumValue[i];
    }
}

// The width is repaired before the boxes rely on it: 0 would enable none of them, 255 all sixteen.
void serialOpen()
{
    if (wusb.serialNumSize == 0 || wusb.serialNumSize == 255) wusb.serialNumSize = 1;
    serialLoadValue(wusb, UserBuff, UserBuffSize);
}

int serialEnabledByteBoxes(uint8_t serialNumSize)
{
    return serialNumSize >= 16 ? 16 : serialNumSize;
}

// addressText only supplies the wording of the green line; the address being checked is the one
// already in wusb.
SerialMessages serialWidthChanged(const std::string& widthText, const std::string& addressText)
{
    wusb.serialNumSize = uint8_t(sysDecToInt(widthText));
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    SerialMessages m;
    m.clear = true;
    addressRules(m, addressText, true);
    return m;
}

// clear stays false for an accepted address, so on a larger chip its green line joins what the
// area already shows.
SerialMessages serialAddressChanged(const std::string& addressText)
{
    const std::string text = capitals(addressText);
    wusb.serialNumAddr = hexToInt(text);
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    SerialMessages m;
    addressRules(m, text, true);
    return m;
}

std::string serialStepChanged(const std::string& stepText)
{
    const uint32_t step = sysDecToInt(stepText);
    if (step == 0 || step >= 256) {
        wusb.serialNumStep = 1;
        return "1";
    }
    wusb.serialNumStep = step;
    return {};
}

void serialQtyChanged(const std::string& qtyText)
{
    wusb.serialNumQty = sysDecToInt(qtyText);
}

std::string serialByteBoxChanged(int index, const std::string& text)
{
    std::string shown = text;
    const std::string digits = asciiDigits(text);
    // Counts characters, not bytes. With a single character typed, the value byte stays as it was
    // and the text is returned unchanged.
    if (index >= 0 && size_t(index) < valueBytes && digits.size() == 2) {
        shown = capitals(text);
        wusb.serialNumValue[index] = hexToUchar(capitals(digits));
    }
    serialStoreValue(wusb, UserBuff, UserBuffSize);
    return shown;
}

std::string serialRowAddressText(uint32_t addr, int row)
{
    return decToHex1b(int32_t(addr + uint32_t(row) * 8), 8);
}

std::string serialByteText(uint8_t value)
{
    return decTo2Hex(value);
}

// The switch is tested before the quantity, so when both are wrong only the switch is reported.
SerialRefusal serialOkRefusal(const wusb_def& w)
{
    SerialRefusal r;
    if (w.serialNumEnable != 1) {
        r.show = true;
        r.title[0] = "error";
        r.title[1] = "错误";
        r.line1[0] = "SerialNumEnable select = false !";
        r.line1[1] = "滚动码开关，没有打开 !";
        r.line2[0] = "Re select SerialNumEnable = true ";
        r.line2[1] = "重新打开滚动码开关，再试！";
    } else if (uint32_t(w.serialNumQty) == 0) {
        r.show = true;
        r.title[0] = "error";
        r.title[1] = "错误";
        r.line1[0] = "cruuent Product Qty select = 0 !";
        r.line1[1] = "当前生产数量是 = 0 个";
        r.line2[0] = "Product Qty Must > 0 ";
        r.line2[1] = "生产数量必须 > 0 个 ";
    }
    return r;
}

void serialCancel(wusb_def& w, bool enableTicked)
{
    if (enableTicked) w.serialNumEnable = 0;
}

const char* serialFormatLabel(uint8_t byteOrder, uint8_t languageFlag)
{
    if (languageFlag == 1)
        return byteOrder == 1 ? "格式: 地址(1->16)= 高->低字节" : "格式: 地址(1->16)= 低->高字节";
    return byteOrder == 1 ? "FORMAT : Addr(1->16) = High->Low byte" : "FORMAT : Addr(1->16) = Low->High byte";
}

const char* serialDataLabel(uint8_t byteOrder, uint8_t languageFlag)
{
    if (languageFlag == 1)
        return byteOrder == 1 ? "数据(十六进制) =  0x78563412" : "数据(十六进制) =  0x12345678";
    return byteOrder == 1 ? "DATA(Hex) =  0x78563412" : "DATA(Hex) =  0x12345678";
}

namespace {
std::string& lastChipNumber()
{
    return Session::current().part<std::string>(SessionPart::serialState);
}
} // namespace

uint32_t serialCoveredProgramEnd(const wusb_def& w, uint32_t end)
{
    const uint64_t chip = uint32_t(w.chipSize);
    if (w.serialNumEnable != 1 || end == 0 || chip == 0) return end;
    const uint64_t numberEnd = uint64_t(uint32_t(w.serialNumAddr)) + serialNumberWidth(w.serialNumSize);
    if (numberEnd <= end) return end;
    constexpr uint64_t step = 65536;
    const uint64_t covered = chip <= step ? chip : (numberEnd + step - 1) / step * step;
    return uint32_t(std::min(covered, chip));
}

std::string serialLastChipText()
{
    return lastChipNumber();
}

void serialAdvanceAfterChip()
{
    lastChipNumber() = serialCurrentText(wusb);
    const size_t width = serialNumberWidth(wusb.serialNumSize);
    serialNumberAdvance(wusb.serialNumValue, width, wusb.serialNumStep, wusb.serialNumByteOrder);
    // Only the number's own bytes: the rest of the window may hold data
    // loaded after the dialog last copied it.
    for (size_t i = 0; i < width; ++i) {
        const uint64_t a = uint64_t(uint32_t(wusb.serialNumAddr)) + i;
        if (a < UserBuffSize) UserBuff[a] = wusb.serialNumValue[i];
    }
    userDataCheckSum();
}

std::string serialCurrentText(const wusb_def& w)
{
    return serialNumberText(w.serialNumValue, serialNumberWidth(w.serialNumSize), w.serialNumByteOrder);
}
