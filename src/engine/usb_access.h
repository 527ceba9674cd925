// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// USB access on Linux without any window: the commands that install the
// udev rule shipped in usb_driver/ (run through pkexec, each a fixed
// argument list, no shell), and the check whether this user may open the
// connected programmer's device node.
#include <string>
#include <vector>

struct PrivilegedCommand {
    std::string program;           // absolute path, run as root by pkexec
    std::vector<std::string> args; // passed as they are
};

constexpr const char* usbRuleFileName = "60-torva32.rules";
constexpr const char* usbRuleTarget = "/etc/udev/rules.d/60-torva32.rules";

// Copy the rule into place, then make udev read its rules again and apply
// them to a programmer already plugged in.
std::vector<PrivilegedCommand> usbRuleInstallCommands(const std::string& appPath);

struct UsbAccess {
    bool found = false;      // a 0483:1499 device is on the bus
    bool accessible = false; // read and write access to its node
    std::string node;        // /dev/bus/usb/BBB/DDD
};
// Looks for the programmer below sysfsDevices (/sys/bus/usb/devices) and its
// node below devRoot (/dev/bus/usb).
UsbAccess usbAccessCheck(const std::string& sysfsDevices = "/sys/bus/usb/devices",
                         const std::string& devRoot = "/dev/bus/usb");
