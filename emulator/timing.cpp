// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/timing.h"

#include <algorithm>

namespace emu {

ChipTiming chipTiming(ChipKind kind, uint32_t chipSize)
{
    switch (kind) {
    case ChipKind::SpiNor:
        // W25Q64JV/W25Q128JV: chip erase 20 s / 40 s typical, sector erase
        // 45 ms, page program 0.4 ms per 256 bytes.
        return {2500.0, 45.0, 256, 0.4, 0};
    case ChipKind::SpiNand:
        // W25N01GV: block erase 2 ms, page program 250 us per 2 KiB, page
        // read into the cache 25 us.
        return {16.0, 2.0, 2048, 0.25, 0};
    case ChipKind::I2cEeprom: {
        // 24xx: 5 ms per write cycle of one page; 400 kHz I2C moves about 44
        // bytes per ms (nine clocks a byte).
        const uint32_t page = chipSize <= 2048    ? 16
                              : chipSize <= 8192  ? 32
                              : chipSize <= 32768 ? 64
                              : chipSize <= 65536 ? 128
                                                  : 256;
        return {0, 0, page, 5.0, 44.0};
    }
    case ChipKind::MicrowireEeprom:
        // 93xx: one 16-bit word per write cycle of about 3 ms, ERAL 15 ms;
        // 1 MHz clock.
        return {15.0 * 1024 * 1024 / std::max<uint32_t>(chipSize, 1), 0, 2, 3.0, 100.0};
    case ChipKind::Mcu:
        // Small on-chip flash: mass erase in a fraction of a second.
        return {400.0, 20.0, 128, 0.2, 0};
    }
    return {2500.0, 45.0, 256, 0.4, 0};
}

namespace {

double spiBytesPerMs(uint16_t speedCode, uint8_t ioMode)
{
    double mhz = 21.0;
    if (speedCode == 0x42A8) mhz = 42.0;
    if (speedCode == 0x1058) mhz = 10.5;
    const double width = (ioMode == 2 || ioMode == 4) ? ioMode : 1;
    return mhz * 1000.0 / 8.0 * width;
}

} // namespace

TimingModel::TimingModel(ChipKind kind, uint32_t chipSize, uint16_t spiSpeedCode, uint8_t spiIoMode)
    : kind_(kind), t_(chipTiming(kind, chipSize)),
      busBytesPerMs_(t_.busBytesPerMs > 0 ? t_.busBytesPerMs : spiBytesPerMs(spiSpeedCode, spiIoMode))
{
}

double TimingModel::chipEraseMs(uint64_t bytes) const
{
    if (kind_ == ChipKind::SpiNand) return unitEraseMs((bytes + 131071) / 131072);
    return t_.chipEraseMsPerMiB * double(bytes) / (1024.0 * 1024.0);
}

double TimingModel::readMs(uint64_t bytes) const
{
    double ms = busMs(bytes);
    if (kind_ == ChipKind::SpiNand) ms += double((bytes + 2047) / 2048) * 0.025;
    return ms;
}

double TimingModel::programMs(uint64_t bytes) const
{
    const uint64_t pages = (bytes + t_.pageSize - 1) / t_.pageSize;
    return double(pages) * t_.pageProgramMs + busMs(bytes);
}

} // namespace emu
