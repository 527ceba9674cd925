// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chips of the loaded catalogue by name, for --chip, select and list.
#include <cstdint>
#include <string>
#include <vector>

struct ChipEntry {
    uint32_t manufIndex = 0;
    uint32_t deviceIndex = 0;
    std::string manufacturer; // UTF-8
    std::string device;       // UTF-8
    uint8_t chipType = 0;
    uint32_t chipSize = 0;
    uint32_t chipId = 0;
    std::string fullName() const { return manufacturer + "/" + device; }
};

// Every device of the loaded catalogue, in catalogue order.
std::vector<ChipEntry> catalogueChips();

enum class ChipMatch : uint8_t { found, unknown, ambiguous };
// "Manufacturer/Device" or a device name (any case; the package suffix
// " [..]" may be left out). unknown and ambiguous fill candidates: the
// devices whose names contain the text, or the equal names.
ChipMatch findChip(const std::string& name, ChipEntry& out, std::vector<std::string>& candidates);

// "nor", "nand", "i2c", "microwire", "mcu" and the type codes.
const char* chipTypeName(uint8_t chipType);
uint8_t chipTypeCode(const std::string& name); // 0 for "all"

// Lower-case of ASCII letters (GBK and UTF-8 bytes above 0x7F stay).
std::string asciiLower(std::string s);
