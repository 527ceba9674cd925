// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command line of torva32-emulator:
//     torva32-emulator [options] -- COMMAND [ARGS...]
#include "emulator/umockdev/usbfs_device.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct RunnerOptions {
    std::string appDir = ".";          // catalogue and Core/ images
    std::string chip;                  // "Maker/Device" or "Device"; "" = none
    bool empty = false;                // socket left empty
    std::string image;                 // chip contents, saved back at the end
    char kind = 'H';
    std::optional<int> coreVersion;    // 0..999; unset = Core/Main.core's, else the built-in one
    std::optional<uint64_t> capacity;  // user area in bytes
    double timeScale = 0.0;
    std::string faults;
    std::string app;                   // chip-family application preinstalled
    UrbCaps caps = UrbCaps::ScatterGather;
    std::string control;               // FIFO or Unix socket for line commands
    bool help = false;
    bool showVersion = false;          // --version: the program's own
    bool verbose = false;
    std::vector<std::string> command;
};

// False with a message on a bad command line. --help or --version alone is valid.
bool parseRunnerOptions(int argc, const char* const* argv, RunnerOptions& out, std::string* error);
std::string runnerHelp();

// "65536", "0x10000", "64K", "64M", "1G".
bool parseByteCount(const std::string& text, uint64_t& out);

} // namespace emu
