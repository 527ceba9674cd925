// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the detection dialog: the chip ID from a reply, the SPI
// devices of the catalogue with that ID, and the selection of a listed name.
#include <cstdint>
#include <string>
#include <vector>

// The ID read marks a failed read with this value.
constexpr uint32_t failedChipId = 0xFFFFFE;

// The ID bytes of an ID reply lie at offsets 32, 33, 34, first byte in bits 0-7
// (the layout of device_def::chipId).
uint32_t chipIdFromReply(const uint8_t* reply64);

// Names (narrow bytes) of the devices of type 1 or 2 (SPI NOR, SPI NAND)
// whose catalogue ID equals id, walking the device table in catalogue order.
std::vector<std::string> devicesWithId(uint32_t id);

// The double-click: the first device in catalogue order whose name is the
// listed name is committed as the current selection; when there is none, the
// first (of any type and manufacturer) whose name begins with it. False when
// no name fits (nothing changes).
bool selectDetectedDevice(const std::string& narrowName);
