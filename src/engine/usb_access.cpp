// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/usb_access.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// getline drops the newline, so the result compares directly with an ID. A file that is absent or
// unreadable gives an empty string.
std::string firstLine(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

} // namespace

std::vector<PrivilegedCommand> usbRuleInstallCommands(const std::string& appPath)
{
    const std::string rule = appPath + "/usb_driver/" + usbRuleFileName;
    // The order counts: udev can reload the rule only once it is in place, and the trigger must
    // run under the reloaded rules. -T makes install treat the target as a file name, never as a
    // directory to copy into.
    return {
        {"/usr/bin/install", {"-m", "0644", "-T", rule, usbRuleTarget}},
        {"/usr/bin/udevadm", {"control", "--reload-rules"}},
        {"/usr/bin/udevadm",
         {"trigger", "--action=add", "--subsystem-match=usb", "--attr-match=idVendor=0483",
          "--attr-match=idProduct=1499"}},
    };
}

UsbAccess usbAccessCheck(const std::string& sysfsDevices, const std::string& devRoot)
{
    UsbAccess out;
    std::error_code ec;
    // With the error code passed, a directory that cannot be opened gives an empty loop instead of
    // an exception, and found stays false.
    for (const auto& e : std::filesystem::directory_iterator(sysfsDevices, ec)) {
        const auto dir = e.path();
        // Entries without ID files, such as USB interfaces, drop out here.
        if (firstLine(dir / "idVendor") != "0483" || firstLine(dir / "idProduct") != "1499") continue;
        int bus = 0, dev = 0;
        if (std::sscanf(firstLine(dir / "busnum").c_str(), "%d", &bus) != 1 ||
            std::sscanf(firstLine(dir / "devnum").c_str(), "%d", &dev) != 1)
            continue;
        char node[64];
        // Bus 1, device 7 gives /001/007.
        std::snprintf(node, sizeof node, "/%03d/%03d", bus, dev);
        out.found = true;
        out.node = devRoot + node;
        out.accessible = ::access(out.node.c_str(), R_OK | W_OK) == 0;
        // With several programmers the first accessible one wins; if none is, the last one seen is
        // reported.
        if (out.accessible) break;
    }
    return out;
}
