// SPDX-License-Identifier: GPL-3.0-or-later
// gang's parts that need no child process: what each programmer's mass
// production is asked to do, the shared numbering, the events and the view.
#include "gang_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks how one gang command is divided among its programmers and how their reports are brought
// together, without starting a process. The parsed options become one mass argument list per
// programmer, with its own device, log and share of the serial numbers. In the other direction,
// JSON event lines from the children are parsed and folded into a GangMember, from which the view
// is drawn. The parsed() helper goes through the real command line parser, so the tests start from
// the options a user would get.
CliOptions parsed(std::vector<const char*> args)
{
    args.insert(args.begin(), "torva32-cli");
    CliOptions o;
    std::string error;
    EXPECT_TRUE(parseCliOptions(int(args.size()), args.data(), o, error)) << error;
    return o;
}

TEST(Gang, EachProgrammerGetsTheMassOptionsWithItsOwnDeviceLogAndNumbering)
{
    const CliOptions o =
        parsed({"--chip", "W25Q64JV", "gang", "img.bin", "--devices=1-1,1-3", "--count", "2", "--log",
                "all.csv", "--json", "--serial", "100:4:3:FFFFFFFE:ms", "--items=erase,program"});
    std::vector<std::string> args;
    std::string error;
    // Index 1 is the second entry of --devices, 1-3. Its numbering starts one step on, FFFFFFFE +
    // 3, which wraps in four bytes to 00000001, and its step is 3 * 2 programmers = 6.
    ASSERT_TRUE(gangChildArguments(o, 1, "/tmp/g/2.csv", args, error)) << error;
    // The -- ends the options, so a file name that begins with a dash is still taken as a file.
    const std::vector<std::string> want = {"--chip=W25Q64JV",
                                           "--count=2",
                                           "--items=erase,program",
                                           "--device=1-3",
                                           "--json",
                                           "--log=/tmp/g/2.csv",
                                           "--serial=100:4:6:00000001:ms",
                                           "--",
                                           "mass",
                                           "img.bin"};
    EXPECT_EQ(args, want);
    // What the child is given parses as the mass production it is meant to be.
    std::vector<const char*> argv = {"torva32-cli"};
    // The pointers refer to the strings in args, so args must stay unchanged until the parse is
    // over.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    CliOptions child;
    ASSERT_TRUE(parseCliOptions(int(argv.size()), argv.data(), child, error)) << error;
    EXPECT_EQ(child.command, "mass");
    EXPECT_EQ(child.devicePath, "1-3");
    EXPECT_EQ(child.logPath, "/tmp/g/2.csv");
}

TEST(Gang, TheProgrammersShareOneNumberingWithoutRepeats)
{
    SerialNumbering all;
    std::string error;
    ASSERT_TRUE(parseSerialNumbering("0:2:5:00FE", all, error)) << error;
    // Three programmers, two chips each: the six numbers one programmer
    // would give, each once.
    std::vector<unsigned> numbers;
    for (size_t k = 0; k < 3; ++k) {
        SerialNumbering mine;
        ASSERT_TRUE(shareSerial(all, k, 3, mine, error)) << error;
        EXPECT_EQ(mine.step, 15u);
        const unsigned first = mine.value[0] * 256u + mine.value[1];
        numbers.push_back(first);
        numbers.push_back(first + mine.step);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<unsigned>{0xFE, 0xFE + 5, 0xFE + 10, 0xFE + 15, 0xFE + 20, 0xFE + 25}));

    SerialNumbering wide, mine;
    ASSERT_TRUE(parseSerialNumbering("0:1:100:1", wide, error));
    EXPECT_FALSE(shareSerial(wide, 0, 3, mine, error));
    EXPECT_NE(error.find("within 255"), std::string::npos) << error;
}

TEST(Gang, CommandLineRefusals)
{
    // The reasons are fragments of the message. An empty entry and a repeated path are refused, as
    // is - for the file, because several children cannot share one standard input.
    struct Case {
        std::vector<const char*> args;
        const char* reason;
    } cases[] = {
        {{"gang", "img.bin"}, "gang needs --devices"},
        {{"gang", "img.bin", "--devices", "1-1,,1-2"}, "bus paths separated by commas"},
        {{"gang", "img.bin", "--devices", "1-1,1-1"}, "names 1-1 twice"},
        {{"gang", "img.bin", "--devices", "1-1", "--device", "1-2"}, "not --device"},
        {{"gang", "-", "--devices", "1-1"}, "not -"},
        {{"erase", "--devices", "1-1"}, "--devices belongs to the gang command"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "torva32-cli");
        CliOptions o;
        std::string error;
        EXPECT_FALSE(parseCliOptions(int(args.size()), args.data(), o, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Gang, EventsFoldIntoTheProgrammersStateAndView)
{
    GangMember m;
    m.path = "1-12";
    std::map<std::string, std::string> e;
    ASSERT_TRUE(
        parseFlatJson(R"({"event":"line","text":"Please Insert The chip!\u0021 \"x\"","state":0})", e));
    EXPECT_EQ(foldGangEvent(m, e), "Please Insert The chip!! \"x\"");
    ASSERT_TRUE(parseFlatJson(R"({"event":"progress","value":45})", e));
    // An empty result means there is nothing to print; progress just updates the member.
    EXPECT_EQ(foldGangEvent(m, e), "");
    EXPECT_EQ(m.progress, 45);
    GangMember other;
    other.path = "1-2";
    other.running = false;
    other.status = 1;
    // Paths are padded to the longest, so 1-2 gets an extra space beside 1-12. A member that has
    // stopped shows its exit status in place of the percentage.
    std::vector<std::string> view = gangViewLines({m, other}, 200);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[0], "1-12 [ 45%]  Success: 00000  Fail: 00000  Please Insert The chip!! \"x\"");
    EXPECT_EQ(view[1], "1-2   exit 1  Success: 00000  Fail: 00000");
    // The second argument is the width, and longer lines are cut to it.
    EXPECT_EQ(gangViewLines({m}, 10)[0].size(), 10u);

    ASSERT_TRUE(parseFlatJson(
        R"({"event":"chip","number":2,"code":7,"seconds":1.5,"serial":"0A0B","ok":1,"fail":1})", e));
    EXPECT_EQ(foldGangEvent(m, e), "Chip 2 (S/N 0A0B): Fail, result code 7  Success: 00001  Fail: 00001");
    // The event's ok and fail are running totals, taken over as they are. A finished chip also
    // clears the progress to -1, so the old 45% does not stay on view for the next one.
    EXPECT_EQ(m.progress, -1);

    // An empty line, plain text, a cut-off object, a nested array and an unclosed string. The
    // parser accepts one flat object and must return false for anything else a child prints.
    for (const char* bad : {"", "Program OK!", "{\"event\":", "{\"a\":[1]}", "{\"a\":\"open}"})
        EXPECT_FALSE(parseFlatJson(bad, e)) << bad;

    // The bus path goes in front as the first field and the newline is added here, so the line
    // passed in must come without one.
    EXPECT_EQ(gangLogLine("1-3", "2026-01-01T00:00:00,Winbond/W25Q64JV,0,1.250"),
              "1-3,2026-01-01T00:00:00,Winbond/W25Q64JV,0,1.250\n");
}

} // namespace
