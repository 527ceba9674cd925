// SPDX-License-Identifier: GPL-3.0-or-later
// support-bundle FILE.tar.gz: what we need to see a fault far from us.
#include "commands.h"
#include "engine/diagnostics.h"
#include "link/cusb.h"
#include "output.h"
#include "torva32_version.h"

int cmdSupportBundle(CommandContext& c)
{
    // A catalogue that does not load is itself worth reporting: the bundle
    // says so and is written all the same.
    prepareCatalogue(c, false);
    SupportBundleInput in;
    in.program = std::string("torva32-cli ") + torva32Version;
    // The programmer's versions when one answers; a held or absent one is
    // "not connected".
    if (cusb.Connent()) {
        VersionsReply v;
        if (readProgrammerVersions(v)) in.programmer = v;
        cusb.Close();
    }
    std::string error;
    std::vector<std::string> members;
    if (!writeSupportBundle(c.opt.args[0], in, error, &members)) {
        c.printer.error(error);
        return exitFailed;
    }
    JsonObject o;
    std::string list;
    for (const std::string& m : members)
        list += (list.empty() ? "" : ", ") + m;
    o.add("event", "support_bundle").add("file", c.opt.args[0]).add("members", list);
    c.printer.record(o, "support bundle written to " + c.opt.args[0] + ": " + list);
    return exitOk;
}
