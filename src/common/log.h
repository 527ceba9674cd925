// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one log of every program: five levels, a prefix naming the layer that
// speaks, standard error or a file. A level below the chosen one costs one
// atomic load and no formatting. The last lines are also kept in memory, so
// the window can show its warnings and save the log, and a support bundle
// can take it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class LogLevel : uint8_t { error, warning, info, debug, spew };
enum class LogLayer : uint8_t { link, engine, catalogue, emulator, program };

const char* logLevelName(LogLevel level); // "error" .. "spew"
const char* logLayerName(LogLayer layer); // "link" .. "program"
// "error", "warning" (or "warn"), "info", "debug", "spew", or 0..4.
bool parseLogLevel(const std::string& text, LogLevel& out);

// Lines above this level are dropped. Default: warning.
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool logEnabled(LogLevel level);

// Where the lines go: standard error (empty path, the default) or this file,
// started afresh. False with the reason when the file cannot be opened; the
// lines then stay on standard error.
bool setLogFile(const std::string& path, std::string* error = nullptr);
std::string logFilePath();

// One line. The text is one line of its own (a newline in it is written as
// a space).
void logLine(LogLevel level, LogLayer layer, const std::string& text);
void logPrintf(LogLevel level, LogLayer layer, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define TORVA32_LOG(level, layer, ...)                                                                       \
    do {                                                                                                     \
        if (logEnabled(level)) logPrintf(level, layer, __VA_ARGS__);                                         \
    } while (0)
#define logError(layer, ...) TORVA32_LOG(LogLevel::error, layer, __VA_ARGS__)
#define logWarning(layer, ...) TORVA32_LOG(LogLevel::warning, layer, __VA_ARGS__)
#define logInfo(layer, ...) TORVA32_LOG(LogLevel::info, layer, __VA_ARGS__)
#define logDebug(layer, ...) TORVA32_LOG(LogLevel::debug, layer, __VA_ARGS__)
#define logSpew(layer, ...) TORVA32_LOG(LogLevel::spew, layer, __VA_ARGS__)

// A line as it was logged, for whoever shows or keeps it.
struct LogRecord {
    LogLevel level;
    LogLayer layer;
    double seconds; // since the log started
    std::string text;
};
// "[   1.234] warning link: text", the form written to standard error or the file.
std::string formatLogRecord(const LogRecord& r);

// The last lines logged (up to a few thousand), oldest first; and the whole
// of them as text, as the log file would hold them.
std::vector<LogRecord> recentLogRecords();
std::string recentLogText();
// How many warning and error lines were logged since the start.
uint64_t logProblemCount();

// Called for every line logged, on the thread that logs it (the window
// passes warnings and errors on to its own thread). One listener; an empty
// function removes it.
void setLogListener(std::function<void(const LogRecord&)> listener);

// The options every program takes, taken out of argv before its own parser
// sees them (they stop at "--"):
//   -v, -vv, -vvv            information, debug, spew
//   --log-level=LEVEL        (or "--log-level LEVEL")
//   --log-file=FILE
//   --trace=FILE             the USB trace, kept in trace (not acted on here)
struct LogOptions {
    bool given = false; // any of them
    int verbosity = 0;  // count of v's
    std::string level;  // --log-level as given
    std::string file;   // --log-file
    std::string trace;  // --trace
};
// Removes the options from argv (argc is updated). False with the reason on
// a bad level or a missing value.
bool takeLogOptions(int& argc, char** argv, LogOptions& out, std::string& error);
// Sets the level and the file from the options; false with the reason.
bool applyLogOptions(const LogOptions& options, std::string& error);
// The help lines of these options, for a program's --help.
const char* logOptionsHelp();

// Back to the start: warning level, standard error, no lines kept, no listener.
void log_reset();
