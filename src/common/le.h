// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian wire integers. The settings record and the catalogue are byte
// images exchanged with the programmer and stored on disk; their multi-byte
// fields are kept as bytes and read or written through these helpers, never by
// casting a pointer, so the layout holds on any host.
#include <cstddef>
#include <cstdint>

inline uint16_t get_le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A field of N little-endian bytes that reads and assigns like an integer.
// Alignment 1, trivially copyable: records built from it have no padding.
template <typename T, size_t N> struct le_uint {
    uint8_t b[N];
    constexpr operator T() const
    {
        T v = 0;
        for (size_t i = 0; i < N; ++i)
            v |= T(T(b[i]) << (8 * i));
        return v;
    }
    constexpr le_uint& operator=(T v)
    {
        for (size_t i = 0; i < N; ++i)
            b[i] = uint8_t(v >> (8 * i));
        return *this;
    }
    le_uint& operator+=(T v) { return *this = T(*this + v); }
    le_uint& operator-=(T v) { return *this = T(*this - v); }
};
using le16 = le_uint<uint16_t, 2>;
using le32 = le_uint<uint32_t, 4>;
static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);
