// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial numbering: the settings in wusb, the rules that keep the number
// inside the chip and inside one 32 KiB block, and the value bytes, which
// live in the data buffer at wusb.serialNumAddr so that they travel with the
// data. The serial number dialog forwards every change here.
//
// The sixteen-byte window at wusb.serialNumAddr is clipped to the buffer:
// bytes of it beyond the buffer's end are neither read nor written.
#include "common/bilingual.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct wusb_def;

constexpr uint32_t serialDefaultAddr = 0x20; // where a refused address goes back to
constexpr const char* serialDefaultAddrText = "00000020";

// One line of the dialog's message area (UTF-8 texts).
struct SerialLine : Bilingual {
    bool error = false; // red; else the green confirmation
};

// What the message area shows after a change: cleared first or not, then
// the lines in order. addressText, when not empty, is the text the address
// box now shows (a refused address went back to 0x20).
struct SerialMessages {
    bool clear = false;
    std::vector<SerialLine> lines;
    std::string addressText;
};

// ---- placement ---------------------------------------------------------------
enum class SerialPlacement : uint8_t {
    fits,            // no message (chips of at most 32 KiB)
    fitsConfirmed,   // larger chips: the green "you set address = 0x..."
    pastChipEnd,     // "(set of address+byteSize) > (Device address)"
    addressPastChip, // "(set of address) > (Device address)"
    crossesBlock,    // "(set of address+byteSize) > (32767 address)"
};
// The placement of a number of `width` bytes at addr on a chip of chipSize
// bytes. Chips of at most 32 KiB: the number ends inside the chip. Larger
// ones: the address lies inside the chip, the number crosses no 32 KiB
// boundary and ends inside the chip.
SerialPlacement serialPlacement(uint32_t chipSize, uint32_t addr, uint32_t width);

// ---- value bytes -------------------------------------------------------------
// Buffer -> wusb.serialNumValue (the sixteen bytes at wusb.serialNumAddr).
void serialLoadValue(wusb_def& w, const uint8_t* buf, size_t bufSize);
// wusb.serialNumValue -> buffer.
void serialStoreValue(const wusb_def& w, uint8_t* buf, size_t bufSize);

// ---- the dialog's handlers, on wusb and UserBuff -------------------------------
// Opening: a width of 0 or 255 becomes 1; the value bytes come from the buffer.
void serialOpen();
// Byte boxes enabled for the current width (all sixteen from 16 up).
int serialEnabledByteBoxes(uint8_t serialNumSize);
// Width text ("1" .. "16"): clears the message area and runs the address
// rules for the current address text.
SerialMessages serialWidthChanged(const std::string& widthText, const std::string& addressText);
// Address text (hexadecimal, "0000 0020" or "00000020"): capitals, the new
// address, its value bytes, the address rules. A refused address goes back to
// 0x20 and the rules run once more for it.
SerialMessages serialAddressChanged(const std::string& addressText);
// Step text: 1 to 255 is taken; anything else becomes 1. Returns the text
// the box must show instead ("1"), or an empty text when it stands.
std::string serialStepChanged(const std::string& stepText);
// Quantity text: a plain decimal number, anything else 0.
void serialQtyChanged(const std::string& qtyText);
// Byte box i (0..15): two characters set value byte i (capitals; invalid
// digits read as 0); in every case all sixteen value bytes go to the buffer.
// Returns the text the box shows (its capitals when it had two characters).
std::string serialByteBoxChanged(int index, const std::string& text);
// The row addresses of the two rows of byte boxes, eight hexadecimal digits.
std::string serialRowAddressText(uint32_t addr, int row);
// The value bytes as the boxes show them: two upper-case digits each.
std::string serialByteText(uint8_t value);

// OK's refusals: the msgbox2 title and lines, or show false to close.
struct SerialRefusal {
    bool show = false;
    const char* title[2] = {"", ""}; // English, Chinese
    const char* line1[2] = {"", ""};
    const char* line2[2] = {"", ""};
};
SerialRefusal serialOkRefusal(const wusb_def& w);
// Cancel: numbering goes off when its tick box is ticked.
void serialCancel(wusb_def& w, bool enableTicked);

// The example labels of a byte order, English and Chinese.
const char* serialFormatLabel(uint8_t byteOrder, uint8_t languageFlag);
const char* serialDataLabel(uint8_t byteOrder, uint8_t languageFlag);

// ---- production ---------------------------------------------------------------
// The program end that covers the number: with numbering on, an end before
// the number's last byte moves up to the next 64 KiB past it (the whole of a
// smaller chip), never past the chip. Else end unchanged (0 stays "the
// whole chip"). A number after the end of the loaded file is still written.
uint32_t serialCoveredProgramEnd(const wusb_def& w, uint32_t end);
// The number the last chip numbered by the programmer received, as
// serialCurrentText gave it before serialAdvanceAfterChip counted on; empty
// before the first one.
std::string serialLastChipText();
// After a chip whose number went to the programmer: the host's copy
// (wusb.serialNumValue and the buffer) advances by the step with the rule
// the programmer counts by, and the buffer checksum follows.
void serialAdvanceAfterChip();
// The current number as hexadecimal text, most significant digit first.
std::string serialCurrentText(const wusb_def& w);
