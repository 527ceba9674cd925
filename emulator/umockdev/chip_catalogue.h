#pragma once
// Chips for the emulated socket, taken from the catalogue of an application
// directory, so the emulated chip answers with the IDs, size and registers
// the catalogue expects of it.
#include "emulator/chip.h"

#include <string>

namespace emu {

// name: "Maker/Device" (exact device name, or the part without its package
// suffix " [..]"), or just the device name when only one maker has it.
// False with a message when the catalogue cannot be read or the name
// matches no chip or more than one.
bool chipFromCatalogue(const std::string& appDir, const std::string& name, ChipParams& out,
                       std::string* error);

} // namespace emu
