// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the programmer's firmware checks in a command packet before it acts
// on it: the tag that goes with the command, the reserved bytes, the block
// size and range a block command must carry, and the fill flag of a uniform
// block. Checks that need the programmer's state (a prepared chip, the
// settings record, a data block's checksum) are made by the commands.
#include <cstddef>
#include <cstdint>

namespace emu {

// The form of one command's exchange.
struct CommandShape {
    const char* tag;   // "TxCmd", "RxCmd" or "Statu"
    uint8_t blockKb;   // fixed data phase in KiB; 0 = none; areaBlockKb = one of 2, 4, 8, 32
    bool firstReply;   // a reply comes before the OUT data phase
    bool finalReply;   // a reply comes after the OUT data phase
    size_t outBytes;   // OUT data phase the host sends (0 = none, by blockKb for area writes)
    bool mayFill;      // the fill flag may stand for the data phase
    bool needsChip;    // a chip command that needs a prepared chip
    bool rangeCommand; // start..end must be a non-empty range
};
constexpr uint8_t areaBlockKb = 0xFF;

// The shape of a command, or nullptr for a code the firmware does not know.
const CommandShape* commandShape(uint8_t cmdCode, uint8_t chipOp);
const CommandShape* commandShape(const uint8_t* packet);

// Why the firmware refuses this 64-byte packet, or nullptr when its fields
// fit the command.
const char* packetRefusal(const uint8_t* packet);

// The OUT data the host sends after this packet (also after a refused one,
// which the firmware reads and drops so that it stays in step).
size_t outDataLength(const uint8_t* packet);

} // namespace emu
