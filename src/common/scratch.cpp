// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/buffers.h"

#include <cstring>

namespace {
bool fits(uint64_t offset, uint64_t len, size_t imageSize)
{
    // The 64-bit sum cannot wrap: 0xFFFFFFFF + 2 stays 4294967297 instead of becoming 1.
    return len <= scratchBuffSize && offset + len <= imageSize;
}
} // namespace

bool copy_data(uint32_t offset, uint32_t len)
{
    if (!fits(offset, len, deviceBuffSize)) return false;
    std::memcpy(user_buff, device_buff + offset, len);
    return true;
}

bool paste_data(uint32_t offset, uint32_t len)
{
    if (!fits(offset, len, deviceBuffSize)) return false;
    std::memcpy(device_buff + offset, user_buff, len);
    return true;
}

bool copy_data1(uint32_t offset, uint32_t len)
{
    if (!fits(offset, len, UserBuffSize)) return false;
    std::memcpy(user2_buff, UserBuff + offset, len);
    return true;
}

bool paste_data1(uint32_t offset, uint32_t len)
{
    if (!fits(offset, len, UserBuffSize)) return false;
    std::memcpy(UserBuff + offset, user2_buff, len);
    return true;
}

bool copy_data2(uint32_t offset, uint32_t len)
{
    return copy_data1(offset, len);
}
bool paste_data2(uint32_t offset, uint32_t len)
{
    return paste_data1(offset, len);
}
