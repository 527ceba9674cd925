// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// torva32-cli as a library: the thin main() and the tests call cli_main with
// the streams it reads and writes. The programmer is reached through the
// link's current transport (the libusb one unless a test plugged another).
#include <cstdio>

struct CliIo {
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* err = stderr;
    // Progress as one updating line on err (when err is a terminal).
    bool progressLine = false;
    // A terminal without cursor control (TERM=dumb): progress as plain lines.
    bool plainProgress = false;
};

// Exit status: 0 success, 1 operation failed, 2 usage or input error,
// 3 no programmer within the time-out.
enum : int { exitOk = 0, exitFailed = 1, exitUsage = 2, exitNoProgrammer = 3 };

int cli_main(int argc, const char* const* argv, const CliIo& io);
