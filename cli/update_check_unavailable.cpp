// SPDX-License-Identifier: GPL-3.0-or-later
// update-check in a build without Qt Network: the command says so.
#include "commands.h"
#include "output.h"

int cmdUpdateCheck(CommandContext& c)
{
    c.printer.error("update-check is not in this build (it needs Qt 6 Network)");
    return exitFailed;
}
