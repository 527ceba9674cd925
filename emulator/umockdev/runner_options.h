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
    std::string appDir = "."; // catalogue and Core/ images
    bool appDirGiven = false; // --app-dir named it
    unsigned programmers = 1; // on ports 1..N of the emulated bus
    // --chip, --image and --control: none, one for every programmer (image
    // and control names numbered when there are several), or one each.
    std::vector<std::string> chips;  // "Maker/Device" or "Device"
    bool empty = false;              // sockets left empty
    std::vector<std::string> images; // chip contents, saved back at the end
    char kind = 'H';
    std::optional<int> coreVersion;   // 0..999; unset = Core/Main.core's, else the built-in one
    std::optional<uint64_t> capacity; // user area in bytes
    double timeScale = 0.0;
    std::string faults;
    std::string app; // chip-family application preinstalled
    UrbCaps caps = UrbCaps::ScatterGather;
    std::vector<std::string> controls; // FIFO or Unix socket for line commands
    bool help = false;
    bool showVersion = false; // --version: the program's own
    bool verbose = false;
    bool pin = true; // the emulator and COMMAND on the CPU the emulator starts on; --no-pin
    std::vector<std::string> command;
};

// What programmer number k (1 .. programmers) gets; "" = none.
struct ProgrammerSetup {
    std::string chip, image, control;
};
ProgrammerSetup programmerSetup(const RunnerOptions& o, unsigned k);

// "dir/chip.bin", 2 -> "dir/chip-2.bin"; "/tmp/ctl", 2 -> "/tmp/ctl-2".
std::string numberedName(const std::string& path, unsigned k);

// False with a message on a bad command line. --help or --version alone is valid.
bool parseRunnerOptions(int argc, const char* const* argv, RunnerOptions& out, std::string* error);
std::string runnerHelp();

// LD_PRELOAD for COMMAND: what the caller preloads stays first (a sanitizer
// runtime must), then yieldLibrary (when given and usable in the list),
// then the umockdev preload unless the caller already named it.
std::string commandPreload(const std::string& callerPreload, const std::string& yieldLibrary);

// "65536", "0x10000", "64K", "64M", "1G".
bool parseByteCount(const std::string& text, uint64_t& out);

} // namespace emu
