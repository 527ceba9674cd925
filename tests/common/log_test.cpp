// SPDX-License-Identifier: GPL-3.0-or-later
// The log: the options every program takes out of its command line, and
// which lines a level lets through.
#include "common/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Feeds a table of command lines to the log's option parser, then checks which lines a set level
// lets into a file, a listener and the recent records. Each row becomes a C-style argument array;
// takeLogOptions removes the words that belong to the log and applyLogOptions puts them into
// effect. The log's state is reached through free functions and outlasts a test, so both tests end
// with log_reset and the second also starts with it.
struct LogOptionsCase {
    std::vector<std::string> words; // after the program name
    // When false, the later columns are not compared; only a non-empty error text is required.
    bool ok;
    std::vector<std::string> left; // what the program's own parser sees
    LogLevel level;
    std::string trace;
};

TEST(Log, OptionsComeOutOfTheCommandLineBeforeTheDoubleDash)
{
    // One v moves the level from warning to info and two to debug. The --trace row expects warning
    // although the row before it set debug, so applying options must set the level afresh.
    const LogOptionsCase cases[] = {
        {{"program", "f.bin"}, true, {"program", "f.bin"}, LogLevel::warning, ""},
        {{"-v", "program", "f.bin"}, true, {"program", "f.bin"}, LogLevel::info, ""},
        {{"-vv", "program"}, true, {"program"}, LogLevel::debug, ""},
        {{"-v", "-vv", "-v", "info"}, true, {"info"}, LogLevel::spew, ""}, // spew is the most there is
        {{"--log-level", "error", "list"}, true, {"list"}, LogLevel::error, ""},
        {{"--log-level=debug", "-v"}, true, {}, LogLevel::debug, ""}, // a named level wins over -v
        {{"--log-level=3"}, true, {}, LogLevel::debug, ""},
        {{"--trace", "t.pcapng", "--chip", "X"}, true, {"--chip", "X"}, LogLevel::warning, "t.pcapng"},
        {{"--app-dir", "a", "--", "cmd", "-v", "--trace", "x"},
         true,
         {"--app-dir", "a", "--", "cmd", "-v", "--trace", "x"},
         LogLevel::warning,
         ""},
        {{"-verbose"}, true, {"-verbose"}, LogLevel::warning, ""}, // not a run of v's
        {{"--log-level", "loud"}, false, {}, LogLevel::warning, ""},
        {{"--log-level"}, false, {}, LogLevel::warning, ""},
        {{"--trace="}, false, {}, LogLevel::warning, ""},
        {{"--log-file"}, false, {}, LogLevel::warning, ""},
    };
    for (const LogOptionsCase& c : cases) {
        std::string label;
        for (const std::string& w : c.words)
            label += w + " ";
        std::vector<std::string> storage = {"prog"};
        storage.insert(storage.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // argv points into the strings of storage, so storage must not grow from here on. The
        // closing null is not counted in argc.
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = int(storage.size());
        LogOptions o;
        std::string error;
        const bool ok = takeLogOptions(argc, argv.data(), o, error) && applyLogOptions(o, error);
        EXPECT_EQ(ok, c.ok) << label << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << label;
            continue;
        }
        // argc now counts only what is left: for --trace t.pcapng --chip X it falls from 5 to 3,
        // so words 1 and 2 are compared.
        std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(left, c.left) << label;
        EXPECT_EQ(argv[size_t(argc)], nullptr) << label;
        EXPECT_EQ(logLevel(), c.level) << label;
        EXPECT_EQ(o.trace, c.trace) << label;
    }
    log_reset();
}

TEST(Log, LevelsLetThroughTheirOwnAndMoreSevereLinesIntoTheFile)
{
    log_reset();
    const auto path = std::filesystem::temp_directory_path() / ("log_test_" + std::to_string(::getpid()));
    ASSERT_TRUE(setLogFile(path.string()));
    std::vector<LogRecord> heard;
    setLogListener([&](const LogRecord& r) { heard.push_back(r); });
    setLogLevel(LogLevel::info);
    logError(LogLayer::catalogue, "cannot read %s", "device/torva32.dev");
    // The line break must come out as a space, or the file would hold four lines instead of three.
    logWarning(LogLayer::link, "two\nlines");
    logInfo(LogLayer::engine, "command %d taken", 14);
    logDebug(LogLayer::link, "not shown");
    logSpew(LogLayer::emulator, "not shown either");
    setLogFile("");
    // At level info three of the five calls pass. The error and the warning count as problems, the
    // info line does not.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(logProblemCount(), 2u);
    std::ifstream in(path);
    std::vector<std::string> lines;
    // Drops everything up to the first closing bracket and the one character after it, leaving
    // level, layer and message.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(l.find(']') + 2));
    const std::vector<std::string> want = {"error catalogue: cannot read device/torva32.dev",
                                           "warning link: two lines", "info engine: command 14 taken"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(recentLogRecords().size(), 3u);
    std::filesystem::remove(path);
    std::string error;
    EXPECT_FALSE(setLogFile("/nonexistent-folder/x.log", &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.log"), std::string::npos);
    log_reset();
}

} // namespace
