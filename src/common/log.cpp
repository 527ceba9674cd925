// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr size_t keptLines = 4000;

std::atomic<int> g_level{int(LogLevel::warning)};
std::atomic<uint64_t> g_problems{0};

struct LogState {
    std::mutex m;
    std::FILE* file = nullptr;
    std::string filePath;
    std::deque<LogRecord> kept;
    std::function<void(const LogRecord&)> listener;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Never destroyed: a worker may still log while the process exits.
LogState& state()
{
    static LogState* s = new LogState;
    return *s;
}

} // namespace

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::error:
        return "error";
    case LogLevel::warning:
        return "warning";
    case LogLevel::info:
        return "info";
    case LogLevel::debug:
        return "debug";
    case LogLevel::spew:
        return "spew";
    }
    return "?";
}

const char* logLayerName(LogLayer layer)
{
    switch (layer) {
    case LogLayer::link:
        return "link";
    case LogLayer::engine:
        return "engine";
    case LogLayer::catalogue:
        return "catalogue";
    case LogLayer::emulator:
        return "emulator";
    case LogLayer::program:
        return "program";
    }
    return "?";
}

bool parseLogLevel(const std::string& text, LogLevel& out)
{
    static const struct {
        const char* name;
        LogLevel level;
    } names[] = {{"error", LogLevel::error}, {"warning", LogLevel::warning}, {"warn", LogLevel::warning},
                 {"info", LogLevel::info},   {"debug", LogLevel::debug},     {"spew", LogLevel::spew},
                 {"0", LogLevel::error},     {"1", LogLevel::warning},       {"2", LogLevel::info},
                 {"3", LogLevel::debug},     {"4", LogLevel::spew}};
    for (const auto& n : names)
        if (text == n.name) {
            out = n.level;
            return true;
        }
    return false;
}

void setLogLevel(LogLevel level)
{
    g_level.store(int(level), std::memory_order_relaxed);
}

LogLevel logLevel()
{
    return LogLevel(g_level.load(std::memory_order_relaxed));
}

bool logEnabled(LogLevel level)
{
    return int(level) <= g_level.load(std::memory_order_relaxed);
}

bool setLogFile(const std::string& path, std::string* error)
{
    LogState& s = state();
    std::lock_guard lk(s.m);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.filePath.clear();
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "w");
    if (!s.file) {
        if (error) *error = "cannot write the log file " + path + ": " + std::strerror(errno);
        return false;
    }
    s.filePath = path;
    return true;
}

std::string logFilePath()
{
    LogState& s = state();
    std::lock_guard lk(s.m);
    return s.filePath;
}

std::string formatLogRecord(const LogRecord& r)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] ", r.seconds);
    return std::string(stamp) + logLevelName(r.level) + " " + logLayerName(r.layer) + ": " + r.text;
}

void logLine(LogLevel level, LogLayer layer, const std::string& text)
{
    if (!logEnabled(level)) return;
    LogState& s = state();
    LogRecord r{level, layer, 0.0, text};
    for (char& c : r.text)
        if (c == '\n' || c == '\r') c = ' ';
    if (level <= LogLevel::warning) g_problems.fetch_add(1, std::memory_order_relaxed);
    std::function<void(const LogRecord&)> listener;
    {
        std::lock_guard lk(s.m);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
        const std::string line = formatLogRecord(r) + "\n";
        std::FILE* out = s.file ? s.file : stderr;
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
        if (s.kept.size() >= keptLines) s.kept.pop_front();
        s.kept.push_back(r);
        listener = s.listener;
    }
    if (listener) listener(r);
}

void logPrintf(LogLevel level, LogLayer layer, const char* format, ...)
{
    if (!logEnabled(level)) return;
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    logLine(level, layer, buf);
}

std::vector<LogRecord> recentLogRecords()
{
    LogState& s = state();
    std::lock_guard lk(s.m);
    return {s.kept.begin(), s.kept.end()};
}

std::string recentLogText()
{
    std::string text;
    for (const LogRecord& r : recentLogRecords())
        text += formatLogRecord(r) + "\n";
    return text;
}

uint64_t logProblemCount()
{
    return g_problems.load(std::memory_order_relaxed);
}

void setLogListener(std::function<void(const LogRecord&)> listener)
{
    LogState& s = state();
    std::lock_guard lk(s.m);
    s.listener = std::move(listener);
}

namespace {

// "--name=value" or "--name value": true when argv[i] is that option; i is
// left on its last word.
bool takeValue(int argc, char** argv, int& i, const char* name, std::string& value, bool& missing)
{
    const size_t n = std::strlen(name);
    const char* a = argv[i];
    if (std::strncmp(a, name, n) != 0) return false;
    if (a[n] == '=') {
        value = a + n + 1;
        missing = value.empty();
        return true;
    }
    if (a[n] != 0) return false;
    if (i + 1 >= argc) {
        missing = true;
        return true;
    }
    value = argv[++i];
    missing = value.empty();
    return true;
}

} // namespace

bool takeLogOptions(int& argc, char** argv, LogOptions& out, std::string& error)
{
    int kept = 1;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        bool missing = false;
        std::string value;
        if (a[0] == '-' && a[1] == 'v' && std::strspn(a + 1, "v") == std::strlen(a + 1)) {
            out.verbosity += int(std::strlen(a + 1));
        } else if (takeValue(argc, argv, i, "--log-level", value, missing)) {
            LogLevel level;
            if (missing || !parseLogLevel(value, level)) {
                error = "--log-level wants error, warning, info, debug or spew";
                return false;
            }
            out.level = value;
        } else if (takeValue(argc, argv, i, "--log-file", value, missing)) {
            if (missing) {
                error = "--log-file needs a file name";
                return false;
            }
            out.file = value;
        } else if (takeValue(argc, argv, i, "--trace", value, missing)) {
            if (missing) {
                error = "--trace needs a file name";
                return false;
            }
            out.trace = value;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        out.given = true;
    }
    for (; i < argc; ++i)
        argv[kept++] = argv[i];
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

bool applyLogOptions(const LogOptions& options, std::string& error)
{
    LogLevel level = LogLevel::warning;
    if (!options.level.empty()) {
        if (!parseLogLevel(options.level, level)) {
            error = "--log-level wants error, warning, info, debug or spew";
            return false;
        }
    } else if (options.verbosity > 0) {
        level = LogLevel(std::min(int(LogLevel::spew), int(LogLevel::warning) + options.verbosity));
    }
    setLogLevel(level);
    if (!options.file.empty() && !setLogFile(options.file, &error)) return false;
    return true;
}

const char* logOptionsHelp()
{
    return "  -v, -vv, -vvv               log link and engine steps: information, debug, spew\n"
           "  --log-level LEVEL           error, warning (the default), info, debug or spew\n"
           "  --log-file FILE             the log into FILE instead of standard error\n"
           "  --trace FILE                record every USB transfer into FILE (pcapng, opens in Wireshark)\n";
}

void log_reset()
{
    setLogLevel(LogLevel::warning);
    setLogFile("");
    LogState& s = state();
    std::lock_guard lk(s.m);
    s.kept.clear();
    s.listener = nullptr;
    s.start = std::chrono::steady_clock::now();
    g_problems.store(0);
}
