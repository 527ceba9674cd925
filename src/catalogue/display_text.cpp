// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/display_text.h"

#include "common/routines.h"

#include <cstring>

uint32_t manuf_Search(const char* record, const char* pattern, int32_t n)
{
    if (n < 0) return 0;
    for (int32_t i = 0; i <= 23 - n; ++i)
        if (std::memcmp(record + i, pattern, size_t(n)) == 0) return 1;
    return 0;
}

std::string ret_device_volt(uint8_t code)
{
    switch (code) {
    case 15:
        return "1.5";
    case 18:
        return "1.8";
    case 20:
        return "2.0";
    case 25:
        return "2.5";
    case 30:
        return "3.0";
    case 33:
        return "3.3";
    case 35:
        return "3.5";
    case 40:
        return "4.0";
    case 45:
        return "4.5";
    case 50:
        return "5.0";
    default:
        return "3.3";
    }
}

std::string ret_Type_packing(const char* name)
{
    const int32_t p = find_str(name, "[", 32);
    if (p == 0) return "SOP8";
    // The package ends at the first ']' after the '['. A name without one
    // (the catalogue must close its brackets) gives the rest of the name.
    int32_t q = p + 1;
    while (q < 31 && name[q] != 0 && name[q] != ']')
        ++q;
    return std::string(name + p + 1, size_t(q - p - 1));
}

std::string ret_Type_name(const char* name)
{
    const int32_t p = find_str(name, "[", 30);
    if (p == 0) return std::string(name, strnlen(name, 32));
    return std::string(name, size_t(name[p - 1] == ' ' ? p - 1 : p));
}

std::string ret_user_flash_size(int64_t size)
{
    // Wrapping multiply: a negative size is nonsense but must not be undefined.
    if (size < 128) return std::to_string(int64_t(uint64_t(size) * 8)) + " bit";
    if (size < 131072) return std::to_string(size / 128) + " Kbit";
    const int64_t m = size / 131072;
    if (m < 1024) return std::to_string(m) + " Mbit";
    return std::to_string(m / 1024) + " Gbit";
}

std::string ret_flash_size(int32_t size)
{
    return ret_user_flash_size(size);
}
