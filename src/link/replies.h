// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoders of the programmer's replies. Each one reads the fields that one
// command's reply carries, so nobody outside the link counts offsets. They
// take the 64 reply bytes: inBuff64 under the link lock right after the
// exchange, or a copy made there.
#include "common/le.h"
#include "link/protocol.h"

#include <array>
#include <cstdint>
#include <string>

// ID reads (9F and 90): ID = b32 + 256 b33 + 65536 b34.
inline uint32_t replyIdValue(const uint8_t* reply)
{
    return uint32_t(reply[rplIdBytes]) | (uint32_t(reply[rplIdBytes + 1]) << 8) |
           (uint32_t(reply[rplIdBytes + 2]) << 16);
}

// Pin check: pinCodeAllContact when every pin makes contact.
inline uint8_t replyPinCode(const uint8_t* reply)
{
    return reply[rplPinCode];
}

// Configuration read: the register bytes in order.
using ConfigRegBytes = std::array<uint8_t, rplCfgLen>;
inline ConfigRegBytes replyConfigRegs(const uint8_t* reply)
{
    ConfigRegBytes regs{};
    for (size_t i = 0; i < rplCfgLen; ++i)
        regs[i] = reply[rplCfgBytes + i];
    return regs;
}

// Blank check: what the passing reply found.
struct BlankCheckReply {
    bool notBlank = false;
    uint32_t firstDirtyAddr = 0; // first address that is not blank
    uint8_t valueFound = 0;      // the byte found there
};
inline BlankCheckReply replyBlankCheck(const uint8_t* reply)
{
    return {reply[rplBlankFail] != 0, get_le32(reply + rplBlankAddr), reply[rplBlankValue]};
}
inline uint32_t replyBlankAddr(const uint8_t* reply)
{
    return get_le32(reply + rplBlankAddr);
}

// Versions reply. The texts are narrow (GBK) as the programmer sends them.
struct VersionsReply {
    std::string versionText;   // firmware name, up to 16 bytes
    char hwKind = 0;           // hwKindUpdatable, hwKindNoOffline or another letter
    std::string versionDigits; // the three version characters as sent (d5, d7, d8)
    uint32_t version = 0;      // 100 d5 + 10 d7 + d8
    uint64_t capacity = 0;     // offline data capacity in bytes: low + high part
    std::string appName;       // chip-family application, padding dropped
    std::string infoText;      // further identity text, padding dropped
};
VersionsReply replyVersions(const uint8_t* reply);
// Whether a 64-byte reply is a versions reply: a terminated printable
// version text with the kind letter (A-Z) and three ASCII version digits in
// their places. No other reply fits: they begin with the status text.
bool versionsReplyParses(const uint8_t* reply);
// 100 d5 + 10 d7 + d8 from the ASCII digits of the versions reply.
inline uint32_t replyVersionNumber(const uint8_t* reply)
{
    return 100u * uint32_t(reply[rplVersionDigit1] - '0') + 10u * uint32_t(reply[rplVersionDigit2] - '0') +
           uint32_t(reply[rplVersionDigit3] - '0');
}
inline uint64_t replyCapacity(const uint8_t* reply)
{
    return uint64_t(get_le32(reply + rplCapacityLow)) + get_le32(reply + rplCapacityHigh);
}
