// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reply contents the wire leaves to the programmer, as the emulated
// programmer answers them. Host code may include this header in tests so that
// both sides agree on one set of values; the product never relies on them.
#include "common/chip_type.h"
#include "link/protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace emu {

// Status of a reply that does not pass: five letters and a zero byte, so it
// differs from usbOkCmd in its first bytes.
inline constexpr char replyFailStatus[usbPassLen] = {'F', 'a', 'i', 'l', ' ', 0};
// A reply to a packet with an unknown tag or code.
inline constexpr char replyErrorStatus[usbPassLen] = {'E', 'r', 'r', 'o', 'r', 0};

// Versions reply: versionText is "T32" + kind letter + ' ' + d5 '.' d7 d8,
// zero-terminated ("T32H 1.05"), so the kind letter lands at byte 3 and the
// digits at bytes 5, 7 and 8.
inline constexpr char versionTextPrefix[3] = {'T', '3', '2'};
constexpr size_t versionTextUsed = 9;
// The capacity is reported as the part held by the first data flash (up to
// 32 MiB) in capacityLow and the rest in capacityHigh.
constexpr uint32_t capacityFirstPart = 32u << 20;
constexpr uint32_t defaultCapacity = 64u << 20;
// appName: the application's header name from byte 32 on, then spaces up to
// byte 53 (16 spaces when the application area holds no valid image).
// infoText: the programmer's serial text, then spaces up to byte 63.
inline constexpr char defaultInfoText[] = "EMU01";

// Pin check: the pass reply carries the contact bits at byte 32. A chip in
// the socket makes contact on every pin; an empty socket shows only the
// ground pin (bit 3 for 25/24 series sockets, bit 4 for the 93 series).
constexpr uint8_t pinCodeEmptySpi = 0x08;
constexpr uint8_t pinCodeEmptyMicrowire = 0x10;
constexpr uint8_t pinCodeEmpty(uint8_t chipType)
{
    return chipType == chipTypeMicroWire ? pinCodeEmptyMicrowire : pinCodeEmptySpi;
}

// Identification with an empty socket or a chip without an ID: the data line
// floats high, so every ID byte reads 0xFF (the 0x90 read fills its third
// byte the same way).
constexpr uint8_t idByteNoChip = 0xFF;
// A prepared chip that sends nothing back to an ID read (it does not answer
// at all, its supply is out of its range, or it does not know the command):
// the programmer's own mark of a read it could not make, FE FF FF.
constexpr std::array<uint8_t, 3> idFailedRead{0xFE, 0xFF, 0xFF};
// 0x90 read: bytes 32, 33 = manufacturer, device; byte 34 = 0.
// 0x4B read: eight unique-ID bytes at 32..39.
constexpr size_t rplUidBytes = 32;
constexpr size_t rplUidLen = 8;
// Configuration read: bytes 32..34 = registers 1..3; registers the chip does
// not have read as 0.
// Working voltage read: byte 32 = the voltage in tenths of a volt (as set by
// the voltage write, else the settings record's voltageCode, else 33).
constexpr uint8_t defaultWorkVoltage = 33;

// ObjUnInit and every reply without data of its own repeat bytes 32..63 of
// the reply before them, so a reader of the last reply after an
// identification or pin check still finds its bytes there.
constexpr size_t rplRepeatFirst = 32;

// Blank check: blankAddr (u32 at 32), blankFail (37) and blankValue (39) as
// the wire fixes; byte 36 and 38 are 0.

} // namespace emu
