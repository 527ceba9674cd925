// SPDX-License-Identifier: GPL-3.0-or-later
// Mass production on the shared loop: wait for a chip, run the automatic
// sequence, count it, wait for its removal, and log one CSV line per chip.
#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "catalogue/records.h"
#include "commands.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "data_io.h"
#include "engine/event_lines.h"
#include "engine/front_end.h"
#include "engine/mass_production.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "gang_plan.h"
#include "link/cusb.h"
#include "link/replies.h"
#include "output.h"
#include "production_log.h"
#include "record_station.h"
#include "run_state.h"
#include "session.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr auto presencePeriod = std::chrono::milliseconds(100);

bool zh()
{
    return wusb.languageFlag == 1;
}

std::string nowText()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Adds the time of its scope to a total.
class Stopwatch {
  public:
    explicit Stopwatch(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~Stopwatch()
    {
        total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

// The two counters in the window's digits, under its group captions.
std::string counterLine(uint32_t ok, uint32_t fail)
{
    return std::string(zh() ? "成功: " : "Success: ") + counterText(ok) + (zh() ? "  失败: " : "  Fail: ") +
           counterText(fail);
}

} // namespace

int cmdMass(CommandContext& c)
{
    // One programmer of a gang: a SIGTERM when the gang goes, as ^C would.
    if (const char* parent = std::getenv(gangParentVariable)) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Output to a gang that is gone is lost, not fatal: the chip's row
        // still goes to the record.
        std::signal(SIGPIPE, SIG_IGN);
        if (std::to_string(::getppid()) != parent) cliRequestStop();
    }
    if (!prepareCatalogue(c, true)) return exitUsage;
    if (devi.chipType == chipTypeMcu) {
        c.printer.error("mass production needs a chip the pin test can see (not an MCU)");
        return exitUsage;
    }
    std::string reason;
    if (!checkSecRegOption(c) || !applyItems(c)) return exitUsage;
    LoadedFile f;
    if (!loadJobFile(c.opt.args[0], c.io.in, c.printer, f, reason, c.opt.truncate)) {
        c.printer.error(reason);
        return exitUsage;
    }
    const uint32_t fileChecksum = fileSum(f.size); // before a number goes into the buffer
    chooseSecRegArea(c, f.size);
    RecordStation station(c);
    if (station.wanted() && !station.open()) return exitFailed;
    if (station.numbering()) {
        // The pool gives width, order and values; each chip gets its own
        // number in the record sent before it.
        if (!applyPoolNumbering(station.poolRange(), *c.opt.serialAddr, 1,
                                c.opt.count.value_or(wusb.serialNumQty), reason)) {
            c.printer.error(reason);
            return exitUsage;
        }
    } else if (c.opt.serial && !applySerial(*c.opt.serial, c.opt.count.value_or(wusb.serialNumQty), reason)) {
        c.printer.error(reason);
        return exitUsage;
    }
    printLoadedFile(c.printer, f);
    ProductionLog logFile;
    if (!openProductionLog(c, logFile)) return exitUsage;
    FILE* log = logFile.get();

    EngineSession session(c.opt, c.printer);
    if (!session.start()) {
        if (session.updateCheckFailed()) return exitFailed;
        c.printer.error(noProgrammerReason(c.opt));
        return exitNoProgrammer;
    }
    // Mass production posts without the pre-operation check; the programmer
    // gets its application and this job's settings once, before the first chip.
    if (!session.preOperationCheck()) return exitFailed;
    if (station.wanted()) {
        if (!station.beginRun(stationRunInfo(c, "mass", c.opt.args[0], fileChecksum))) return exitFailed;
    }

    const std::string device = charTosys(std::string(manuf.manufName, strnlen(manuf.manufName, 24))) + "/" +
                               charTosys(std::string(devi.deviceName, strnlen(devi.deviceName, 32)));
    const std::string logPrefix = c.opt.devicePath.empty() ? std::string() : csvField(usbDevicePath()) + ",";
    c.printer.line(event_lines::massSwitchOn, wusb.languageFlag);
    MassProduction mass;
    mass.switchOn();
    uint32_t n = 0, ok = 0, fail = 0;
    bool logFailed = false, finished = false, poolEmpty = false;
    std::optional<record::Taken> number; // the pool's number for the chip being run
    double recordSeconds = 0, logSeconds = 0;
    // Each prompt once per chip, where the window blinks it: the insert
    // prompt whenever the loop waits for a chip, the remove prompt after
    // each chip's result.
    bool insertShown = false, removeShown = false;
    std::string serial; // the number the chip being run gets
    double seconds = 0;
    while (!finished && !cliStopRequested()) {
        session.drainLines();
        // A programmer that was away (unplugged, restarted) has lost this
        // job's settings: the post of its next chip sends them again.
        const bool connected = UsbConnectStatus.load() == 1;
        if (mass.mass_program_num_Flag == 0 && !insertShown) {
            c.printer.line(event_lines::insertChip, wusb.languageFlag);
            insertShown = true;
        }
        MassProduction::Link link;
        link.connected = connected;
        link.mailboxEmpty = usb_send_idle();
        link.allLinesShown = msglist_all_shown();
        link.lastResult = usb_send_func_ret.load();
        std::optional<MassProbeResult> probed;
        auto probe = [&probed] {
            if (!probed) probed = massProbeNow(wusb.chipType, MassProbe::linkWaitMs);
            return *probed;
        };
        link.statusOk = [&probe] { return probe().statusOk; };
        link.chipPresent = [&probe] { return probe().chipPresent; };
        for (MassAction a : mass.tick(link)) {
            switch (a) {
            case MassAction::busyLine:
                c.printer.line(event_lines::massBusy, wusb.languageFlag);
                break;
            case MassAction::post11: {
                if (station.wanted()) {
                    // No chip starts before the record has the rows so far
                    // and, with a pool, has given this chip its number.
                    const Stopwatch timed(recordSeconds);
                    const RecordStation::Ready ready = station.beforeChip(n + 1, number);
                    if (ready == RecordStation::Ready::poolEmpty) {
                        finished = poolEmpty = true;
                        break;
                    }
                    if (ready != RecordStation::Ready::go) {
                        mass.postRefused();
                        insertShown = true;
                        break;
                    }
                    if (number) {
                        placePoolNumber(*c.opt.serialAddr, *number);
                        if (!session.preOperationCheck()) {
                            // Its number stays unused and is spoiled with the run.
                            mass.postRefused();
                            break;
                        }
                    }
                }
                // The number this chip gets; the engine counts its copy on after the chip.
                serial = number                      ? number->text()
                         : wusb.serialNumEnable == 1 ? serialCurrentText(wusb)
                                                     : std::string();
                insertShown = removeShown = false;
                CommandOutcome r = session.run(funcAutoProgram, FrontEndPostKind::massProduction);
                if (!r.posted) {
                    // Nothing ran (the refusal is printed): wait for the chip again.
                    if (r.code == 0) c.printer.line(event_lines::massBusy, wusb.languageFlag);
                    mass.postRefused();
                    break;
                }
                if (r.interrupted) {
                    c.printer.error("interrupted during chip " + std::to_string(n + 1));
                    if (station.wanted()) {
                        // Stopped half way: the chip's result is unknown and its number spoiled.
                        record::ChipRow row;
                        row.index = n + 1;
                        row.number = number;
                        row.serialText = serial;
                        row.result = record::ChipResult::unknown;
                        row.reason = "interrupted";
                        row.seconds = r.seconds;
                        station.afterChip(row);
                        station.finish();
                    }
                    return exitFailed;
                }
                if (r.noProgrammer) {
                    c.printer.error("the programmer went away before chip " + std::to_string(n + 1) +
                                    " started");
                    station.finish(); // its number was never used: spoiled with the run
                    return exitNoProgrammer;
                }
                seconds = r.seconds;
                break;
            }
            case MassAction::countOk:
            case MassAction::countFail: {
                const uint32_t code = link.lastResult;
                ++n;
                (code == 0 ? ok : fail)++;
                JsonObject chipRecord;
                chipRecord.add("event", "chip").add("number", n).add("code", code).add("seconds", seconds);
                if (!serial.empty()) chipRecord.add("serial", serial);
                chipRecord.add("ok", ok).add("fail", fail);
                c.printer.record(chipRecord,
                                 "Chip " + std::to_string(n) +
                                     (serial.empty() ? std::string() : " (S/N " + serial + ")") +
                                     (code == 0 ? ": OK" : ": Fail, result code " + std::to_string(code)) +
                                     "  " + counterLine(ok, fail));
                c.printer.result("auto", code, seconds, wusb.languageFlag);
                if (station.wanted()) {
                    record::ChipRow row;
                    row.index = n;
                    row.number = number;
                    row.serialText = serial;
                    row.result = code == 0 ? record::ChipResult::pass : record::ChipResult::fail;
                    row.code = code;
                    if (code != 0) row.reason = record::lastFailureLine();
                    row.seconds = seconds;
                    if (wusb.autoVerify == 1)
                        row.verifiedChecksum = decToHex(uint32_t(wusb.bufferChecksum)) + "H";
                    station.afterChip(row);
                    number.reset();
                }
                if (log) {
                    char secs[32];
                    std::snprintf(secs, sizeof secs, "%.3f", seconds);
                    // With numbering on, a fifth field holds the chip's number (hexadecimal).
                    // With --device the programmer's bus path comes first, as in a
                    // gang's log, so stations sharing one log are told apart.
                    std::string line = logPrefix + csvField(nowText()) + "," + csvField(device) + "," +
                                       std::to_string(code) + "," + secs +
                                       (serial.empty() ? "" : "," + serial) + "\n";
                    const Stopwatch timed(logSeconds);
                    if (!appendLogLine(log, line)) {
                        c.printer.error("cannot write the log " + c.opt.logPath + ": " +
                                        std::strerror(errno));
                        logFailed = true;
                    }
                }
                if (c.opt.count && n >= *c.opt.count) {
                    finished = true;
                } else if (!removeShown) {
                    c.printer.line(event_lines::removeChip, wusb.languageFlag);
                    removeShown = true;
                }
                break;
            }
            case MassAction::insertLine:
            case MassAction::removeLine:
            case MassAction::clearWindow:
            case MassAction::switchOnLine:
            case MassAction::showAgainFrom1:
                break;
            }
            if (finished) break;
        }
        if (!finished) std::this_thread::sleep_for(presencePeriod);
    }
    bool recorded;
    {
        const Stopwatch timed(recordSeconds);
        recorded = station.finish();
    }
    c.printer.line(event_lines::massSwitchOff, wusb.languageFlag);
    // What the log and the record cost this run, apart from the chips.
    JsonObject summary;
    summary.add("event", "mass").add("chips", n).add("ok", ok).add("fail", fail);
    if (log) summary.add("log_seconds", logSeconds);
    if (station.wanted()) summary.add("record_seconds", recordSeconds);
    c.printer.record(summary, counterLine(ok, fail));
    return fail == 0 && !logFailed && recorded && !poolEmpty && (!c.opt.count || n == *c.opt.count)
               ? exitOk
               : exitFailed;
}
