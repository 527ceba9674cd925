// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"
#include "common/wusb.h"
#include "engine/front_end.h"
#include "link/cusb.h"
#include "output.h"

#include <algorithm>
#include <cstdio>

// Lists the attached programmers, turns a user's choice of one into a bus path and words the
// reason when none could be used. The list goes out as one record per programmer and then a
// closing count, which is printed even when nothing is attached. A choice may be a bus path or a
// serial.
int cmdDevices(CommandContext& c)
{
    const std::vector<ProgrammerIdentity> found = usbIdentifyProgrammers();
    for (size_t i = 0; i < found.size(); ++i) {
        const ProgrammerIdentity& p = found[i];
        JsonObject o;
        o.add("event", "programmer").add("number", int(i + 1)).add("path", p.path);
        std::string text = p.path;
        if (p.state == ProgrammerIdentity::State::busy) {
            o.add("busy", true);
            text += "  (in use by another program)";
        } else if (!p.identity.empty()) {
            o.add("serial", p.identity);
            text += "  " + p.identity;
        }
        c.printer.record(o, text);
    }
    c.printer.record(JsonObject().add("event", "devices").add("count", int(found.size())),
                     found.empty() ? "no programmer attached"
                                   : std::to_string(found.size()) + " programmer(s)");
    return found.empty() ? exitNoProgrammer : exitOk;
}

// An exact bus path wins before any serial is asked for. A choice that matches nothing comes back
// unchanged, so noProgrammerReason can still name it.
std::string devicePathFor(const std::string& choice)
{
    if (choice.empty()) return choice;
    const std::vector<std::string> paths = usbListProgrammers();
    if (std::find(paths.begin(), paths.end(), choice) != paths.end()) return choice;
    // Only a programmer whose state is read is compared, so one in use elsewhere is not found by
    // its serial.
    for (const ProgrammerIdentity& p : usbIdentifyProgrammers())
        if (p.state == ProgrammerIdentity::State::read && p.identity == choice) return p.path;
    return choice;
}

// The causes are tried from the most telling to the least: busy, no access, a path that is not on
// the bus, and last the plain timeout.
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
            return "no programmer with bus path or serial " + path +
                   (attached.empty() ? std::string(" (none attached)") : " (attached: " + attached + ")");
        }
    }
    // %g drops needless zeros: 10 prints as "10" and 2.5 as "2.5".
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", opt.timeoutSeconds);
    return std::string("no programmer found within ") + secs + " s";
}
