// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-cli: command-line front end on the same core as the window program.
#include "cli.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    CliIo io;
    io.progressLine = ::isatty(STDERR_FILENO) == 1;
    const char* term = std::getenv("TERM");
    io.plainProgress = !term || !*term || std::strcmp(term, "dumb") == 0;
    return cli_main(argc, argv, io);
}
