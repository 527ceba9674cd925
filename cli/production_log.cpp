// SPDX-License-Identifier: GPL-3.0-or-later
#include "production_log.h"

#include "commands.h"
#include "output.h"

#include <cerrno>
#include <cstring>

#include <sys/file.h>

// Opens the production log in append mode and adds lines to it one at a time, each under an
// exclusive flock, so callers open once and then append.
bool openProductionLog(CommandContext& c, ProductionLog& log)
{
    if (c.opt.logPath.empty()) return true;
    log.reset(std::fopen(c.opt.logPath.c_str(), "a"));
    if (log) return true;
    c.printer.error("cannot open the log " + c.opt.logPath + ": " + std::strerror(errno));
    return false;
}

bool appendLogLine(FILE* log, const std::string& line)
{
    const int fd = fileno(log);
    if (flock(fd, LOCK_EX) != 0) return false;
    // The flush comes before the unlock, because text still buffered would otherwise reach the
    // file outside the lock.
    const bool written = std::fputs(line.c_str(), log) >= 0 && std::fflush(log) == 0;
    // Unlocking may change errno, and the caller reads it after a failed write.
    const int saved = errno;
    flock(fd, LOCK_UN);
    errno = saved;
    return written;
}
