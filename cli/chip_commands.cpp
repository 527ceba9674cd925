// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that drive the programmer through the engine.
#include "buffer/buffer_sums.h"
#include "buffer/file_commands.h"
#include "buffer/user_buff.h"
#include "catalogue/display_text.h"
#include "catalogue/pin_rules.h"
#include "catalogue/records.h"
#include "chips.h"
#include "commands.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "data_io.h"
#include "engine/event_lines.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/offline_dialog.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "link/replies.h"
#include "output.h"
#include "record_station.h"
#include "run_state.h"
#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace {

// The pin check left a reply copy behind (it is cleared when nothing was read).
bool pinsReplyHeld()
{
    // The test works on one copy of the reply, so all 64 bytes come from the same call. A single
    // nonzero byte counts as a held reply; complete() uses this to show pins even when the command
    // itself failed.
    const std::array<uint8_t, 64> reply = pinsReplyCopy();
    return std::any_of(reply.begin(), reply.end(), [](uint8_t b) { return b != 0; });
}

// Any languageFlag other than 1 selects the English texts.
bool zh()
{
    return wusb.languageFlag == 1;
}

std::string hexId(uint32_t id)
{
    // Six digits are the minimum, not a limit: 0xEF gives 0x0000EF, while a full 32-bit value
    // prints eight digits. The longest result is 10 characters plus the terminator, which fits the
    // buffer.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", id);
    return buf;
}

std::string hexByte(uint8_t b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

const std::map<std::string, uint32_t>& codes()
{
    // Built on the first call and kept. cmdChipCommand() looks names up with at(), which throws
    // for a missing name, so a new command needs an entry here unless it returns earlier, as
    // version and detect do. offline-download needs its entry too, although it starts through
    // runOfflineDownload() and not with the code.
    static const std::map<std::string, uint32_t> m = {
        {"erase", funcErase},
        {"blank", funcBlank},
        {"program", funcProgram},
        {"verify", funcVerify},
        {"read", funcReadChip},
        {"auto", funcAutoProgram},
        {"read-config", funcReadConfig},
        {"write-config", funcWriteConfig},
        {"read-secreg", funcReadSecReg},
        {"write-secreg", funcWriteSecReg},
        {"read-id", funcReadId},
        {"read-pins", funcReadPins},
        {"offline-download", funcOfflineDownload},
    };
    return m;
}

// Whether the chip offers the operation (the window disables the rest).
bool offered(const std::string& cmd, std::string& reason)
{
    const uint8_t t = devi.chipType;
    const bool spi = t == chipTypeSpiNor || t == chipTypeSpiNand;
    // Sets the reason and yields false in one step, so each test below can refuse with a single
    // return. reason stays untouched when the command is offered.
    auto refuse = [&](const char* what) {
        reason = std::string(what) + " is not offered for this chip";
        return false;
    };
    if (cmd == "erase" && (t == chipTypeI2cEeprom || devi.opErase != 1)) return refuse("erase");
    if (cmd == "blank" && (t == chipTypeI2cEeprom || devi.opBlank != 1)) return refuse("blank check");
    if (cmd == "program" && devi.opProgram != 1) return refuse("program");
    if (cmd == "verify" && devi.opVerify != 1) return refuse("verify");
    if ((cmd == "read-config" || cmd == "write-config") && (!spi || wusb.configRegCount == 0))
        return refuse("the configuration registers are");
    if ((cmd == "read-secreg" || cmd == "write-secreg") &&
        (!spi || devi.secRegPresent != 1 || devi.secRegSize == 0))
        return refuse("the security registers are");
    if (cmd == "read-id" && !(spi || t == chipTypeMcu)) return refuse("read ID");
    // A command that matches no test here, such as read, read-pins or detect, counts as offered.
    // For auto, a missing program operation is a reason to refuse only on a chipTypeMcu chip.
    if (cmd == "auto" && t == chipTypeMcu && devi.opProgram != 1) return refuse("auto");
    return true;
}

// Hexadecimal register bytes of write-config.
bool parseRegisters(const std::vector<std::string>& args, uint8_t regs[3], std::string& reason)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string s = args[i];
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
        char* end = nullptr;
        // An empty argument gets 256 without calling strtoul, so end stays null; the check below
        // must therefore test s.empty() before it reads *end. "0x1F" is cut to "1F" and gives 31,
        // "100" gives 256 and is refused, and "007" is refused for its length although its value
        // fits. A bare "0x" keeps its prefix and fails because parsing stops at the x.
        unsigned long v = s.empty() ? 256 : std::strtoul(s.c_str(), &end, 16);
        if (s.empty() || *end != 0 || v > 0xFF || s.size() > 2) {
            reason = "register value \"" + args[i] + "\" is not a hexadecimal byte";
            return false;
        }
        // Only the positions given are overwritten. The caller fills regs with the current
        // register values first, so a single argument changes register 1 and leaves the other two
        // as they were.
        regs[i] = uint8_t(v);
    }
    return true;
}

const char* pinColourName(PinColour c)
{
    // notUsed leaves the switch and shares the final return with any value outside the
    // enumeration.
    switch (c) {
    case PinColour::ok:
        return "ok";
    case PinColour::shortCircuit:
        return "short";
    case PinColour::open:
        return "open";
    case PinColour::notUsed:
        break;
    }
    return "unused";
}

// After a successful command: what the window does in its completion step,
// plus what the command line adds (saving the read data).
int complete(CommandContext& c, const std::string& cmd, const CommandOutcome& r)
{
    // The status starts from the engine's result code, and the branches below can only turn it
    // into a failure: an ID that differs, pins without full contact, or a file that cannot be
    // saved.
    int status = statusOf(r.code);
    std::string reason;
    if (cmd == "read-id") {
        uint32_t id = front_end_last_id();
        FrontEndLine l = front_end_id_result(r.code, id);
        c.printer.line(l, wusb.languageFlag);
        if (r.code == 0) {
            // A read that worked but returned another ID than the catalogue's still ends in
            // exitFailed, so a script can use the exit status alone to tell a wrong chip.
            bool match = id == uint32_t(devi.chipId);
            c.printer.record(JsonObject()
                                 .add("event", "id")
                                 .add("id", hexId(id))
                                 .add("library", hexId(devi.chipId))
                                 .add("match", match),
                             "Read ID: " + hexId(id) + "  Library ID: " + hexId(devi.chipId));
            if (!match) status = exitFailed;
        }
    } else if (cmd == "read-pins" && (r.code == 0 || pinsReplyHeld())) {
        // A chip that cannot be prepared still has its contacts read, as
        // the pin dialog shows them: an empty socket reads Not IC!.
        uint8_t pin = replyPinCode(pinsReplyCopy().data());
        // Only this one code means full contact. Any other code fails the command below, even when
        // the engine reported success; full contact does not rescue a result code that was already
        // a failure.
        bool all = pin == pinCodeAllContact;
        // The pin dialog's colouring of the package, as text.
        PinDrawing drawing = drawingFor(devi.chipType, devi.pinsMode);
        PinResult colours = colourPins(drawing, pin);
        std::vector<PinDef> defs = pinDefs(drawing);
        std::string list = "[", text = std::string(all ? "Pins: all in contact" : "Pins: no contact") +
                                       " (pin code " + hexByte(pin) + ")";
        if (colours.notIc) c.printer.line(event_lines::notIc, wusb.languageFlag);
        // The loop stops at the shorter of the two lists, so a pin without a colour is left out
        // instead of being read past the end.
        for (size_t i = 0; i < defs.size() && i < colours.colours.size(); ++i) {
            const char* state = pinColourName(colours.colours[i]);
            list += (i ? "," : "") +
                    JsonObject().add("pin", defs[i].pin).add("name", defs[i].name).add("state", state).str();
            // The JSON list carries each pin with its state, while the text names only the pins
            // that need attention, open or shorted.
            if (colours.colours[i] == PinColour::open || colours.colours[i] == PinColour::shortCircuit)
                text += "\n  pin " + std::to_string(defs[i].pin) + " " + defs[i].name + ": " + state;
        }
        c.printer.record(JsonObject()
                             .add("event", "pins")
                             .add("code", int(pin))
                             .add("contact", all)
                             .add("no_chip", colours.notIc)
                             .addRaw("pins", list + "]"),
                         text);
        if (!all) status = exitFailed;
    } else if (cmd == "read-config" && r.code == 0) {
        const uint8_t regs[3] = {wusb.configReg1, wusb.configReg2, wusb.configReg3};
        // Capped at three because regs holds three values. With two registers of 0x02 and 0x00 the
        // list becomes ["0x02","0x00"] and the text "Config: R1=0x02 R2=0x00".
        int n = wusb.configRegCount > 3 ? 3 : wusb.configRegCount;
        std::string list = "[", text = "Config:";
        for (int i = 0; i < n; ++i) {
            list += (i ? ",\"" : "\"") + hexByte(regs[i]) + "\"";
            text += " R" + std::to_string(i + 1) + "=" + hexByte(regs[i]);
        }
        c.printer.record(JsonObject().add("event", "config").addRaw("registers", list + "]"), text);
    } else if (cmd == "read" && r.code == 0) {
        // The checksum is reported before the file is written, so it appears even when saving
        // fails and the command ends in exitFailed.
        std::string sum = userDataCheckSum();
        c.printer.record(JsonObject().add("event", "buffer").add("buffer_checksum", sum),
                         (zh() ? "缓冲区累加和: " : "Buffer Checksum: ") + sum);
        uint32_t len = saveLength();
        if (!saveBufferArea(c.opt.args[0], c.io.out, 0, len, reason)) {
            c.printer.error(reason);
            return exitFailed;
        }
        c.printer.line(saveSizeLine(isHexName(c.opt.args[0]), len), wusb.languageFlag);
    } else if (cmd == "read-secreg" && r.code == 0) {
        // The security register bytes lie in the buffer directly behind the main area, hence the
        // chip size as start offset. For a 16 MiB chip with 768 register bytes this is 0x1000000
        // to 0x10002FF.
        if (!saveBufferArea(c.opt.args[0], c.io.out, uint32_t(wusb.chipSize), uint32_t(wusb.secRegSize),
                            reason)) {
            c.printer.error(reason);
            return exitFailed;
        }
        c.printer.line(saveSizeLine(isHexName(c.opt.args[0]), uint32_t(wusb.secRegSize)), wusb.languageFlag);
    } else if (cmd == "offline-download") {
        // Printed for failed result codes as well, unlike the read branches, which need code 0.
        c.printer.line(offline_result_line(r.code), wusb.languageFlag);
    }
    return status;
}

// The programmer's own query commands, run from this thread as the window
// runs them from its own.
int versionCommand(CommandContext& c, EngineSession& s)
{
    FrontEndLine why;
    if (front_end_precheck(&why) != 0) {
        c.printer.line(why, wusb.languageFlag);
        return exitFailed;
    }
    VersionsReply reply;
    if (!readProgrammerVersions(reply)) {
        c.printer.line("ReadVersions = Fail!", 1);
        c.printer.error("the programmer's versions reply did not come, or is not a versions reply");
        return exitFailed;
    }
    // The fields are space padded; a programmer without an application
    // reports spaces only.
    auto text = [](std::string s) {
        // For "V1.0  " the last non-space is at index 3, so the text is cut from index 4. For a
        // field of spaces only, find_last_not_of returns npos, and npos + 1 wraps to 0, which
        // empties the string.
        s.erase(s.find_last_not_of(' ') + 1);
        return charTosys(s);
    };
    std::string version = text(reply.versionText);
    std::string app = text(reply.appName), info = text(reply.infoText);
    uint32_t capacity = uint32_t(reply.capacity);
    std::string cap = ret_user_flash_size(int64_t(capacity));
    (void)s;
    // A missing application is an empty string in the JSON record; the words "(no application)"
    // appear only in the text form.
    c.printer.record(JsonObject()
                         .add("event", "version")
                         .add("firmware", version)
                         .add("application", app)
                         .add("info", info)
                         .add("capacity", capacity)
                         .add("offline", offLineDownLoad_isOn_Falg.load() == 1),
                     (app.empty() ? std::string("(no application)") : app) + "\n" + info + "\n" + version +
                         " = " + cap);
    return exitOk;
}

int detectCommand(CommandContext& c, EngineSession& s)
{
    if (!s.preOperationCheck()) return exitFailed;
    DetectedId detected;
    {
        // The link is held for the detection alone. The inner block releases it before the
        // catalogue is searched and the result printed.
        usbLinkLock hold;
        detected = front_end_detect_id();
    }
    // An ID read through a chip that could not be prepared means nothing.
    const bool read = detected.prepared && detected.read;
    // 0xFFFFFE stands for "no ID". It replaces the value of a failed read, and the same value
    // coming from the chip is also reported as an error. The detected event is printed in either
    // case.
    const uint32_t id = read ? detected.id : 0xFFFFFE;
    if (!read || id == 0xFFFFFE) c.printer.line(zh() ? "读芯片ID = 错误!" : "read ID = error!", 1);
    std::string list = "[", text = "Read ID: " + decToHex(int32_t(id));
    int n = 0;
    for (const ChipEntry& e : catalogueChips()) {
        // Only SPI NOR and SPI NAND entries are compared, so an entry of another type with an
        // equal ID number is not listed. The search goes on after a match because several entries
        // can share one ID.
        if ((e.chipType != chipTypeSpiNor && e.chipType != chipTypeSpiNand) || e.chipId != id) continue;
        // n counts the matches and also places the commas: it is 0 at the first match, which gets
        // none.
        list += (n++ ? "," : "") + jsonString(e.fullName());
        text += "\n" + e.fullName();
    }
    c.printer.record(JsonObject().add("event", "detected").add("id", hexId(id)).addRaw("devices", list + "]"),
                     text);
    // An ID that was read but matches no entry is a failure too.
    return read && n > 0 ? exitOk : exitFailed;
}

} // namespace

// Runs one command in a fixed order: options and input files are checked first, then the session
// is started, the command run and its result completed. Refusals before the session return
// exitUsage, apart from a station that cannot open, which gives exitFailed.
int cmdChipCommand(CommandContext& c)
{
    const std::string& cmd = c.opt.command;
    if (!prepareCatalogue(c, true)) return exitUsage;

    std::string reason;
    if (!offered(cmd, reason)) {
        c.printer.error(reason);
        return exitUsage;
    }
    if (!checkSecRegOption(c) || !applyItems(c)) return exitUsage;
    if (cmd == "offline-download" && !applyOfflineJob(c)) return exitUsage;

    // Data the command takes from a file, read before the programmer is
    // asked for anything: a refused file changes nothing on the chip.
    uint8_t regs[3] = {wusb.configReg1, wusb.configReg2, wusb.configReg3};
    // Declared at function level because its steps are spread over the whole command: open()
    // before the session, then beginRun(), takeBlock(), blockStored() and finish() around the
    // download.
    RecordStation station(c);
    uint32_t fileChecksum = 0;
    if (cmd == "program" || cmd == "verify" || cmd == "auto" || cmd == "offline-download") {
        LoadedFile f;
        if (!loadJobFile(c.opt.args[0], c.io.in, c.printer, f, reason, c.opt.truncate)) {
            c.printer.error(reason);
            return exitUsage;
        }
        fileChecksum = fileSum(f.size);
        chooseSecRegArea(c, f.size);
        // When the station is wanted for a download, the branch with the serial option is skipped,
        // so numbers come from the pool or not at all.
        if (cmd == "offline-download" && station.wanted()) {
            if (!station.open()) return exitFailed;
            if (station.numbering()) {
                // The programmer counts through the block by the pool's step.
                const record::PoolRange& pool = station.poolRange();
                // Checked before takeBlock() is reached, so a pool that steps by 256 is refused
                // without using up any of its numbers.
                if (pool.step > 255) {
                    c.printer.error("the pool " + pool.name + " steps by " + std::to_string(pool.step) +
                                    ": a stand-alone programmer counts in steps of 1 to 255");
                    return exitUsage;
                }
                // Numbering needs both the serial address and the count to be set, since both are
                // dereferenced here and again when the block is taken.
                if (!applyPoolNumbering(pool, *c.opt.serialAddr, uint32_t(pool.step), *c.opt.count, reason)) {
                    c.printer.error(reason);
                    return exitUsage;
                }
            }
        } else if (c.opt.serial && !applySerial(*c.opt.serial, wusb.serialNumQty, reason)) {
            c.printer.error(reason);
            return exitUsage;
        }
        printLoadedFile(c.printer, f);
    } else if (cmd != "read-secreg" && cmd != "write-secreg") {
        // No file decides the area here, so a size of 0 is passed. The two security register
        // commands are left out because they select their area themselves further down.
        chooseSecRegArea(c, 0);
    }
    if (cmd == "write-secreg") {
        std::vector<uint8_t> image;
        if (!loadSmallFile(c.opt.args[0], c.io.in, uint32_t(devi.secRegSize), image, reason)) {
            c.printer.error(reason);
            return exitUsage;
        }
        const size_t room = secRegAreaSize(); // what fits behind the main area
        // The file was already limited to the chip's register size; this second limit is the space
        // in the buffer, and it keeps the copy below inside UserBuff.
        if (image.size() > room) {
            c.printer.error("the security register area does not fit the data buffer");
            return exitUsage;
        }
        // The whole area is filled before the copy, so a short file leaves no old data behind it:
        // with 256 bytes for a 768-byte area, the last 512 keep the fill.
        fillErased(mainAreaSize(), room);
        std::memcpy(UserBuff + mainAreaSize(), image.data(), image.size());
    } else if (cmd == "write-config") {
        // Fewer values than registers are accepted, and the rest keep their current contents.
        if (c.opt.args.size() > wusb.configRegCount) {
            c.printer.error("the chip has " + std::to_string(wusb.configRegCount) +
                            " configuration registers");
            return exitUsage;
        }
        if (!parseRegisters(c.opt.args, regs, reason)) {
            c.printer.error(reason);
            return exitUsage;
        }
    }
    if (cmd == "read-secreg" || cmd == "write-secreg") {
        wusb.secRegArea = wusb.areaSecRegSel = 1;
        userDataCheckSum();
    }
    // An explicit request reads what was asked for, whatever the options say.
    if (cmd == "read-id") wusb.checkIdEnable = 1;
    if (cmd == "read-pins") wusb.checkPinsEnable = 1;

    EngineSession session(c.opt, c.printer);
    if (!session.start()) {
        // The causes of a failed start are told apart in this order: a failed update check returns
        // without a further message here, a stop request counts as a failure, and only what
        // remains is reported as a missing programmer with its own exit status.
        if (session.updateCheckFailed()) return exitFailed;
        if (cliStopRequested()) {
            c.printer.error("interrupted");
            return exitFailed;
        }
        c.printer.error(noProgrammerReason(c.opt));
        return exitNoProgrammer;
    }

    if (cmd == "version") return versionCommand(c, session);
    if (cmd == "detect") return detectCommand(c, session);

    if (cmd == "write-config") {
        // The new values enter wusb only once the session has started, so a refused argument or a
        // missing programmer leaves the registers there unchanged.
        wusb.configReg1 = regs[0];
        wusb.configReg2 = regs[1];
        wusb.configReg3 = regs[2];
    }
    const uint32_t code = codes().at(cmd);
    // readPasses is shared state outside this function, so it is set for each command and put back
    // to 1 after the run. The early returns in between belong to offline-download, for which the
    // value is 1 already.
    usb_send::readPasses.store(cmd == "read" ? c.opt.passes : 1);
    CommandOutcome r;
    // Stays empty unless a block of numbers was taken, which is how the code after the download
    // knows whether there is one to confirm.
    std::optional<record::Taken> block;
    if (cmd == "offline-download" && station.wanted()) {
        // The run is opened in the record before any number is taken, so the block belongs to a
        // run from the start.
        if (!station.beginRun(stationRunInfo(c, cmd, c.opt.args[0], fileChecksum))) return exitFailed;
        if (station.numbering()) {
            // The block is the record's before the programmer gets it.
            record::Taken taken;
            if (station.takeBlock(*c.opt.count, taken) != RecordStation::Ready::go) {
                // The run was already begun, so it has to be finished before leaving.
                station.finish();
                return exitFailed;
            }
            block = taken;
            placePoolNumber(*c.opt.serialAddr, taken);
            // The count includes the first number, hence the minus one in the text: a block of 100
            // is announced as the first number and the 99 after it.
            c.printer.record(JsonObject()
                                 .add("event", "serial_block")
                                 .add("pool", station.pool())
                                 .add("first", taken.text())
                                 .add("count", int64_t(taken.count))
                                 .add("step", int64_t(taken.step)),
                             "Numbers " + taken.text() + " and the " + std::to_string(taken.count - 1) +
                                 " after it (step " + std::to_string(taken.step) +
                                 ") reserved from the pool " + station.pool());
        }
    }
    if (cmd == "offline-download") {
        FrontEndLine status;
        r = session.runOfflineDownload(status);
        c.printer.line(status, wusb.languageFlag);
        // The block is the programmer's once the download went through;
        // else its numbers are spoiled with the run.
        if (block && r.posted && !r.interrupted && !r.noProgrammer && r.code == 0)
            station.blockStored(*block);
        // Placed ahead of the returns below, so the run is also closed after an interruption, a
        // lost programmer or a start that was refused.
        station.finish();
        // A start refused by its tests says why in the status line.
        if (!r.posted) return exitFailed;
    } else {
        r = session.run(code);
    }
    usb_send::readPasses.store(1);
    // Tested first, so a run that was stopped is reported as interrupted even if the programmer is
    // gone as well.
    if (r.interrupted) {
        c.printer.error("interrupted: " + cmd + " was stopped");
        return exitFailed;
    }
    // A lost programmer has its own exit status; a command that was never posted prints its result
    // code and counts as an ordinary failure.
    if (!r.posted || r.noProgrammer) {
        if (r.noProgrammer) {
            c.printer.error("the programmer went away");
            return exitNoProgrammer;
        }
        c.printer.result(cmd, r.code, r.seconds, wusb.languageFlag);
        return exitFailed;
    }
    // Done before complete(), so the engine's remaining lines come ahead of the output of the
    // completion step.
    session.drainLines();
    int status = complete(c, cmd, r);
    // With JSON output the result event is always printed at this point; in text form it is left
    // out while downlod_off_time is not 0.
    if (downlod_off_time.load() == 0 || c.opt.json)
        c.printer.result(cmd, r.code, r.seconds, wusb.languageFlag);
    // The stand-alone cycles start only after a download that succeeded in full, and their return
    // value then becomes the exit status of the command.
    if (cmd == "offline-download" && status == exitOk && c.opt.thenRun)
        return runStandAloneCycles(c, *c.opt.thenRun);
    return status;
}
