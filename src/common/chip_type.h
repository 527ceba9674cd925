// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chip types of the catalogue's device records and of the settings
// record (device_def::chipType, wusb_def::chipType). 0 is no chip chosen.
#include <cstdint>

enum : uint8_t {
    chipTypeNone = 0,
    chipTypeSpiNor = 1,
    chipTypeSpiNand = 2,
    chipTypeI2cEeprom = 3,
    chipTypeMicroWire = 4,
    chipTypeMcu = 5,
};

// SPI NOR or SPI NAND: the chips with an SPI bus, a JEDEC ID and SPI modes.
constexpr bool isSpiChip(uint8_t chipType)
{
    return chipType == chipTypeSpiNor || chipType == chipTypeSpiNand;
}
// I2C or MicroWire EEPROMs: no erase, no ID.
constexpr bool isSerialEeprom(uint8_t chipType)
{
    return chipType == chipTypeI2cEeprom || chipType == chipTypeMicroWire;
}
