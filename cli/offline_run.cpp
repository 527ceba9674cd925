// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-alone job of an offline download: its own settings from the
// command line, and the dry run on the emulated programmer, which puts a
// fresh chip in its socket for every cycle and reports how each came out.
#include "catalogue/records.h"
#include "commands.h"
#include "common/gbk.h"
#include "common/wusb.h"
#include "emulator_control.h"
#include "output.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

// "cycle=2 result=pass serial=0023 buzzer=on why="..."" as fields.
std::map<std::string, std::string> reportFields(const std::string& report)
{
    // Walks the report pair by pair, with i standing at the start of the next pair. A key that
    // occurs twice keeps its last value, and text without a further = ends the walk.
    std::map<std::string, std::string> f;
    size_t i = 0;
    while (i < report.size()) {
        while (i < report.size() && report[i] == ' ')
            ++i;
        const size_t eq = report.find('=', i);
        if (eq == std::string::npos) break;
        const std::string key = report.substr(i, eq - i);
        std::string value;
        if (eq + 1 < report.size() && report[eq + 1] == '"') {
            // A quoted reason runs to the last quote of the line.
            const size_t close = report.rfind('"');
            // In why="no chip" the = is at 3 and the closing quote at 12, so 12 - 3 - 2 = 7
            // characters are taken from position 5. If the opening quote is the only one, close
            // equals eq + 1 and the rest of the line becomes the value.
            value = close > eq + 1 ? report.substr(eq + 2, close - eq - 2) : report.substr(eq + 2);
            i = close > eq + 1 ? close + 1 : report.size();
        } else {
            // A plain value ends at the next space: in "cycle=2 result=pass" the = is at 5 and the
            // space at 7, which gives "2". The space itself is skipped at the start of the next
            // round.
            const size_t sp = report.find(' ', eq);
            value = report.substr(eq + 1, sp == std::string::npos ? std::string::npos : sp - eq - 1);
            i = sp == std::string::npos ? report.size() : sp;
        }
        f[key] = value;
    }
    return f;
}

// Text that does not begin with a number, the empty text of an absent field included, gives 0.
uint32_t number(const std::string& text)
{
    return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

// The names sit in fixed-size fields that may be filled to the last byte without a terminator, so
// strnlen bounds the read by the field's size.
std::string currentChipName()
{
    return charTosys(std::string(manuf.manufName, strnlen(manuf.manufName, sizeof manuf.manufName))) + "/" +
           charTosys(std::string(devi.deviceName, strnlen(devi.deviceName, sizeof devi.deviceName)));
}

// One cycle's line; true when the chip passed.
bool printCycle(Printer& printer, uint32_t run, const std::string& report)
{
    // The map is not const because f[...] inserts an empty text for an absent field. That is why
    // presence is tested with count, and why an absent buzzer field reads as off.
    auto f = reportFields(report);
    const bool refused = f.count("result") == 0 || f["result"] == "refused";
    const std::string result = refused ? "refused" : f["result"];
    // A refusal without a why field is often a bare sentence rather than pairs, so the whole
    // report is shown as the reason.
    const std::string why = refused && !f.count("why") ? report : f["why"];
    const bool pass = result == "pass";
    JsonObject o;
    o.add("event", "standalone").add("cycle", run).add("result", result);
    // "cycle" is this run's own count from 1, while "programmer_cycle" is the number in the
    // report. The two can differ, so both are recorded.
    if (f.count("cycle") && !refused) o.add("programmer_cycle", number(f["cycle"]));
    if (f.count("serial")) o.add("serial", f["serial"]);
    o.add("buzzer", f["buzzer"] == "on");
    if (!why.empty()) o.add("why", why);
    std::string text = "Cycle " + std::to_string(run) + ": ";
    text += pass ? "PASS" : refused ? "REFUSED" : "FAIL at " + result;
    if (f.count("serial")) text += "  serial " + f["serial"];
    if (!why.empty()) text += "  (" + why + ")";
    printer.record(o, text);
    return pass;
}

} // namespace

// Both checks come before the first assignment, so a refused job leaves wusb unchanged. An option
// that was not given leaves its setting as it is.
bool applyOfflineJob(CommandContext& c)
{
    const CliOptions& o = c.opt;
    if (o.thenRun && emulatorControlPath(o.emulatorControl).empty()) {
        c.printer.error(
            "--then-run needs the emulated programmer's control socket: run under torva32-emulator "
            "--control PATH, or give --emulator-control PATH");
        return false;
    }
    // Only switching the check on is limited to SPI NOR; --check-id off is accepted for every chip
    // type.
    if (o.checkId && *o.checkId && wusb.chipType != chipTypeSpiNor) {
        c.printer.error("the stand-alone ID check is offered for SPI NOR chips only");
        return false;
    }
    if (o.startBy) wusb.offlineControlMode = *o.startBy;
    if (o.eraseMode) wusb.eraseMode = *o.eraseMode;
    if (o.checkId) wusb.checkIdEnable = *o.checkId ? 1 : 0;
    if (o.buzzer) wusb.soundEnabled = *o.buzzer ? 1 : 0;
    return true;
}

// Each cycle inserts a chip, starts the job if the insertion did not, prints the report and may
// save the chip. The result is exitOk only if all the cycles asked for passed.
int runStandAloneCycles(CommandContext& c, uint32_t cycles)
{
    const std::string path = emulatorControlPath(c.opt.emulatorControl);
    if (path.empty()) {
        c.printer.error(
            "offline-run needs the emulated programmer's control socket: run under torva32-emulator "
            "--control PATH, or give --emulator-control PATH");
        return exitUsage;
    }
    EmulatorControl emu;
    std::string error;
    if (!emu.connect(path, error)) {
        c.printer.error(error);
        return exitNoProgrammer;
    }
    std::filesystem::path keep;
    if (!c.opt.keepChips.empty()) {
        std::error_code ec;
        // The path is sent to another process, whose working folder may differ, so it is made
        // absolute here. The folder is made before the first cycle, so a failure costs no run.
        keep = std::filesystem::absolute(c.opt.keepChips, ec);
        if (!ec) std::filesystem::create_directories(keep, ec);
        if (ec) {
            c.printer.error("cannot make the folder " + c.opt.keepChips + ": " + ec.message());
            return exitFailed;
        }
    }
    const std::string chip = c.opt.insertChip.empty() ? currentChipName() : c.opt.insertChip;
    bool ok = false;
    std::string text;
    // There are two kinds of failure: false means the exchange itself failed and its error is
    // already printed, while ok tells whether the command was accepted. text holds the latest
    // reply and is overwritten by the next call.
    auto talk = [&](const std::string& line) {
        if (emu.send(line, ok, text)) return true;
        c.printer.error(text);
        return false;
    };
    uint32_t passed = 0;
    for (uint32_t run = 1; run <= cycles; ++run) {
        if (!talk("insert " + chip)) return exitNoProgrammer;
        if (!ok) {
            c.printer.error("the emulator cannot put " + chip + " in its socket: " + text);
            return exitFailed;
        }
        // A job for pin-contact control ran on the insertion; else the ATE line starts it.
        if (text.empty() && !talk("ate")) return exitNoProgrammer;
        // A report that does not start with "cycle=" means no cycle took place. It is still
        // printed, but the loop ends, so passed stays below cycles and the command fails.
        const bool refused = text.rfind("cycle=", 0) != 0;
        if (printCycle(c.printer, run, text)) ++passed;
        if (refused) break; // the stored job will not run on any chip
        // A chip whose cycle failed is saved as well, since only a refusal leaves the loop before
        // this point.
        if (!keep.empty()) {
            const std::string file = (keep / ("chip-" + std::to_string(run) + ".bin")).string();
            if (!talk("save " + file)) return exitNoProgrammer;
            if (!ok) {
                c.printer.error(text);
                return exitFailed;
            }
        }
    }
    if (!talk("standalone status")) return exitNoProgrammer;
    // What follows " last:" is cut off so that its fields cannot overwrite the counts; without
    // that mark the whole text is used. The exit status rests on passed, not on these figures.
    auto f = reportFields(text.substr(0, text.find(" last:")));
    c.printer.record(JsonObject()
                         .add("event", "standalone_counts")
                         .add("passed", number(f["passed"]))
                         .add("failed", number(f["failed"]))
                         .add("refused", number(f["refused"])),
                     "Stand-alone counts: " + f["passed"] + " passed, " + f["failed"] + " failed, " +
                         f["refused"] + " refused");
    return passed == cycles ? exitOk : exitFailed;
}

int cmdOfflineRun(CommandContext& c)
{
    if (!prepareCatalogue(c, false)) return exitUsage;
    // The parser sets thenRun from the argument of offline-run, so it holds a value of 1 to 100000
    // here.
    return runStandAloneCycles(c, *c.opt.thenRun);
}
