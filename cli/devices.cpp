// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"
#include "common/wusb.h"
#include "engine/front_end.h"
#include "link/cusb.h"
#include "output.h"

#include <algorithm>
#include <cstdio>

int cmdDevices(CommandContext& c)
{
    const std::vector<std::string> paths = usbListProgrammers();
    for (size_t i = 0; i < paths.size(); ++i)
        c.printer.record(
            JsonObject().add("event", "programmer").add("number", int(i + 1)).add("path", paths[i]),
            paths[i]);
    c.printer.record(JsonObject().add("event", "devices").add("count", int(paths.size())),
                     paths.empty() ? "no programmer attached"
                                   : std::to_string(paths.size()) + " programmer(s)");
    return paths.empty() ? exitNoProgrammer : exitOk;
}

std::string noProgrammerReason(const CliOptions& opt)
{
    const std::string& path = opt.devicePath;
    if (cusb.ConnectError() == usbErrBusy)
        return "the programmer" + (path.empty() ? std::string() : " at " + path) +
               " is in use by another program";
    if (front_end_programmer_inaccessible()) return front_end_access_line().text(wusb.languageFlag);
    if (!path.empty()) {
        const std::vector<std::string> paths = usbListProgrammers();
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            std::string attached;
            for (const std::string& p : paths)
                attached += (attached.empty() ? "" : ", ") + p;
            return "no programmer at bus path " + path +
                   (attached.empty() ? std::string(" (none attached)") : " (attached: " + attached + ")");
        }
    }
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", opt.timeoutSeconds);
    return std::string("no programmer found within ") + secs + " s";
}
