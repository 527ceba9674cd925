// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/umockdev/runner_options.h"
#include "emulator/umockdev/usbfs_node.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace emu {

// Turns the command line of torva32-emulator into a RunnerOptions and derives values from it.
// parseRunnerOptions reads the words with getopt_long, checks values one at a time as they arrive,
// and checks how the options fit together once the loop has ended, because options may come in any
// order. Its counts of --chip, --image and --control values are what programmerSetup relies on
// when it picks the values of programmer k, with numberedName keeping shared file names apart.
// commandPreload and runnerHelp build plain strings and work without a parsed command line.
bool parseByteCount(const std::string& text, uint64_t& out)
{
    // strtoull accepts a sign and wraps a negative number round to a huge one, so a leading sign
    // is refused up front.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoull reports overflow through errno alone and does not clear it on success; a value left
    // from an earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10000" is 65536, and a leading 0 means octal, so
    // "010" is 8.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str()) return false;
    std::string suffix(end);
    unsigned shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M")
        shift = 20;
    else if (suffix == "G")
        shift = 30;
    else if (!suffix.empty())
        return false;
    // Refuses a count whose shift would push bits off the top: with G, v may be at most 2^34 - 1.
    // "64M" passes and gives 64 << 20 = 67108864. out is written after this last check, so a
    // failed call leaves it as it was.
    if (shift && v > (~0ULL >> shift)) return false;
    out = uint64_t(v) << shift;
    return true;
}

// Puts "-k" before the last extension of the file name, or at the end when there is none:
// "chip.tar.gz" with 2 becomes "chip.tar-2.gz".
std::string numberedName(const std::string& path, unsigned k)
{
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The search covers the whole path, so the dot may belong to a folder. In "run.d/ctl" the dot
    // is at 3 and the base at 6, so it does not count and 2 gives "run.d/ctl-2".
    size_t dot = path.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= base) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(k) + path.substr(dot);
}

// k counts from 1. With several values, k must not exceed their number; parseRunnerOptions ensures
// this by demanding exactly one value for each programmer, so options filled in by hand must keep
// the same rule.
ProgrammerSetup programmerSetup(const RunnerOptions& o, unsigned k)
{
    auto pick = [&](const std::vector<std::string>& values, bool numbered) -> std::string {
        if (values.empty()) return "";
        if (values.size() > 1) return values[k - 1];
        // A single name is numbered when there are several programmers, since they would otherwise
        // share one file or channel; a lone programmer gets the name untouched.
        return numbered && o.programmers > 1 ? numberedName(values[0], k) : values[0];
    };
    // The chip name goes out unnumbered because it is looked up, not written to: several sockets
    // may hold the same type.
    return {pick(o.chips, false), pick(o.images, true), pick(o.controls, true)};
}

std::string commandPreload(const std::string& callerPreload, const std::string& yieldLibrary)
{
    std::vector<std::string> list;
    // The caller's value goes in as one item even if it already holds several libraries; joining
    // with colons below keeps their order.
    if (!callerPreload.empty()) list.push_back(callerPreload);
    // The dynamic loader splits the list at colons and blanks.
    if (!yieldLibrary.empty() && yieldLibrary.find_first_of(": \t") == std::string::npos &&
        callerPreload.find(yieldLibrary) == std::string::npos)
        list.push_back(yieldLibrary);
    // Matches any path or version suffix of the preload. With "libasan.so" from the caller and
    // "/opt/y.so" as yieldLibrary the result is "libasan.so:/opt/y.so:libumockdev-preload.so.0".
    if (callerPreload.find("libumockdev-preload") == std::string::npos)
        list.push_back("libumockdev-preload.so.0");
    std::string out;
    for (const std::string& item : list)
        out += (out.empty() ? "" : ":") + item;
    return out;
}

// The text is kept by hand beside the option table and the checks in parseRunnerOptions. The range
// 1-15 is written out here while the parser takes its limit from usbfs::maxPorts, so a change to
// one needs the other. The raw string ends at the first closing parenthesis followed by a double
// quote, so the text must not contain that pair.
std::string runnerHelp()
{
    return R"(usage: torva32-emulator [options] -- COMMAND [ARGS...]

Runs COMMAND against an emulated programmer (USB 0483:1499). The programmer
sits on a umockdev test bed; COMMAND runs with the umockdev preload, so its
own libusb finds the emulated device and nothing else. The exit status is
COMMAND's (128 + signal number when a signal ended it); 125 when the
emulator itself could not start, 126 when COMMAND cannot be run, 127 when it
is not found, and 1 when COMMAND succeeded but the chip image could not be
saved. SIGTERM and SIGHUP are passed on to COMMAND; ^C from the terminal
reaches COMMAND directly, and the emulator ends after it.

Programmer:
  --app-dir DIR       application directory holding device/torva32.dev and
                      Core/ (default: the current directory, or the installed
                      data tree when the current directory holds no catalogue)
  --programmers N     N programmers (1-15) on ports 1..N of the bus, bus paths
                      1-1 .. 1-N, each with its own chip, image file and
                      control channel (default 1). --chip, --image and
                      --control given once apply to each, the image and
                      control names numbered (chip.bin: chip-1.bin, ...);
                      given N times, they go to the programmers in order
  --kind H|N|A        hardware kind letter of the versions reply (default H)
  --core-version NNN  main core version of the emulated programmer, three
                      digits, e.g. 447 (default: the version of
                      DIR/Core/Main.core, else 447)
  --capacity BYTES    offline data capacity, e.g. 67108864 or 64M
  --app NAME          chip-family application already installed (default none)
  --time-scale X      answers take X times what the hardware takes (0 = at once)
                      (default 0: they answer at once)
  --faults SCRIPT     seeded fault script, e.g. "drop@5,delay@9=800,nopass%10:seed=42";
                      kinds drop, delay, nopass, corrupt, stall, cut
  --caps sg|split     USB capabilities reported to libusb: sg sends each
                      transfer as one URB, split cuts them into 16 KiB URBs

Socket:
  --chip NAME         the chip in the socket, "Maker/Device" or a device name
                      that is unique in the catalogue
  --empty             leave the socket empty (the default)
  --image FILE        chip contents; read at start if FILE exists (else the
                      chip starts erased), written back when the emulator ends

Control:
  --control PATH      read line commands from PATH while COMMAND runs. PATH
                      may be an existing FIFO; otherwise a Unix stream socket
                      is made there, which answers each line with "ok" or
                      "error: <reason>". Commands:
                        insert NAME   put a fresh (erased) chip NAME in the socket
                        insert        put back the chip taken out with remove
                        remove        take the chip out of the socket
                        pins CODE     answer pin checks with CODE (0xFF = all
                                      pins make contact)
                        pins auto     pin checks follow the socket again
                        unplug        take the programmer off the bus
                        replug        put it back
                        faults SCRIPT replace the fault script
                        time-scale X  change the speed of the answers
                        ate           the ISP/ATE start line: runs the stored
                                      offline job on the chip in the socket
                                      (a job for pin-contact control starts
                                      on insert instead); answers
                                      "ok cycle=N result=pass|ITEM ..."
                        standalone status
                                      "ok passed=N failed=N refused=N" and the
                                      last cycle
                        save FILE     write the socket's chip to FILE
  --no-pin            let the emulator and COMMAND run on any CPU. By default
                      both stay on the CPU the emulator starts on, which
                      makes each transfer about twice as fast (every
                      transfer is a string of wake-ups between the two);
                      TORVA32_EMULATOR_PIN=0 in the environment does the same
  --verbose           print refused packets, faults and bus events on
                      standard error when the emulator ends
  -V, --version       print the program's version and exit
  -h, --help          show this text
)";
}

// out is reset first and filled as words are read, so after a failure it holds a partial result.
// error may be null. getopt's globals make this unfit for two threads at once. A repeated scalar
// option keeps its last value, while --chip, --image and --control collect theirs in order.
bool parseRunnerOptions(int argc, const char* const* argv, RunnerOptions& out, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    out = RunnerOptions{};
    // Rows with 0 as the last field make getopt_long return 0 and are told apart by index. A new
    // option needs a row here and a branch below: without the branch its value is dropped
    // silently.
    static const option table[] = {{"help", no_argument, nullptr, 'h'},
                                   {"empty", no_argument, nullptr, 0},
                                   {"version", no_argument, nullptr, 0},
                                   {"verbose", no_argument, nullptr, 0},
                                   {"no-pin", no_argument, nullptr, 0},
                                   {"app-dir", required_argument, nullptr, 0},
                                   {"chip", required_argument, nullptr, 0},
                                   {"image", required_argument, nullptr, 0},
                                   {"kind", required_argument, nullptr, 0},
                                   {"core-version", required_argument, nullptr, 0},
                                   {"capacity", required_argument, nullptr, 0},
                                   {"app", required_argument, nullptr, 0},
                                   {"time-scale", required_argument, nullptr, 0},
                                   {"faults", required_argument, nullptr, 0},
                                   {"caps", required_argument, nullptr, 0},
                                   {"control", required_argument, nullptr, 0},
                                   {"programmers", required_argument, nullptr, 0},
                                   {nullptr, 0, nullptr, 0}};
    // getopt permutes its argument array and keeps its place in globals:
    // give it a copy and start it afresh on every parse.
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k)
        args.push_back(const_cast<char*>(argv[k]));
    args.push_back(nullptr);
    // In glibc 0, unlike 1, also resets getopt's hidden position and makes it read the leading '+'
    // again. opterr = 0 stops it printing, as messages go back through error.
    optind = 0;
    opterr = 0;
    for (;;) {
        int index = -1;
        // '+': the first word that is not an option ends them (it must be "--").
        const int code = getopt_long(argc, args.data(), "+:hV", table, &index);
        if (code == -1) break;
        if (code == '?' || code == ':') {
            // optind has already moved past the faulty long option, hence the word before it. For
            // "--bogus=3" the text from '=' on is cut and the message names "--bogus".
            std::string word = optind > 0 && optind <= argc ? args[size_t(optind - 1)] : "";
            if (code == ':') return fail("option " + word + " needs a value");
            return fail("unknown option " + word.substr(0, word.find('=')));
        }
        // The code is tested before the table is used: a short option leaves index at -1.
        const std::string name = code == 'h'   ? "--help"
                                 : code == 'V' ? "--version"
                                               : std::string("--") + table[index].name;
        // optarg is null for options without a value, and "--image=" gives an empty one, which
        // getopt accepts; the branches below refuse it where it makes no sense.
        const std::string value = optarg ? optarg : "";
        if (name == "--help") {
            out.help = true;
            continue;
        }
        if (name == "--empty") {
            out.empty = true;
            continue;
        }
        if (name == "--version") {
            out.showVersion = true;
            continue;
        }
        if (name == "--verbose") {
            out.verbose = true;
            continue;
        }
        if (name == "--no-pin") {
            out.pin = false;
            continue;
        }
        if (name == "--app-dir") {
            if (value.empty()) return fail("--app-dir needs a folder");
            out.appDir = value;
            // Lets a caller tell an explicit "--app-dir ." from the default, which has the same
            // text.
            out.appDirGiven = true;
        } else if (name == "--chip") {
            if (value.empty()) return fail("--chip needs a chip name");
            out.chips.push_back(value);
        } else if (name == "--image") {
            if (value.empty()) return fail("--image needs a file name");
            out.images.push_back(value);
        } else if (name == "--programmers") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // *end refuses trailing text such as "3x". A number too large for long comes back
            // clamped to its limit and fails the range check, so errno is not needed.
            if (value.empty() || *end || n < 1 || n > long(usbfs::maxPorts))
                return fail("--programmers takes a number from 1 to " + std::to_string(usbfs::maxPorts) +
                            ", not \"" + value + "\"");
            out.programmers = unsigned(n);
        } else if (name == "--kind") {
            if (value.size() != 1 || !std::isupper(static_cast<unsigned char>(value[0])))
                return fail("--kind takes one capital letter (H, N or A), not \"" + value + "\"");
            out.kind = value[0];
        } else if (name == "--core-version") {
            if (value.size() != 3 || !std::isdigit((unsigned char)value[0]) ||
                !std::isdigit((unsigned char)value[1]) || !std::isdigit((unsigned char)value[2]))
                return fail("--core-version takes three digits, e.g. 447, not \"" + value + "\"");
            // atoi reads base ten, so "007" is 7, not octal.
            out.coreVersion = std::atoi(value.c_str());
        } else if (name == "--capacity") {
            uint64_t bytes = 0;
            // The count must fit in 32 bits: "4095M" (4293918720) passes, "4G" (4294967296) does
            // not.
            if (!parseByteCount(value, bytes) || bytes > 0xFFFFFFFFull)
                return fail("--capacity: \"" + value + "\" is not a byte count");
            out.capacity = bytes;
        } else if (name == "--app") {
            if (value.empty() || value.size() > 16)
                return fail("--app takes an application name of 1-16 characters");
            out.app = value;
        } else if (name == "--time-scale") {
            char* end = nullptr;
            double x = std::strtod(value.c_str(), &end);
            // Written as !(x >= 0) to refuse "nan" too, which strtod accepts and for which x < 0
            // would be false; "inf" fails the upper limit.
            if (value.empty() || *end || !(x >= 0) || x > 1000)
                return fail("--time-scale takes a number from 0 to 1000, not \"" + value + "\"");
            out.timeScale = x;
        } else if (name == "--faults") {
            // Stored unparsed, so a malformed script does not fail here.
            out.faults = value;
        } else if (name == "--caps") {
            if (!parseUrbCaps(value, out.caps))
                return fail("--caps takes sg or split, not \"" + value + "\"");
        } else if (name == "--control") {
            if (value.empty()) return fail("--control needs a path");
            out.controls.push_back(value);
        }
    }
    // getopt steps over "--", so the word before optind shows what ended the options. In "emu
    // --empty -- ls" optind is 3 and word 2 is "--"; in "emu ls" optind is 1 and word 0 is "emu",
    // which is refused. This also applies with --help.
    if (optind < argc && std::string(args[size_t(optind - 1)]) != "--")
        return fail("COMMAND must follow \"--\" (got \"" + std::string(args[size_t(optind)]) + "\")");
    for (int k = optind; k < argc; ++k)
        out.command.push_back(argv[k]);
    // Callers must look at help and showVersion first: command may be empty then, and the checks
    // below have not run.
    if (out.help || out.showVersion) return true;
    if (!out.chips.empty() && out.empty) return fail("--chip and --empty exclude each other");
    if (!out.images.empty() && out.chips.empty())
        return fail("--image needs --chip (the image is that chip's contents)");
    // Done after the loop so that --programmers may follow the lists it governs. Two --chip
    // options with the default single programmer are refused.
    for (const auto& [option, values] :
         {std::pair<const char*, const std::vector<std::string>*>{"--chip", &out.chips},
          {"--image", &out.images},
          {"--control", &out.controls}})
        if (values->size() > 1 && values->size() != out.programmers)
            return fail(std::string(option) + " is given " + std::to_string(values->size()) +
                        " times: give it once, or once for each of the " + std::to_string(out.programmers) +
                        " programmers");
    // Compares the final names of each pair, after numbering. A clash comes from names given once
    // per programmer, such as the same --image twice; empty names mean none and may repeat, as may
    // chips.
    for (unsigned k = 1; k <= out.programmers; ++k)
        for (unsigned j = 1; j < k; ++j) {
            const ProgrammerSetup a = programmerSetup(out, j), b = programmerSetup(out, k);
            if (!a.image.empty() && a.image == b.image)
                return fail("two programmers share the image " + a.image);
            if (!a.control.empty() && a.control == b.control)
                return fail("two programmers share the control channel " + a.control);
        }
    if (out.command.empty()) return fail("no COMMAND given after \"--\"");
    return true;
}

} // namespace emu
