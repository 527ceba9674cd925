// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The production log of mass and gang: a CSV file opened for appending that
// several programs (one per programmer) may share.
#include <cstdio>
#include <memory>
#include <string>

struct CommandContext;

struct LogFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using ProductionLog = std::unique_ptr<FILE, LogFileCloser>;

// Opens --log for appending (no log when none is named). False, with the
// error printed, when the file cannot be opened.
bool openProductionLog(CommandContext& c, ProductionLog& log);

// One line of the log, whole: the lock keeps the lines of the programs that
// share the log apart. False when the line could not be written (errno set).
bool appendLogLine(FILE* log, const std::string& line);
