// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Catalogue values as the text the windows show. Names are record bytes
// (GBK) and the part/package pieces come back as GBK bytes too; the number
// texts are ASCII, the same in both forms.
#include <cstdint>
#include <string>

// 1 when the n bytes of pattern occur within the first 23 bytes of record
// (the device name), 0 otherwise; n = 0 matches at once, n < 0 never.
uint32_t manuf_Search(const char* record, const char* pattern, int32_t n);
// "1.5" ... "5.0" for the ten voltage codes, "3.3" for any other.
std::string ret_device_volt(uint8_t code);
// Package text in the brackets of "PART [PACKAGE]"; "SOP8" without brackets.
std::string ret_Type_packing(const char* name);
// Part name without the bracketed package (and the space before it).
std::string ret_Type_name(const char* name);
// Capacity in bits: "128 bit", "1 Kbit", "64 Mbit", "4 Gbit".
std::string ret_flash_size(int32_t size);
std::string ret_user_flash_size(int64_t size);
