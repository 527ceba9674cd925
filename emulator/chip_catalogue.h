// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chips for the socket chosen by their catalogue name, from the program's own
// catalogue file, so the emulated part answers with the ID, size, registers
// and security area the host expects for that entry. The file is read into a
// private copy: the host's catalogue records stay untouched.
#include "catalogue/records.h"
#include "emulator/chip.h"

#include <cstdint>
#include <string>

namespace emu {

// name: "Maker/Device" or a device name found under one maker only. A device
// name matches the whole catalogue name ("W25Q64JV [SOP8]") or, when that is
// unique, its part before the package ("W25Q64JV"). False with a message when
// nothing or more than one entry matches.
bool chipFromCatalogueImage(const uint8_t* image, size_t size, const std::string& name, ChipParams& out,
                            std::string* error = nullptr);
// The chip a catalogue record describes (maker, record as stored).
ChipParams chipParamsFor(const std::string& maker, const device_def& record);
// The same from appDir + "/device/torva32.dev".
bool chipFromCatalogue(const std::string& appDir, const std::string& name, ChipParams& out,
                       std::string* error = nullptr);

} // namespace emu
