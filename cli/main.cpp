// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-cli: command-line front end on the same core as the window program.
#include "cli.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    CliIo io;
    io.progressLine = ::isatty(STDERR_FILENO) == 1;
    return cli_main(argc, argv, io);
}
