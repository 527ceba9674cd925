// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the parts of the programmer model.
#include "link/protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace emu::detail {

// The internal flash the core and work addresses lie in.
inline constexpr uint32_t flashBase = 0x08000000;
inline constexpr uint32_t flashSize = coreUpdateEnd - flashBase;
inline constexpr size_t logLimit = 200000;

inline uint32_t unsignedSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

inline uint32_t signedSum(const uint8_t* p, size_t n)
{
    int32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += int8_t(p[i]);
    return uint32_t(s);
}

inline bool uniform(const uint8_t* p, size_t n)
{
    return n == 0 || std::all_of(p, p + n, [&](uint8_t b) { return b == p[0]; });
}

inline bool tagIs(const uint8_t* pkt, const char* tag)
{
    return std::memcmp(pkt + pktTag, tag, usbTagLen) == 0;
}

} // namespace emu::detail
