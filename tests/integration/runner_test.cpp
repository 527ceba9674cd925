// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's parts that need no test bed: its command line, the chip
// lookup in the shipped catalogue, and the control channel.
#include "emulator/chip_catalogue.h"
#include "emulator/umockdev/control_channel.h"
#include "emulator/umockdev/one_cpu.h"
#include "emulator/umockdev/runner_options.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace emu;

// Takes the arguments as main would get them, less the program name, which is put in front here.
// The vector comes by value, so the insert touches no caller's list, and the pointers are to
// string literals that outlive the call.
bool parse(std::vector<const char*> args, RunnerOptions& o, std::string* error)
{
    args.insert(args.begin(), "torva32-emulator");
    return parseRunnerOptions(int(args.size()), args.data(), o, error);
}

TEST(RunnerOptions, AcceptsEveryOptionInBothForms)
{
    RunnerOptions o;
    std::string error;
    // Both spellings, "--opt value" and "--opt=value", are mixed on one line. The second "--chip"
    // stands after "--", so the chip list must still hold a single entry afterwards.
    ASSERT_TRUE(parse({"--app-dir",
                       "/a",
                       "--chip=Winbond/W25Q64JV",
                       "--image",
                       "c.bin",
                       "--kind",
                       "N",
                       "--core-version=105",
                       "--capacity",
                       "32M",
                       "--time-scale",
                       "0.5",
                       "--faults",
                       "drop@3",
                       "--caps",
                       "split",
                       "--control=/tmp/x",
                       "--app",
                       "SPI25",
                       "--no-pin",
                       "--",
                       "prog",
                       "--chip",
                       "x"},
                      o, &error))
        << error;
    EXPECT_EQ(o.appDir, "/a");
    EXPECT_EQ(o.chips, std::vector<std::string>{"Winbond/W25Q64JV"});
    EXPECT_EQ(o.images, std::vector<std::string>{"c.bin"});
    // Not given on the line above, so this is the default.
    EXPECT_EQ(o.programmers, 1u);
    EXPECT_EQ(o.kind, 'N');
    EXPECT_EQ(o.coreVersion, 105);
    EXPECT_EQ(o.capacity, 32u << 20);
    EXPECT_DOUBLE_EQ(o.timeScale, 0.5);
    EXPECT_EQ(o.faults, "drop@3");
    EXPECT_EQ(o.caps, UrbCaps::Split);
    EXPECT_EQ(o.controls, std::vector<std::string>{"/tmp/x"});
    EXPECT_EQ(o.app, "SPI25");
    EXPECT_FALSE(o.pin);
    // Everything after "--" belongs to the command, options included.
    EXPECT_EQ(o.command, (std::vector<std::string>{"prog", "--chip", "x"}));
}

TEST(RunnerOptions, RefusesBadCommandLinesWithAReason)
{
    // Each row pairs a command line with a fragment of the expected reason. Rows about an option's
    // value end in "--" and a command, so that a missing command cannot be what gets them refused.
    // A fragment is enough, which leaves the rest of the message free to change.
    struct Case {
        std::vector<const char*> args;
        const char* reason;
    } cases[] = {
        {{"--empty"}, "no COMMAND"},
        {{"--empty", "--"}, "no COMMAND"},
        {{"--empty", "prog"}, "must follow"},
        {{"--bogus", "--", "prog"}, "unknown option --bogus"},
        {{"--chip"}, "needs a value"},
        {{"--chip", "A/B", "--empty", "--", "p"}, "exclude each other"},
        {{"--image", "x.bin", "--", "p"}, "--image needs --chip"},
        {{"--kind", "h", "--", "p"}, "capital letter"},
        {{"--kind", "HN", "--", "p"}, "capital letter"},
        {{"--core-version", "44", "--", "p"}, "three digits"},
        {{"--core-version", "4a7", "--", "p"}, "three digits"},
        {{"--capacity", "-1", "--", "p"}, "not a byte count"},
        {{"--capacity", "5X", "--", "p"}, "not a byte count"},
        {{"--capacity", "8G", "--", "p"}, "not a byte count"},
        {{"--time-scale", "-2", "--", "p"}, "--time-scale"},
        {{"--time-scale", "fast", "--", "p"}, "--time-scale"},
        {{"--caps", "none", "--", "p"}, "sg or split"},
        {{"--app", "ABCDEFGHIJKLMNOPQ", "--", "p"}, "1-16"},
        {{"--programmers", "0", "--", "p"}, "from 1 to 15"},
        {{"--programmers", "16", "--", "p"}, "from 1 to 15"},
        {{"--programmers", "2x", "--", "p"}, "from 1 to 15"},
        {{"--programmers", "3", "--chip", "A", "--chip", "B", "--", "p"}, "--chip is given 2 times"},
        {{"--programmers", "2", "--chip", "A", "--image", "x.bin", "--image", "x.bin", "--", "p"},
         "share the image x.bin"},
        {{"--programmers", "2", "--control", "/tmp/c", "--control", "/tmp/c", "--", "p"},
         "share the control channel"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a value or message left by one row cannot decide the next.
        RunnerOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, &error)) << c.args[0];
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got \"" << error << "\"";
    }
}

TEST(RunnerOptions, EachProgrammerGetsItsOwnChipImageAndControl)
{
    RunnerOptions o;
    std::string error;
    ASSERT_TRUE(parse(
        {"--programmers", "3", "--chip", "A/B", "--image", "/d/chip.bin", "--control", "/tmp/ctl", "--", "p"},
        o, &error))
        << error;
    // Programmers count from 1. A single chip name serves all three, but files cannot be shared,
    // so the number goes into the name: before the extension for "/d/chip.bin", at the end for
    // "/tmp/ctl", which has none.
    ProgrammerSetup second = programmerSetup(o, 2);
    EXPECT_EQ(second.chip, "A/B");
    EXPECT_EQ(second.image, "/d/chip-2.bin");
    EXPECT_EQ(second.control, "/tmp/ctl-2");

    // The same options object is parsed into again, so these checks also need the parser to drop
    // the earlier values: "/tmp/ctl" of the first parse must not show up in the control name
    // below.
    ASSERT_TRUE(parse(
        {"--programmers=2", "--chip", "A/B", "--chip", "C/D", "--image", "a", "--image", "b", "--", "p"}, o,
        &error))
        << error;
    // With as many names as programmers, each takes the one at its own place in the list,
    // unnumbered.
    EXPECT_EQ(programmerSetup(o, 2).chip, "C/D");
    EXPECT_EQ(programmerSetup(o, 1).image, "a");
    EXPECT_EQ(programmerSetup(o, 2).control, "");

    // One programmer keeps the names as given.
    ASSERT_TRUE(parse({"--chip", "A/B", "--image", "chip.bin", "--", "p"}, o, &error)) << error;
    EXPECT_EQ(programmerSetup(o, 1).image, "chip.bin");

    // Where the number goes: a dot in a directory name does not start an extension, nor does the
    // leading dot of a hidden file, and of several dots the last one counts.
    EXPECT_EQ(numberedName("a.d/chip", 3), "a.d/chip-3");
    EXPECT_EQ(numberedName("/x/.hidden", 1), "/x/.hidden-1");
    EXPECT_EQ(numberedName("img.tar.bin", 2), "img.tar-2.bin");
}

TEST(RunnerOptions, HelpNamesEveryOptionAndControlCommand)
{
    RunnerOptions o;
    std::string error;
    // A request for help succeeds without a command, which is otherwise an error.
    ASSERT_TRUE(parse({"--help"}, o, &error));
    EXPECT_TRUE(o.help);
    std::string help = runnerHelp();
    for (const char* word :
         {"--app-dir", "--chip", "--empty", "--image", "--kind", "--core-version", "--version", "--capacity",
          "--programmers", "--time-scale", "--faults", "--caps", "--control", "--no-pin", "insert NAME",
          "remove", "pins CODE", "unplug", "replug"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(RunnerOptions, ByteCounts)
{
    // Suffixes are powers of 1024: "64K" is 64 * 1024 = 65536. A sign, an inner space or a suffix
    // without digits is refused. The last row is above 18446744073709551615, the largest 64-bit
    // value, and must fail instead of wrapping round.
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {{"65536", true, 65536}, {"0x10000", true, 65536},
                 {"64K", true, 65536},   {"64M", true, 64u << 20},
                 {"1G", true, 1u << 30}, {"", false, 0},
                 {"K", false, 0},        {"12 M", false, 0},
                 {"+5", false, 0},       {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(parseByteCount(c.text, v), c.ok) << c.text;
        // After a refusal the output value is left unchecked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(RunnerOptions, PinningIsOnUnlessTurnedOff)
{
    RunnerOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--", "p"}, o, &error)) << error;
    EXPECT_TRUE(o.pin);

    const char* old = std::getenv("TORVA32_EMULATOR_PIN");
    // A copy, because setenv may invalidate the pointer getenv returned. From here on the old
    // pointer only tells whether the variable was set at all.
    const std::string keep = old ? old : "";
    // An empty value counts as not turned off, the same as "1".
    for (const auto& [value, off] :
         {std::pair<const char*, bool>{"0", true}, {"off", true}, {"no", true}, {"1", false}, {"", false}}) {
        ::setenv("TORVA32_EMULATOR_PIN", value, 1);
        EXPECT_EQ(pinningTurnedOffByEnvironment(), off) << value;
    }
    // Puts the environment back for tests that follow in this process, keeping "unset" apart from
    // "set but empty".
    if (old)
        ::setenv("TORVA32_EMULATOR_PIN", keep.c_str(), 1);
    else
        ::unsetenv("TORVA32_EMULATOR_PIN");
}

TEST(RunnerOptions, CommandPreloadKeepsTheCallersFirst)
{
    // The loader takes preloads in order, so a library the caller put first, such as a sanitizer's
    // runtime, has to stay first. Ours follow, the yield library before umockdev. One row has
    // umockdev under a full path, so the check for a repeat cannot compare whole strings with the
    // bare name.
    const std::string umockdev = "libumockdev-preload.so.0", yield = "/opt/t/lib/libyield.so";
    struct Case {
        std::string caller, yield, expected;
    } cases[] = {
        {"", "", umockdev},
        {"", yield, yield + ":" + umockdev},
        {"/x/libasan.so", yield, "/x/libasan.so:" + yield + ":" + umockdev},
        // The caller's own umockdev preload is not named twice, nor is ours.
        {"/u/libumockdev-preload.so.0", yield, "/u/libumockdev-preload.so.0:" + yield},
        {yield + ":" + umockdev, yield, yield + ":" + umockdev},
        // A path the loader would cut in two is left out.
        {"", "/opt/my lib/libyield.so", umockdev},
        {"", "/opt/a:b/libyield.so", umockdev},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandPreload(c.caller, c.yield), c.expected) << c.caller << " + " << c.yield;
}

// In a thread of its own, so that the test process keeps its CPUs.
TEST(OneCpu, KeepsTheThreadAndWhatItStartsOnTheCpuItRunsOn)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::thread([&] {
        std::string why;
        const int cpu = stayOnThisCpu(&why);
        // With one CPU allowed the call reports -1 and a reason, and the remaining checks would
        // have nothing to show. The return leaves only this thread's function; the join and the
        // final comparison still run.
        if (CPU_COUNT(&before) == 1) {
            EXPECT_EQ(cpu, -1); // nothing to choose
            EXPECT_FALSE(why.empty());
            return;
        }
        // A fatal assertion also returns from the lambda alone, so the thread is joined either
        // way.
        ASSERT_GE(cpu, 0) << why;
        EXPECT_TRUE(CPU_ISSET(cpu, &before)); // one the thread was allowed
        cpu_set_t mine;
        ::sched_getaffinity(0, sizeof mine, &mine);
        EXPECT_EQ(CPU_COUNT(&mine), 1);
        EXPECT_TRUE(CPU_ISSET(cpu, &mine));
        EXPECT_EQ(::sched_getcpu(), cpu);
        // On Linux a new thread inherits the affinity mask of the one that creates it, which is
        // what keeps later threads on the same CPU.
        std::thread([cpu] {
            cpu_set_t child;
            ::sched_getaffinity(0, sizeof child, &child);
            EXPECT_EQ(CPU_COUNT(&child), 1);
            EXPECT_TRUE(CPU_ISSET(cpu, &child));
        }).join();
        // Asked again, it stays where it is.
        EXPECT_EQ(stayOnThisCpu(&why), -1);
    }).join();
    cpu_set_t after;
    ::sched_getaffinity(0, sizeof after, &after);
    // Affinity belongs to a thread, not to the process, so the thread running the tests must have
    // the mask it began with.
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

TEST(ChipCatalogue, FindsChipsByMakerAndNameOrByNameAlone)
{
    ChipParams p;
    std::string error;
    ASSERT_TRUE(chipFromCatalogue(TORVA32_APPDIR, "Winbond/W25Q64JV", p, &error)) << error;
    EXPECT_EQ(p.kind, ChipKind::SpiNor);
    // The first ID byte sits lowest: EF 40 17 becomes 0x1740EF.
    EXPECT_EQ(p.id, 0x1740EFu);
    EXPECT_EQ(p.size, 8u << 20);
    EXPECT_EQ(p.name, "Winbond/W25Q64JV");

    ChipParams q;
    // Without the maker the lookup must reach the same entry, here compared by ID.
    ASSERT_TRUE(chipFromCatalogue(TORVA32_APPDIR, "W25Q64JV", q, &error)) << error;
    EXPECT_EQ(q.id, p.id);

    ChipParams e;
    ASSERT_TRUE(chipFromCatalogue(TORVA32_APPDIR, "ATMEL/AT24C02", e, &error)) << error;
    EXPECT_EQ(e.kind, ChipKind::I2cEeprom);
    EXPECT_EQ(e.size, 256u);
}

TEST(ChipCatalogue, RefusesUnknownAndAmbiguousNames)
{
    ChipParams p;
    std::string error;
    EXPECT_FALSE(chipFromCatalogue(TORVA32_APPDIR, "Winbond/NOPE", p, &error));
    EXPECT_NE(error.find("no chip"), std::string::npos) << error;
    // Two packages of one part.
    EXPECT_FALSE(chipFromCatalogue(TORVA32_APPDIR, "ST/M93C46", p, &error));
    EXPECT_NE(error.find("names several chips"), std::string::npos) << error;
    // The message lists the candidates with the bracketed package, and that full name can be given
    // back as the lookup name, as the next step does.
    EXPECT_NE(error.find("ST/M93C46 [x8]"), std::string::npos) << error;
    ASSERT_TRUE(chipFromCatalogue(TORVA32_APPDIR, "ST/M93C46 [x8]", p, &error)) << error;
    EXPECT_EQ(p.kind, ChipKind::MicrowireEeprom);
    EXPECT_FALSE(chipFromCatalogue("/nonexistent/appdir", "Winbond/W25Q64JV", p, &error));
    EXPECT_NE(error.find("torva32.dev"), std::string::npos) << error;
}

// Gives each test a private directory and a handler that records the lines it receives. The mutex
// is there because the handler may run on another thread than the test.
class ControlChannelTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An array, not a pointer to a literal, since mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/torva32-control-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // Closed first, while the mutex and the line list still exist: the handler uses both, and
        // as later members they are destroyed before the channel. The directory goes last because
        // rmdir needs it empty.
        channel.close();
        ::unlink((dir + "/c").c_str());
        ::rmdir(dir.c_str());
    }
    ControlChannel::Handler recorder()
    {
        // An empty result means success and is answered "ok"; other text comes back after "error:
        // ". Only the line "bad" fails here.
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lk(mu);
            lines.push_back(line);
            return line == "bad" ? std::string("that was bad") : std::string();
        };
    }
    std::vector<std::string> seen()
    {
        // Returns a copy made under the lock, so the caller can compare it while more lines
        // arrive.
        std::lock_guard<std::mutex> lk(mu);
        return lines;
    }

    std::string dir;
    ControlChannel channel;
    std::mutex mu;
    std::vector<std::string> lines;
};

// Reads byte by byte so that it never swallows part of the next reply. It blocks until a newline,
// which is dropped, or until end of file or an error.
std::string readLine(int fd)
{
    std::string s;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        s += c;
    return s;
}

TEST_F(ControlChannelTest, SocketAnswersEveryLine)
{
    std::string path = dir + "/c";
    std::string error;
    ASSERT_TRUE(channel.open(path, recorder(), &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Mask 077 covers all group and other bits; only the owner may have access.
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may drive the programmer";

    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Two lines in one write, one split over two, CR LF, a blank line.
    std::string a = "unplug\nbad\r\nins", b = "ert X\n\n";
    ASSERT_EQ(::write(fd, a.data(), a.size()), ssize_t(a.size()));
    EXPECT_EQ(readLine(fd), "ok");
    // The handler must have been given "bad" without the carriage return, or it would have
    // answered "ok".
    EXPECT_EQ(readLine(fd), "error: that was bad");
    ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
    // "ins" was held back until this write completed it to "insert X". The blank line after it
    // must not reach the handler, as the list of three lines shows.
    EXPECT_EQ(readLine(fd), "ok");
    ::close(fd);
    EXPECT_EQ(seen(), (std::vector<std::string>{"unplug", "bad", "insert X"}));

    channel.close();
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket stays behind";
}

TEST_F(ControlChannelTest, ReadsAnExistingFifoAcrossWriters)
{
    std::string path = dir + "/c";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(channel.open(path, recorder(), &error)) << error;
    for (const char* text : {"pins 0xFF\n", "replug\n"}) {
        // Opening a FIFO for writing blocks until there is a reader, so this also waits for the
        // channel. Closing the first writer must not end the channel's reading, or the second line
        // would be lost.
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
        ::close(fd);
    }
    // A FIFO carries no replies to wait on, so the test polls, for about 1 s at most (500 times 2
    // ms).
    for (int i = 0; i < 500 && seen().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(seen(), (std::vector<std::string>{"pins 0xFF", "replug"}));
    channel.close();
    EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "a FIFO the caller made is the caller's";
}

TEST_F(ControlChannelTest, RefusesAFifoOthersMayWriteOrThatIsNotOurs)
{
    std::string path = dir + "/c";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Set by chmod because mkfifo applies the umask: with 022, a mode of 0622 would come out as
    // 0600 and the test would check nothing.
    ASSERT_EQ(::chmod(path.c_str(), 0622), 0);
    std::string error;
    EXPECT_FALSE(channel.open(path, recorder(), &error));
    EXPECT_NE(error.find("others may write"), std::string::npos) << error;
    // Back to a permitted mode, so that in the next check only the owner can be the ground for
    // refusal.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Another user's FIFO (only root can make one to test with).
    if (::chown(path.c_str(), 65534, 65534) == 0) {
        EXPECT_FALSE(channel.open(path, recorder(), &error));
        EXPECT_NE(error.find("belongs to user 65534"), std::string::npos) << error;
    }
    EXPECT_TRUE(seen().empty());
}

TEST_F(ControlChannelTest, RefusesARegularFile)
{
    std::string path = dir + "/c";
    // Mode 0600 rules out the permissions as the cause; the file's type alone must be refused.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string error;
    EXPECT_FALSE(channel.open(path, recorder(), &error));
    EXPECT_NE(error.find("neither a FIFO nor a socket"), std::string::npos) << error;
    EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "the file was removed";
}

} // namespace
