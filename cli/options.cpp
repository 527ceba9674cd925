// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "common/log.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// One row describes a command to everything that needs to know it: lookup, argument count check,
// usage errors, help and shell completion.
struct CommandInfo {
    const char* name;
    // Shown after "usage: torva32-cli [options]" and in the command list, so it has to agree with
    // minArgs and maxArgs by hand.
    const char* synopsis;
    const char* help;
    // Bounds, both inclusive, on the words after the command name. Options and their values do not
    // count.
    int minArgs, maxArgs;
};

const CommandInfo commands[] = {
    {"list", "list [TEXT] [--type all|nor|nand|i2c|microwire|mcu]",
     "Lists the catalogue's chips whose name contains TEXT (any case), as Manufacturer/Device.", 0, 1},
    {"info", "info", "Shows the current chip (or the one named by --chip).", 0, 0},
    {"select", "select NAME", "Makes NAME the current chip and stores it in the catalogue.", 1, 1},
    {"devices", "devices",
     "Lists the attached programmers by bus path, in bus order, each with the serial its versions reply\n"
     "carries (or as in use by another program); --device PATH or --device SERIAL picks one of them.",
     0, 0},
    {"detect", "detect", "Reads the chip ID and lists the catalogue's SPI chips with that ID.", 0, 0},
    {"version", "version", "Shows the programmer's firmware, application and capacity.", 0, 0},
    {"erase", "erase", "Erases the chip.", 0, 0},
    {"blank", "blank", "Checks that the chip is blank.", 0, 0},
    {"read-id", "read-id", "Reads the chip ID and compares it with the catalogue.", 0, 0},
    {"read-pins", "read-pins", "Tests the pin contacts.", 0, 0},
    {"program", "program FILE", "Programs FILE (binary or Intel HEX) into the chip.", 1, 1},
    {"verify", "verify FILE", "Compares the chip with FILE.", 1, 1},
    {"read", "read FILE [--passes N]",
     "Reads the chip and saves it to FILE (Intel HEX for .hex, else binary). With --passes N the chip\n"
     "is read N times and nothing is saved unless every pass gives the same bytes.",
     1, 1},
    {"auto", "auto FILE [--items LIST] [--serial NUMBERING]",
     "Runs the automatic sequence with FILE: the items of LIST (erase, blank, program, verify,\n"
     "config), by default erase, program and verify as the chip offers them.",
     1, 1},
    {"read-config", "read-config", "Reads the configuration (status) registers.", 0, 0},
    {"write-config", "write-config R1 [R2 [R3]]", "Writes the configuration registers (hexadecimal bytes).",
     1, 3},
    {"read-secreg", "read-secreg FILE", "Reads the security registers into FILE.", 1, 1},
    {"write-secreg", "write-secreg FILE", "Writes FILE into the security registers.", 1, 1},
    {"offline-download",
     "offline-download FILE [--items LIST] [--serial NUMBERING] [--then-run N] [--record DB [--pool NAME "
     "--count N]]",
     "Stores FILE and the settings in the programmer for stand-alone programming. The stored job's own\n"
     "settings: --start-by ate|chip (the ISP/ATE line or a chip in the socket starts it),\n"
     "--erase-mode chip|non-blank, --check-id on|off, --buzzer on|off. With --then-run N (emulated\n"
     "programmer only) N stand-alone cycles follow the download, as offline-run runs them. With\n"
     "--record DB --pool NAME the block of --count numbers the programmer will count through is\n"
     "reserved from the pool at download time and kept in the record.",
     1, 1},
    {"offline-run", "offline-run N [--insert NAME] [--keep-chips DIR] [--emulator-control PATH]",
     "Emulated programmer only: runs N stand-alone cycles of the offline job it holds, putting a fresh\n"
     "chip in its socket for each (the job's chip, or NAME), and prints each cycle's result and the\n"
     "counts. The control socket is torva32-emulator's --control (found in the environment of the\n"
     "command it runs). With --keep-chips each programmed chip is saved as DIR/chip-N.bin.",
     1, 1},
    {"mass",
     "mass FILE [--count N] [--log FILE] [--items LIST] [--serial NUMBERING] [--record DB [--pool NAME]]",
     "Mass production: waits for a chip, runs the automatic sequence, waits for its removal, counts.\n"
     "--record DB keeps a row of the run and of every chip in the production record DB; with --pool NAME\n"
     "each chip takes the pool's next number before it is programmed (--serial ADDR then gives only the\n"
     "number's address). While the record cannot be written no further chip starts.",
     1, 1},
    {"gang",
     "gang FILE --devices PATH,PATH,... [--count N] [--log FILE] [--items LIST] [--serial NUMBERING] "
     "[--record DB [--pool NAME]]",
     "Mass production on several programmers at once, one torva32-cli mass per bus path, side by side.\n"
     "--count is the number of chips of each programmer; the one --log FILE gets every programmer's\n"
     "lines, each ending with the programmer's bus path. With --serial the programmers share the\n"
     "numbering: the first takes VALUE, the next VALUE + STEP, and each goes on in steps of\n"
     "STEP times the number of programmers. With --record DB --pool NAME every programmer takes its\n"
     "chips' numbers from the pool.",
     1, 1},
    {"pool",
     "pool create DB NAME --first HEX --last HEX [--step N] [--width BYTES] [--order ls|ms] | pool show DB "
     "NAME | pool list DB",
     "The serial-number pools of the production record DB (an SQLite file or a postgresql:// string).\n"
     "create makes the pool NAME of the numbers FIRST, FIRST + STEP, ... up to LAST (hexadecimal; the\n"
     "width in bytes defaults to the digits LAST is written with, the byte order on the chip to ls); show "
     "tells how many\n"
     "were given, used, spoiled and are left; list shows every pool.",
     2, 3},
    {"report", "report DB [--serial HEX] [--csv]",
     "The production record DB: the yield by station, programmer, chip and reason, or with --serial\n"
     "the history of one number (every chip that got it, and its state in its pool). --csv or --json\n"
     "for scripts.",
     1, 1},
    {"convert", "convert IN OUT", "Converts a data file between binary and Intel HEX (by OUT's extension).",
     2, 2},
    {"checksum", "checksum FILE", "Shows the size and the 32-bit byte sum of a data file.", 1, 1},
    {"partitions", "partitions FILE [START:LAST:USED ...]",
     "Shows the NAND partition table file FILE. With entries (block numbers, decimal or 0x hexadecimal)\n"
     "it builds a table by the rules of the NAND options dialog, in the order given, and saves it to FILE.",
     1, 9},
    {"uid-derive", "uid-derive MD5|SHA1|SHA256|XORS KEY UID",
     "Derives the code of UID encryption from UID (8 bytes in hexadecimal) and the additional KEY text,\n"
     "as the UID encryption dialog shows it.",
     3, 3},
    {"support-bundle", "support-bundle FILE.tar.gz",
     "Writes what a report of a fault needs into FILE.tar.gz: the versions (program, programmer, libusb,\n"
     "Qt, system), the catalogue's checksum and the chosen chip's record, the settings record last sent,\n"
     "the last USB trace and log (kept by a run with -v, --log-level or --trace) and the programmer's\n"
     "device node access. No data file, no access word, no path outside the application folder.",
     1, 1},
    {"update-check", "update-check [--fetch]",
     "Looks for a newer release on the update site of torva32.ini, as the window's Updata Check does,\n"
     "and checks its signed manifest. With --fetch the installer is downloaded into the cache folder\n"
     "and checked against the manifest; nothing is installed or started. A refusal exits with 1.",
     0, 0},
    {"set-access-word", "set-access-word",
     "Reads the maker's access word from the first line of standard input (not echoed at a terminal)\n"
     "and stores it in torva32.ini as a slow salted derivation with a salt of its own.",
     0, 0},
};

// Every option of the command line, in the order --help lists them.
struct CliOptionName {
    // The name without its dashes, as getopt_long wants it; code that compares or prints it puts
    // "--" in front.
    const char* name;
    // Decides whether getopt_long demands a value, and whether the completion script skips the
    // following word when it looks for the command.
    bool takesValue;
};
const CliOptionName cliOptionNames[] = {
    {"app-dir", true},
    {"chip", true},
    {"lang", true},
    {"json", false},
    {"update-firmware", true},
    {"on-id-mismatch", true},
    {"on-pins-fail", true},
    {"pin-retries", true},
    {"secreg", true},
    {"timeout", true},
    {"type", true},
    {"count", true},
    {"log", true},
    {"serial", true},
    {"items", true},
    {"partitions", true},
    {"passes", true},
    {"device", true},
    {"devices", true},
    {"start-by", true},
    {"erase-mode", true},
    {"check-id", true},
    {"buzzer", true},
    {"then-run", true},
    {"emulator-control", true},
    {"insert", true},
    {"record", true},
    {"pool", true},
    {"station", true},
    {"reuse-spoiled", false},
    {"first", true},
    {"last", true},
    {"step", true},
    {"width", true},
    {"order", true},
    {"csv", false},
    {"keep-chips", true},
    {"fetch", false},
    {"truncate", false},
    {"verbose", false},
    {"log-level", true}, // these three are taken out before the parse (common/log.h)
    {"log-file", true},
    {"trace", true},
    {"version", false},
    {"help", false},
    {"bash-completion", false}, // the build writes the completion script with it
};

// The match is exact, case included. The result points into the static table, so it stays valid
// and must not be freed; an unknown name gives nullptr.
const CommandInfo* findCommand(const std::string& name)
{
    for (const CommandInfo& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// Parses the whole text as a number from 0 to max inclusive and leaves out untouched on failure.
// Callers that do not want zero test for it themselves.
bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& out, int base = 10)
{
    // strtoull would accept a minus sign and wrap the number round, and would read an empty text
    // as 0, so both are refused before the call.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, base);
    // errno catches a number too big for 64 bits, *end catches trailing characters such as the k
    // in "10k", and the last test applies the caller's limit.
    if (errno != 0 || *end != 0 || v > max) return false;
    out = v;
    return true;
}

// The prefix goes only if something follows it. A bare "0x" stays whole and is then refused as a
// number, instead of turning into an empty text.
std::string stripHexPrefix(const std::string& s)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return s.substr(2);
    return s;
}

} // namespace

// Expects the option with its dashes, as in "--chip". A word that is not in the table gives false,
// the same answer as for an option without a value.
bool cliOptionTakesValue(const std::string& option)
{
    for (const CliOptionName& o : cliOptionNames)
        if (option == std::string("--") + o.name) return o.takesValue;
    return false;
}

bool drivesProgrammer(const std::string& command)
{
    static const char* const offline[] = {"list",        "info",         "select",          "convert",
                                          "checksum",    "partitions",   "uid-derive",      "devices",
                                          "offline-run", "update-check", "set-access-word", "support-bundle",
                                          "pool",        "report"};
    for (const char* o : offline)
        if (command == o) return false;
    return isCommand(command);
}

bool isCommand(const std::string& command)
{
    return findCommand(command) != nullptr;
}

bool parseSerialNumbering(const std::string& text, SerialNumbering& out, std::string& error)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = text.find(':', start);
        parts.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    if (parts.size() < 4 || parts.size() > 5) {
        error = "--serial wants ADDR:SIZE:STEP:VALUE[:ls|ms]";
        return false;
    }
    uint64_t v;
    if (!parseUnsigned(stripHexPrefix(parts[0]), 0xFFFFFFFFu, v, 16)) {
        error = "--serial: the address \"" + parts[0] + "\" is not a hexadecimal number";
        return false;
    }
    out.addr = uint32_t(v);
    if (!parseUnsigned(parts[1], 16, v) || v < 1) {
        error = "--serial: the size must be 1 to 16 bytes";
        return false;
    }
    out.size = uint8_t(v);
    if (!parseUnsigned(parts[2], 255, v) || v < 1) {
        error = "--serial: the step must be 1 to 255";
        return false;
    }
    out.step = uint32_t(v);
    std::string hex = stripHexPrefix(parts[3]);
    if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        error = "--serial: the value \"" + parts[3] + "\" is not a hexadecimal number";
        return false;
    }
    size_t first = hex.find_first_not_of('0');
    std::string digits = first == std::string::npos ? "" : hex.substr(first);
    if (digits.size() > size_t(out.size) * 2) {
        error = "--serial: the value does not fit " + std::to_string(out.size) + " bytes";
        return false;
    }
    digits.insert(0, size_t(out.size) * 2 - digits.size(), '0');
    out.value.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out.value.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    out.byteOrder = 0;
    if (parts.size() == 5) {
        if (parts[4] == "ls")
            out.byteOrder = 0;
        else if (parts[4] == "ms")
            out.byteOrder = 1;
        else {
            error = "--serial: the byte order must be ls or ms";
            return false;
        }
    }
    return true;
}

bool parseCliOptions(int argc, const char* const* argv, CliOptions& out, std::string& error)
{
    std::vector<std::string> positional;
    bool passesSeen = false;
    bool serialSeen = false, countSeen = false, logSeen = false, typeSeen = false, itemsSeen = false;
    std::string offlineSeen, cyclesSeen;   // the last option of the offline job, of its dry run
    std::string recordSeen, poolRangeSeen; // a record option of a station, of pool create
    std::string serialText;
    std::vector<option> table;
    for (const CliOptionName& o : cliOptionNames)
        table.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, 0});
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt permutes its argument array and keeps its place in globals:
    // give it a copy and start it afresh on every parse.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    optind = 0;
    opterr = 0;
    for (;;) {
        int index = -1;
        // '-': words come back in order as code 1, so options may stand
        // before or after the command; ':': a missing value is told apart.
        const int code = getopt_long(argc, args.data(), "-:hV", table.data(), &index);
        if (code == -1) break;
        if (code == 1) {
            positional.push_back(optarg);
            continue;
        }
        // The short forms every program answers.
        if (code == 'h' || code == 'V') {
            out.given.emplace_back(code == 'h' ? "--help" : "--version", "");
            (code == 'h' ? out.help : out.version) = true;
            continue;
        }
        if (code == '?' || code == ':' || index < 0) {
            std::string word = optind > 0 && optind <= argc ? args[optind - 1] : "";
            if (code == ':') {
                error = word + " needs a value";
            } else {
                word = word.substr(0, word.find('='));
                error = "unknown option " + word;
            }
            return false;
        }
        const std::string name = std::string("--") + table[size_t(index)].name;
        const std::string value = optarg ? optarg : "";
        out.given.emplace_back(name, value);
        if (name == "--help") {
            out.help = true;
            continue;
        }
        if (name == "--json") {
            out.json = true;
            continue;
        }
        if (name == "--truncate") {
            out.truncate = true;
            continue;
        }
        if (name == "--fetch") {
            out.fetch = true;
            continue;
        }
        if (name == "--version") {
            out.version = true;
            continue;
        }
        if (name == "--verbose") {
            out.verbose = true;
            continue;
        }
        if (name == "--reuse-spoiled" || name == "--csv") {
            (name == "--csv" ? out.csv : out.reuseSpoiled) = true;
            recordSeen = recordSeen.empty() && name == "--reuse-spoiled" ? name : recordSeen;
            continue;
        }
        if (name == "--bash-completion") {
            out.bashCompletion = true;
            continue;
        }
        uint64_t n;
        if (name == "--app-dir") {
            if (value.empty()) {
                error = "--app-dir needs a folder";
                return false;
            }
            out.appDir = value;
        } else if (name == "--device") {
            if (value.empty()) {
                error = "--device needs a bus path (torva32-cli devices lists them)";
                return false;
            }
            out.devicePath = value;
        } else if (name == "--devices") {
            out.devicePaths.clear();
            size_t start = 0;
            for (;;) {
                const size_t comma = value.find(',', start);
                const std::string path =
                    value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (path.empty()) {
                    error = "--devices takes bus paths separated by commas (torva32-cli devices lists them)";
                    return false;
                }
                for (const std::string& p : out.devicePaths)
                    if (p == path) {
                        error = "--devices names " + path + " twice";
                        return false;
                    }
                out.devicePaths.push_back(path);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (name == "--chip") {
            if (value.empty()) {
                error = "--chip needs a chip name";
                return false;
            }
            out.chip = value;
        } else if (name == "--lang") {
            if (value == "en")
                out.language = 0;
            else if (value == "zh")
                out.language = 1;
            else {
                error = "--lang must be en or zh";
                return false;
            }
        } else if (name == "--update-firmware") {
            if (value == "yes")
                out.updateFirmware = true;
            else if (value == "no")
                out.updateFirmware = false;
            else {
                error = "--update-firmware must be yes or no";
                return false;
            }
        } else if (name == "--on-id-mismatch") {
            if (value == "abort")
                out.onIdMismatch = IdMismatch::abort;
            else if (value == "skip")
                out.onIdMismatch = IdMismatch::skip;
            else if (value == "save")
                out.onIdMismatch = IdMismatch::save;
            else {
                error = "--on-id-mismatch must be abort, skip or save";
                return false;
            }
        } else if (name == "--on-pins-fail") {
            if (value == "retest")
                out.onPinsFail = PinsFail::retest;
            else if (value == "cancel")
                out.onPinsFail = PinsFail::cancel;
            else if (value == "ignore")
                out.onPinsFail = PinsFail::ignore;
            else {
                error = "--on-pins-fail must be retest, cancel or ignore";
                return false;
            }
        } else if (name == "--pin-retries") {
            if (!parseUnsigned(value, 1000, n)) {
                error = "--pin-retries must be a number from 0 to 1000";
                return false;
            }
            out.pinRetries = unsigned(n);
        } else if (name == "--timeout") {
            char* end = nullptr;
            double t = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != 0 || !std::isfinite(t) || t < 0 || t > 86400) {
                error = "--timeout must be a number of seconds from 0 to 86400";
                return false;
            }
            out.timeoutSeconds = t;
        } else if (name == "--type") {
            static const char* const types[] = {"all", "nor", "nand", "i2c", "microwire", "mcu"};
            bool ok = false;
            for (const char* t : types)
                ok = ok || value == t;
            if (!ok) {
                error = "--type must be all, nor, nand, i2c, microwire or mcu";
                return false;
            }
            out.type = value;
            typeSeen = true;
        } else if (name == "--count") {
            if (!parseUnsigned(value, 0xFFFFFFFFu, n) || n == 0) {
                error = "--count must be a positive number";
                return false;
            }
            out.count = uint32_t(n);
            countSeen = true;
        } else if (name == "--passes") {
            if (!parseUnsigned(value, 100, n) || n == 0) {
                error = "--passes must be a number from 1 to 100";
                return false;
            }
            out.passes = uint32_t(n);
            passesSeen = true;
        } else if (name == "--log") {
            if (value.empty()) {
                error = "--log needs a file name";
                return false;
            }
            out.logPath = value;
            logSeen = true;
        } else if (name == "--serial") {
            serialText = value; // its form depends on --pool
            serialSeen = true;
        } else if (name == "--record" || name == "--pool" || name == "--station") {
            if (value.empty()) {
                error = name + " needs a value";
                return false;
            }
            (name == "--record" ? out.recordTarget : name == "--pool" ? out.pool : out.station) = value;
            if (name != "--record" && recordSeen.empty()) recordSeen = name;
        } else if (name == "--first" || name == "--last") {
            (name == "--first" ? out.poolFirst : out.poolLast) = value;
            poolRangeSeen = name;
        } else if (name == "--step") {
            if (!parseUnsigned(value, uint64_t(INT64_MAX), n) || n == 0) {
                error = "--step must be a positive number";
                return false;
            }
            out.poolStep = n;
            poolRangeSeen = name;
        } else if (name == "--width") {
            if (!parseUnsigned(value, 16, n) || n == 0) {
                error = "--width must be 1 to 16 bytes";
                return false;
            }
            out.poolWidth = size_t(n);
            poolRangeSeen = name;
        } else if (name == "--order") {
            if (value != "ls" && value != "ms") {
                error = "--order must be ls or ms";
                return false;
            }
            out.poolOrder = value == "ms" ? 1 : 0;
            poolRangeSeen = name;
        } else if (name == "--items") {
            std::vector<std::string> items;
            size_t start = 0;
            for (;;) {
                size_t comma = value.find(',', start);
                std::string item =
                    value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (item != "erase" && item != "blank" && item != "program" && item != "verify" &&
                    item != "config") {
                    error = "--items takes erase, blank, program, verify and config, separated by commas";
                    return false;
                }
                items.push_back(item);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            out.items = items;
            itemsSeen = true;
        } else if (name == "--partitions") {
            if (value.empty()) {
                error = "--partitions needs a partition table file";
                return false;
            }
            out.partitionsPath = value;
        } else if (name == "--start-by") {
            if (value != "ate" && value != "chip") {
                error = "--start-by must be ate or chip";
                return false;
            }
            out.startBy = value == "ate" ? 1 : 0;
            offlineSeen = name;
        } else if (name == "--erase-mode") {
            if (value != "chip" && value != "non-blank") {
                error = "--erase-mode must be chip or non-blank";
                return false;
            }
            out.eraseMode = value == "chip" ? 1 : 0;
            offlineSeen = name;
        } else if (name == "--check-id" || name == "--buzzer") {
            if (value != "on" && value != "off") {
                error = name + " must be on or off";
                return false;
            }
            (name == "--check-id" ? out.checkId : out.buzzer) = value == "on";
            offlineSeen = name;
        } else if (name == "--then-run") {
            if (!parseUnsigned(value, 100000, n) || n == 0) {
                error = "--then-run must be a number of cycles from 1 to 100000";
                return false;
            }
            out.thenRun = uint32_t(n);
            offlineSeen = name;
        } else if (name == "--emulator-control" || name == "--insert" || name == "--keep-chips") {
            if (value.empty()) {
                error = name + " needs a value";
                return false;
            }
            (name == "--emulator-control" ? out.emulatorControl
             : name == "--insert"         ? out.insertChip
                                          : out.keepChips) = value;
            cyclesSeen = name;
        } else if (name == "--secreg") {
            if (value == "on")
                out.secReg = true;
            else if (value == "off")
                out.secReg = false;
            else {
                error = "--secreg must be on or off";
                return false;
            }
        }
    }

    for (int i = optind; i < argc; ++i)
        positional.push_back(args[size_t(i)]); // after "--"
    if (!positional.empty()) {
        out.command = positional.front();
        out.args.assign(positional.begin() + 1, positional.end());
    }
    if (out.version || out.bashCompletion) return true;
    if (out.help) {
        if (out.command.empty() || isCommand(out.command)) return true;
        error = "unknown command " + out.command + " (try --help)";
        return false;
    }
    if (out.command.empty()) {
        error = "no command given (try --help)";
        return false;
    }
    const CommandInfo* c = findCommand(out.command);
    if (!c) {
        error = "unknown command " + out.command + " (try --help)";
        return false;
    }
    if (int(out.args.size()) < c->minArgs || int(out.args.size()) > c->maxArgs) {
        error = std::string("usage: torva32-cli [options] ") + c->synopsis;
        return false;
    }
    if (typeSeen && out.command != "list") {
        error = "--type belongs to the list command";
        return false;
    }
    if (passesSeen && out.command != "read") {
        error = "--passes belongs to the read command";
        return false;
    }
    const bool mass = out.command == "mass" || out.command == "gang";
    if ((countSeen && !mass && !(out.command == "offline-download" && !out.pool.empty())) ||
        (logSeen && !mass)) {
        error = std::string(countSeen && !logSeen ? "--count" : "--log") +
                " belongs to the mass and gang commands (--count also to offline-download --pool)";
        return false;
    }
    const bool recordCommand = mass || out.command == "offline-download";
    if (serialSeen && out.command != "auto" && !recordCommand && out.command != "report") {
        error = "--serial belongs to the auto, mass, gang, offline-download and report commands";
        return false;
    }
    if (!out.recordTarget.empty() && !recordCommand) {
        error = "--record belongs to the mass, gang and offline-download commands (pool and report name DB "
                "as their first argument)";
        return false;
    }
    if (!recordSeen.empty() && !(recordCommand && !out.recordTarget.empty())) {
        error = recordSeen + " belongs to mass, gang and offline-download with --record DB";
        return false;
    }
    if (!poolRangeSeen.empty() && !(out.command == "pool" && out.args[0] == "create")) {
        error = poolRangeSeen + " belongs to pool create";
        return false;
    }
    if (out.csv && out.command != "report") {
        error = "--csv belongs to the report command";
        return false;
    }
    if (out.command == "pool") {
        const std::string& what = out.args[0];
        const size_t want = what == "list" ? 2 : 3;
        if ((what != "create" && what != "show" && what != "list") || out.args.size() != want) {
            error = "usage: torva32-cli pool create DB NAME --first HEX --last HEX ... | pool show DB NAME | "
                    "pool list DB";
            return false;
        }
        if (what == "create" && (out.poolFirst.empty() || out.poolLast.empty())) {
            error = "pool create needs --first HEX and --last HEX";
            return false;
        }
    }
    if (serialSeen) {
        if (out.command == "report") {
            out.reportSerial = serialText; // the number whose history is shown, checked by the report
        } else if (!out.pool.empty()) {
            uint64_t addr = 0;
            if (!parseUnsigned(stripHexPrefix(serialText), 0xFFFFFFFFu, addr, 16)) {
                error = "--serial: with --pool it gives only the number's address (hexadecimal), not \"" +
                        serialText + "\"";
                return false;
            }
            out.serialAddr = uint32_t(addr);
        } else {
            SerialNumbering numbering;
            if (!parseSerialNumbering(serialText, numbering, error)) return false;
            out.serial = numbering;
        }
    }
    if (!out.pool.empty() && !out.serialAddr) {
        error = "--pool needs --serial ADDR: where on the chip the number goes";
        return false;
    }
    if (out.command == "offline-download" && !out.pool.empty() && !countSeen) {
        error = "offline-download --pool needs --count N: the numbers the programmer will count through";
        return false;
    }
    if (out.command == "gang") {
        if (out.devicePaths.empty()) {
            error = "gang needs --devices PATH,PATH,... (torva32-cli devices lists them)";
            return false;
        }
        if (!out.devicePath.empty()) {
            error = "gang takes its programmers from --devices, not --device";
            return false;
        }
        if (out.args[0] == "-") {
            error = "gang reads FILE once for each programmer: give a file name, not -";
            return false;
        }
    } else if (!out.devicePaths.empty()) {
        error = "--devices belongs to the gang command";
        return false;
    }
    if (!out.partitionsPath.empty() && !drivesProgrammer(out.command)) {
        error = "--partitions belongs to the commands that drive the programmer";
        return false;
    }
    if (!out.devicePath.empty() && !drivesProgrammer(out.command)) {
        error = "--device belongs to the commands that drive the programmer";
        return false;
    }
    if (out.truncate && out.command != "program" && out.command != "verify" && out.command != "auto" &&
        !mass && out.command != "offline-download") {
        error = "--truncate belongs to the commands that take a data file for the chip";
        return false;
    }
    if (out.fetch && out.command != "update-check") {
        error = "--fetch belongs to the update-check command";
        return false;
    }
    if (!offlineSeen.empty() && out.command != "offline-download") {
        error = offlineSeen + " belongs to the offline-download command";
        return false;
    }
    const bool cycles = out.command == "offline-run" || (out.command == "offline-download" && out.thenRun);
    if (!cyclesSeen.empty() && !cycles) {
        error = cyclesSeen + " belongs to offline-run and offline-download --then-run";
        return false;
    }
    if (out.command == "offline-run") {
        uint64_t n = 0;
        if (!parseUnsigned(out.args[0], 100000, n) || n == 0) {
            error = "offline-run takes a number of cycles from 1 to 100000";
            return false;
        }
        out.thenRun = uint32_t(n);
    }
    if (itemsSeen && out.command != "auto" && !mass && out.command != "offline-download") {
        error = "--items belongs to the auto, mass, gang and offline-download commands";
        return false;
    }
    return true;
}

std::string cliUsage()
{
    std::string s =
        "usage: torva32-cli [options] COMMAND [ARGS]\n"
        "\n"
        "Drives the torva32 USB chip programmer from scripts and production lines.\n"
        "\n"
        "Options:\n"
        "  --app-dir DIR               application folder (catalogue, Core/, Config/); default: the\n"
        "                              current folder when it holds a catalogue, else the user's\n"
        "                              data folder ($XDG_DATA_HOME/torva32), filled on first use\n"
        "  --chip NAME                 chip for this run: \"Manufacturer/Device\" or a unique device name\n"
        "  --lang en|zh                language of the message lines (default: the catalogue's)\n"
        "  --json                      one JSON object per line on standard output\n"
        "  --update-firmware yes|no    install a newer main core when offered (default no)\n"
        "  --on-id-mismatch abort|skip|save   when the chip ID differs from the catalogue (default abort)\n"
        "  --on-pins-fail retest|cancel|ignore  when a pin has no contact (default cancel)\n"
        "  --pin-retries N             pin tests repeated with retest before cancelling (default 3)\n"
        "  --secreg on|off             include the security registers (default: as the chip offers)\n"
        "  --partitions FILE           the SPI NAND partition table of this run, from a partition file\n"
        "  --truncate                  program a file larger than the chip up to the chip's end\n"
        "                              (without it such a file is refused)\n"
        "  --timeout SECONDS           wait this long for the programmer (default 5)\n"
        "  --start-by ate|chip, --erase-mode chip|non-blank, --check-id on|off, --buzzer on|off\n"
        "                              offline-download: how the stored job starts and runs\n"
        "  --then-run N                offline-download: N stand-alone cycles on the emulator afterwards\n"
        "  --emulator-control PATH     the emulator's control socket (default: from torva32-emulator)\n"
        "  --insert NAME               the chip the dry run puts in (default: the job's chip)\n"
        "  --keep-chips DIR            the dry run saves each programmed chip as DIR/chip-N.bin\n"
        "  --record DB                 mass, gang, offline-download: the production record (an SQLite\n"
        "                              file or a postgresql:// connection string)\n"
        "  --pool NAME                 number the chips from this pool of the record\n"
        "  --station NAME              the station's name in the record (default: the host name)\n"
        "  --reuse-spoiled             give spoiled numbers of the pool out again (default: never)\n"
        "  --first HEX, --last HEX, --step N, --width BYTES, --order ls|ms   pool create\n"
        "  --csv                       report: comma-separated values\n"
        "  --verbose                   print the USB library's errors on standard error\n"
        "  -V, --version               print the program's version\n"
        "  -h, --help                  this text; COMMAND --help for one command\n";
    s += logOptionsHelp();
    s += "\n"
         "Commands:\n";
    for (const CommandInfo& c : commands)
        s += std::string("  ") + c.synopsis + "\n";
    s += "\n"
         "A FILE of - is standard input or output. --serial ADDR:SIZE:STEP:VALUE[:ls|ms] switches\n"
         "serial numbering on for the run (ADDR and VALUE hexadecimal); the programmer advances it.\n"
         "\n"
         "Exit status: 0 success, 1 operation failed, 2 usage or input error, 3 no programmer.\n";
    return s;
}

// Builds the same usage line as a wrong argument count does, followed by the longer help text. An
// unknown command gives an empty string, not an error.
std::string commandHelp(const std::string& command)
{
    const CommandInfo* c = findCommand(command);
    if (!c) return "";
    return std::string("usage: torva32-cli [options] ") + c->synopsis + "\n\n" + c->help + "\n";
}

std::string bashCompletion()
{
    std::string commandWords, optionWords, valued;
    for (const CommandInfo& c : commands)
        commandWords += std::string(commandWords.empty() ? "" : " ") + c.name;
    for (const CliOptionName& o : cliOptionNames) {
        if (std::string(o.name) == "bash-completion") continue;
        optionWords += std::string(optionWords.empty() ? "" : " ") + "--" + o.name;
        if (o.takesValue) valued += std::string(valued.empty() ? "" : "|") + "--" + o.name;
    }
    // Words go into COMPREPLY whole (mapfile, never word splitting); with
    // -o filenames bash quotes spaces and brackets in them and gives folders
    // their '/'. Chip names come from the catalogue the command would use.
    return "# bash completion for torva32-cli, written from its command and option tables\n"
           "_torva32_cli_chips()\n"
           "{\n"
           "    local line maker device i appdir=()\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        [[ ${COMP_WORDS[i]} == --app-dir ]] && appdir=(--app-dir \"${COMP_WORDS[i+1]}\")\n"
           "    done\n"
           "    COMPREPLY=()\n"
           "    while IFS= read -r line; do\n"
           "        [[ $line =~ \\\"manufacturer\\\":\\\"([^\\\"]*)\\\",\\\"device\\\":\\\"([^\\\"]*)\\\" ]] "
           "|| continue\n"
           "        maker=${BASH_REMATCH[1]} device=${BASH_REMATCH[2]}\n"
           "        if [[ $cur == */* ]]; then\n"
           "            [[ $maker/$device == \"$cur\"* ]] && COMPREPLY+=(\"$maker/$device\")\n"
           "        else\n"
           "            [[ $device == \"$cur\"* ]] && COMPREPLY+=(\"$device\")\n"
           "        fi\n"
           "    done < <(\"${COMP_WORDS[0]}\" \"${appdir[@]}\" --json list 2>/dev/null)\n"
           "}\n"
           "_torva32_cli()\n"
           "{\n"
           "    local cur prev\n"
           "    cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n"
           "    --app-dir|--keep-chips) mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return ;;\n"
           "    --log|--partitions|--emulator-control) mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); "
           "return ;;\n"
           "    --chip|--insert) _torva32_cli_chips; return ;;\n"
           "    --lang) COMPREPLY=($(compgen -W 'en zh' -- \"$cur\")); return ;;\n"
           "    --type) COMPREPLY=($(compgen -W 'all nor nand i2c microwire mcu' -- \"$cur\")); return ;;\n"
           "    --update-firmware) COMPREPLY=($(compgen -W 'yes no' -- \"$cur\")); return ;;\n"
           "    --secreg) COMPREPLY=($(compgen -W 'on off' -- \"$cur\")); return ;;\n"
           "    --on-id-mismatch) COMPREPLY=($(compgen -W 'abort skip save' -- \"$cur\")); return ;;\n"
           "    --on-pins-fail) COMPREPLY=($(compgen -W 'retest cancel ignore' -- \"$cur\")); return ;;\n"
           "    " +
           valued +
           ") return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           optionWords +
           "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local i word command=\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        case $word in\n"
           "        " +
           valued +
           ") ((i++)) ;;\n"
           "        -*) ;;\n"
           "        *) command=$word; break ;;\n"
           "        esac\n"
           "    done\n"
           "    if [[ -z $command ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           commandWords +
           "' -- \"$cur\"))\n"
           "    elif [[ $command == select ]]; then\n"
           "        _torva32_cli_chips\n"
           "    else\n"
           "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _torva32_cli torva32-cli\n";
}
