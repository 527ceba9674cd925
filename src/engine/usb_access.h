// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// USB access on Linux without any window: the plan of commands that set up
// the udev rule (run through pkexec, each a fixed argument list, no shell),
// and the check whether this user may open the connected programmer's
// device node.
//
// Only what root owns is ever installed as root: when the package put the
// rule into udev's own folder, udev is only made to read its rules again;
// otherwise the rule comes from the installed data tree when that file and
// every folder above it belong to root and nobody else may write them, or
// else from the bytes compiled into the program, passed on standard input.
// The user's own folder is never a source.
#include "common/bilingual.h"

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

struct PrivilegedCommand {
    std::string program;           // absolute path, run as root by pkexec
    std::vector<std::string> args; // passed as they are
    std::string input;             // bytes for its standard input ("" none)
};

constexpr const char* usbRuleFileName = "60-torva32.rules";
constexpr const char* usbRuleTarget = "/etc/udev/rules.d/60-torva32.rules";

// The rule as compiled into the program.
const std::string& usbRuleBuiltIn();

struct UsbRuleSources {
    // Where a package puts udev rules.
    std::vector<std::string> packagedDirs{"/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
    std::string installedDataDir; // the installed data tree ("" none)
    uid_t trustedOwner = 0;       // besides root; tests name their own user
    std::string target = usbRuleTarget;
};

enum class UsbRuleSource : uint8_t {
    packaged,      // already installed by the package: reload and trigger only
    installedTree, // install copies the installed tree's file
    builtIn,       // install reads the compiled-in rule from its input
};

struct UsbRulePlan {
    UsbRuleSource source = UsbRuleSource::builtIn;
    std::string packagedRule;       // packaged: the rule found
    std::string sourceFile;         // installedTree: the file copied
    std::vector<Bilingual> refused; // candidates not used, each "PATH: why"
    bool targetShadows = false;     // packaged, and a copy at target overrides it
    std::vector<PrivilegedCommand> commands;
};

// The commands for this system as sources describes it.
UsbRulePlan usbRulePlan(const UsbRuleSources& sources);

// Whether path is a regular file (not a symbolic link) that root (or
// trustedOwner) owns and nobody else may write, below folders of which the
// same holds (a folder that others may write needs its sticky bit). On
// success canonical is the path with its folders resolved; else why says
// what is wrong.
bool usbTrustedFile(const std::string& path, uid_t trustedOwner, std::string& canonical, Bilingual& why);

struct UsbAccess {
    bool found = false;      // a 0483:1499 device is on the bus
    bool accessible = false; // read and write access to its node
    std::string node;        // /dev/bus/usb/BBB/DDD
};
// Looks for the programmer below sysfsDevices (/sys/bus/usb/devices) and its
// node below devRoot (/dev/bus/usb).
UsbAccess usbAccessCheck(const std::string& sysfsDevices = "/sys/bus/usb/devices",
                         const std::string& devRoot = "/dev/bus/usb");
