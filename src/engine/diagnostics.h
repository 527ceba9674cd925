// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a user hands us when something goes wrong far from us: the last log
// and trace kept in the application folder's diagnostics/ folder, and the
// support bundle (a .tar.gz) that gathers them with the versions, the
// catalogue's checksum and chosen chip, the settings record last sent and
// the state of the programmer's device node. Never a user data file, the
// access word, or a path outside the application folder.
#include "link/replies.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UsbTrace;

// work.appDir + "/diagnostics"; "" when no application folder is set.
std::string diagnosticsDir();

// At the end of a program that was asked for diagnostics (a log option or a
// trace): the log kept in memory goes to diagnostics/last.log, the settings
// record last sent to diagnostics/last-settings.bin, and the trace file's
// place to diagnostics/last-trace (the bundle reads it from there).
void diagnosticsProgramEnd(bool asked);

struct SupportBundleInput {
    std::string program;                     // "torva32-cli 1.0.0"
    std::string qtVersion;                   // "" = looked up in the installed Qt library
    std::optional<VersionsReply> programmer; // nullopt = not connected
    std::optional<std::string> log;          // nullopt = diagnostics/last.log
    std::shared_ptr<const UsbTrace> trace;   // nullptr = the file diagnostics/last-trace names
    std::vector<uint8_t> settings;           // empty = sent by this process, else last-settings.bin
    std::string sysfsDevices = "/sys/bus/usb/devices";
    std::string devRoot = "/dev/bus/usb";
};

// Writes the bundle to path (through a temporary name). members gets the
// names inside it. False with the reason.
bool writeSupportBundle(const std::string& path, const SupportBundleInput& input, std::string& error,
                        std::vector<std::string>* members = nullptr);

// Text with the application folder written as "<app>" and every other
// absolute path as "<path>", so nothing of the user's folders leaves.
std::string scrubPaths(const std::string& text, const std::string& appDir);
