// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long the programmer takes, at time scale 1: USB full-speed bulk
// transfers and each chip family's typical datasheet times (a W25Q-class SPI
// NOR, a W25N-class SPI NAND, 24xx and 93xx EEPROMs, an MCU's flash), with
// the SPI clock and bus width of the settings record.
#include "emulator/chip.h"

#include <cstdint>

namespace emu {

struct ChipTiming {
    double chipEraseMsPerMiB; // whole-chip erase
    double unitEraseMs;       // one erase unit (sector, NAND block)
    uint32_t pageSize;        // programming page
    double pageProgramMs;     // one page, or one write cycle of an EEPROM
    double busBytesPerMs;     // chip bus for data; 0 = from the SPI clock of the settings
};

// Typical times of a chip kind; an EEPROM's page follows its size.
ChipTiming chipTiming(ChipKind kind, uint32_t chipSize);

// Full-speed bulk: about 1 MB/s of payload, and each command exchange
// costs about one 1 ms frame.
constexpr double usbBytesPerMs = 1000.0;
constexpr double usbExchangeMs = 1.0;

class TimingModel {
  public:
    // spiSpeedCode and spiIoMode as the settings record carries them.
    TimingModel(ChipKind kind, uint32_t chipSize, uint16_t spiSpeedCode, uint8_t spiIoMode);

    double usbMs(uint64_t bytes) const { return usbExchangeMs + double(bytes) / usbBytesPerMs; }
    double busMs(uint64_t bytes) const { return double(bytes) / busBytesPerMs_; }
    double chipEraseMs(uint64_t bytes) const;
    double unitEraseMs(uint64_t units) const { return double(units) * t_.unitEraseMs; }
    // Reads n bytes from the chip (blank check, block read; NAND by pages).
    double readMs(uint64_t bytes) const;
    // Programs n bytes of a block; a block of erased bytes costs nothing.
    double programMs(uint64_t bytes) const;

  private:
    ChipKind kind_;
    ChipTiming t_;
    double busBytesPerMs_;
};

} // namespace emu
