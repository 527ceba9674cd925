// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "buffer/buffer_sums.h"
#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "catalogue/user_app_dir.h"
#include "chips.h"
#include "commands.h"
#include "common/feedback.h"
#include "common/log.h"
#include "common/wusb.h"
#include "engine/diagnostics.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "link/transport.h"
#include "link/usb_trace.h"
#include "output.h"
#include "run_state.h"
#include "torva32_version.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

// Number of the last signal caught, 0 for none. cli_main clears it before the handlers go in and
// reads it after the command has ended, so a stopped run returns 128 plus the number: 130 for
// SIGINT (2), 143 for SIGTERM (15).
std::atomic<int> stopSignal{0};

// The first ^C (or SIGTERM) stops the command at its next safe point, which
// leaves the programmer in order; a second one ends the program at once.
void onSignal(int sig)
{
    stopSignal.store(sig);
    // Only the signal that arrived goes back to its default action; the other one keeps this
    // handler, and its number would replace the stored one.
    std::signal(sig, SIG_DFL);
    cliRequestStop();
}

// Lines whose state is a colour of the window: in text mode a failure line
// goes out as it is, the exit status tells the script.
// Before the catalogue is read no stored language is known: unless the
// options chose one, a failure there is shown in both.
void printLoadLines(CommandContext& c, const FrontEndLoad& r, bool bothLanguages)
{
    for (const FrontEndLine& l : r.lines) {
        // With --lang given the choice is already clear, so bothLanguages has no effect. Without
        // it the second text is printed only when it differs, so that a line equal in both
        // languages does not appear twice.
        if (bothLanguages && !c.opt.language) {
            c.printer.line(l, 0);
            if (l.chinese != l.english) c.printer.line(l, 1);
        } else {
            c.printer.line(l, c.opt.language ? *c.opt.language : wusb.languageFlag);
        }
    }
}

// True when the command's data itself goes to standard output. cli_main then sends the printer's
// lines to err, because a message mixed into the bytes would spoil them. The output name is the
// only argument of read and read-secreg, and the second one of convert.
bool outputIsStdout(const CliOptions& o)
{
    if ((o.command == "read" || o.command == "read-secreg") && o.args.size() == 1) return o.args[0] == "-";
    if (o.command == "convert" && o.args.size() == 2) return o.args[1] == "-";
    return false;
}

} // namespace

// The steps build on each other: folder, catalogue, stored selection, --chip, --lang, partitions,
// ID check action. A failure returns at once and leaves the globals set by the earlier steps as
// they are.
bool prepareCatalogue(CommandContext& c, bool companion)
{
    std::string chosen = c.opt.appDir;
    // Emptied first, so that a folder given by --app-dir runs without the fallback an earlier call
    // in this process may have set.
    AppDataFallback.clear();
    if (chosen.empty()) {
        // As the window program: the current folder when it holds a
        // catalogue, else the user's data folder, filled on first use.
        const AppDirChoice choice = chooseAppDirForUser();
        for (const FrontEndLine& l : front_end_app_dir_lines(choice))
            if (l.key != std::string("app_dir")) c.printer.line(l, c.opt.language.value_or(0));
        chosen = choice.path;
        AppDataFallback = choice.installedData;
    }
    // With an error code the filesystem calls report a bad path here instead of throwing, so it
    // ends in the message below.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(chosen, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        c.printer.error("--app-dir " + c.opt.appDir + " is not a folder");
        return false;
    }
    // The globals hold an absolute path without a closing slash: "/opt/x/../app/" becomes
    // "/opt/app/" and then "/opt/app". The length test keeps the root folder "/" from turning into
    // an empty path.
    AppPath = dir.lexically_normal().string();
    if (AppPath.size() > 1 && AppPath.back() == '/') AppPath.pop_back();
    if (!work_take_AppPath()) {
        c.printer.error("the application folder path is not usable: " + AppPath);
        return false;
    }

    if (companion) {
        FrontEndLoad r = front_end_load();
        if (!r.ok()) {
            // Only a failure at the device file comes before the stored language is known. After a
            // later step wusb.languageFlag decides, and the first line of the result serves as the
            // reason, so a failed load has to carry at least one line.
            printLoadLines(c, r, r.failed == FrontEndLoadStep::deviceFile);
            c.printer.error(r.failed == FrontEndLoadStep::deviceFile
                                ? "cannot load " + deviceFilePath() + ": " + deviceFileLoadStatus().english
                                : r.lines.front().english);
            return false;
        }
        printLoadLines(c, r, false);
    } else {
        FrontEndLoad r = front_end_load_catalogue();
        if (!r.ok()) {
            printLoadLines(c, r, true);
            c.printer.error("cannot load " + deviceFilePath() + ": " + deviceFileLoadStatus().english);
            return false;
        }
    }
    // Has to run before catalogue_select below, which replaces the selection with the one from
    // --chip.
    rememberStoredSelection();

    if (!c.opt.chip.empty()) {
        ChipEntry e;
        std::vector<std::string> candidates;
        ChipMatch m = findChip(c.opt.chip, e, candidates);
        if (m != ChipMatch::found) {
            std::string list;
            // Names at most 12 candidates; with 13 or more the list ends in ", ...".
            for (size_t i = 0; i < candidates.size() && i < 12; ++i)
                list += (i ? ", " : "") + candidates[i];
            if (candidates.size() > 12) list += ", ...";
            if (m == ChipMatch::ambiguous)
                c.printer.error("chip \"" + c.opt.chip + "\" is ambiguous: " + list);
            else if (candidates.empty())
                c.printer.error("unknown chip \"" + c.opt.chip + "\" (try: torva32-cli list)");
            else
                c.printer.error("unknown chip \"" + c.opt.chip + "\"; did you mean: " + list);
            return false;
        }
        if (!catalogue_select(e.manufIndex, e.deviceIndex)) {
            c.printer.error("chip \"" + c.opt.chip + "\" cannot be selected");
            return false;
        }
        // With the companion files loaded, a new chip also needs the front end's chip change. Its
        // lines are printed before the result is tested, so they show on failure too.
        if (companion) {
            FrontEndLoad r = front_end_chip_change();
            printLoadLines(c, r, false);
            if (!r.ok()) {
                c.printer.error(r.lines.front().english);
                return false;
            }
        }
    }
    // Set after the loads, so that --lang has the last word over the flag they leave, and before
    // the partitions are applied.
    if (c.opt.language) wusb.languageFlag = *c.opt.language;
    if (companion && !applyPartitions(c)) return false;
    // The ID check's action as the options dialog stores it: 1 abort, 2 go
    // on with the skip line, 0 ask (the prompt answers with save).
    switch (c.opt.onIdMismatch) {
    case IdMismatch::abort:
        wusb.idErrorAction = 1;
        break;
    case IdMismatch::skip:
        wusb.idErrorAction = 2;
        break;
    case IdMismatch::save:
        wusb.idErrorAction = 0;
        break;
    }
    return true;
}

bool checkSecRegOption(CommandContext& c)
{
    // Only an explicit "on" can be refused. With the option absent or "off" the check passes for
    // every chip.
    if (c.opt.secReg && *c.opt.secReg && (devi.secRegPresent != 1 || devi.secRegSize == 0)) {
        c.printer.error("the chip has no security registers (--secreg on)");
        return false;
    }
    return true;
}

void chooseSecRegArea(CommandContext& c, uint32_t fileSize)
{
    const uint32_t chip = uint32_t(wusb.chipSize), sec = uint32_t(wusb.secRegSize);
    bool on;
    // An explicit option decides whatever the file's size. Otherwise the area must already be
    // switched on and the file must reach past the main array.
    if (c.opt.secReg)
        on = *c.opt.secReg && devi.secRegPresent == 1;
    else
        on = wusb.secRegArea == 1 && fileSize > chip;
    // With a chip of 4096 and registers of 768 bytes, a file of 4500 bytes gets 364 bytes of fill
    // from 4500 on. A file of 2000 bytes with --secreg on gets all 768 from 4096 on; the gap below
    // 4096 is not filled here. The comparison is made in 64 bits so that its sum cannot wrap.
    if (on && uint64_t(fileSize) < uint64_t(chip) + sec) {
        const uint32_t from = fileSize > chip ? fileSize : chip;
        fillErased(from, chip + sec - from);
    }
    wusb.secRegArea = wusb.areaSecRegSel = on ? 1 : 0;
    // Comes last, after the fill and the area flags are settled.
    userDataCheckSum();
}

bool applyItems(CommandContext& c)
{
    // Without --items the automatic flags already in wusb stay in force.
    if (!c.opt.items) return true;
    // What the window's Auto tab offers for the chip, by the same rule.
    const OfferedItems offered = front_end_offered_items(chipOpsOf(devi));
    // Collected in locals first, so a refused item leaves wusb untouched. An item that is not
    // named ends as 0: erase and program alone give 1, 0, 1, 0, 0.
    uint8_t erase = 0, blank = 0, program = 0, verify = 0, config = 0;
    for (const std::string& item : *c.opt.items) {
        // Stays false for a name that matches no branch, so an unknown item gets the same refusal
        // as one the chip does not offer.
        bool ok = false;
        if (item == "erase") {
            ok = offered.erase;
            erase = 1;
        } else if (item == "blank") {
            ok = offered.blank;
            blank = 1;
        } else if (item == "program") {
            ok = offered.program;
            program = 1;
        } else if (item == "verify") {
            ok = offered.verify;
            verify = 1;
        } else if (item == "config") {
            ok = offered.writeConfig;
            config = 1;
        }
        if (!ok) {
            c.printer.error("--items: " + item + " is not offered for this chip");
            return false;
        }
    }
    wusb.autoErase = erase;
    wusb.autoBlank = blank;
    wusb.autoProgram = program;
    wusb.autoVerify = verify;
    wusb.autoWriteCfg = wusb.areaConfigSel = config;
    return true;
}

int cli_main(int argcGiven, const char* const* argvGiven, const CliIo& io)
{
    CliOptions opt;
    std::string error;
    // The log and trace options of every program come out first.
    std::vector<char*> words;
    // The pointers are copied because takeLogOptions removes its own options from the list; this
    // way it changes the vector and not the caller's array. The closing null keeps the usual argv
    // form.
    for (int i = 0; i < argcGiven; ++i)
        words.push_back(const_cast<char*>(argvGiven[i]));
    words.push_back(nullptr);
    int argc = argcGiven;
    char** argv = words.data();
    LogOptions logOptions;
    if (!takeLogOptions(argc, argv, logOptions, error) || !applyLogOptions(logOptions, error)) {
        std::fprintf(io.err, "torva32-cli: %s\n", error.c_str());
        return exitUsage;
    }
    if (!parseCliOptions(argc, argv, opt, error)) {
        std::fprintf(io.err, "torva32-cli: %s\n", error.c_str());
        return exitUsage;
    }
    // Completion, version and help are answered before the engine is reset, a trace started or a
    // signal handler installed.
    if (opt.bashCompletion) {
        std::fputs(bashCompletion().c_str(), io.out);
        return exitOk;
    }
    if (opt.version) {
        std::fprintf(io.out, "torva32-cli %s\n", torva32Version);
        return exitOk;
    }
    setUsbVerbose(opt.verbose);
    if (opt.help) {
        std::string text = opt.command.empty() ? cliUsage() : commandHelp(opt.command);
        std::fputs(text.c_str(), io.out);
        return exitOk;
    }

    // The engine, the settings record and the message list are global, so each call starts by
    // resetting them; otherwise a second call in the same process would inherit the state of the
    // first.
    engine_reset();
    wusb_reset();
    msglist_reset();
    usbTraceStartForProgram(logOptions.trace);
    setUsbDevicePath(devicePathFor(opt.devicePath));
    // Both are cleared before the handlers go in. Done afterwards, this could wipe out a stop
    // request that had just arrived.
    cliClearStop();
    stopSignal.store(0);
    // The previous handlers are kept and put back after the command, since the calling process may
    // have its own.
    auto oldInt = std::signal(SIGINT, onSignal);
    auto oldTerm = std::signal(SIGTERM, onSignal);

    Printer printer(io.out, io.err, opt.json, io.progressLine);
    printer.setPlainProgress(io.plainProgress);
    if (outputIsStdout(opt)) printer.linesToErr();
    CommandContext c{opt, printer, io};

    int status;
    // Each branch returns its status here instead of leaving the function, so the clean-up below
    // runs after every command.
    const std::string& cmd = opt.command;
    if (cmd == "list")
        status = cmdList(c);
    else if (cmd == "devices")
        status = cmdDevices(c);
    else if (cmd == "info")
        status = cmdInfo(c);
    else if (cmd == "select")
        status = cmdSelect(c);
    else if (cmd == "convert")
        status = cmdConvert(c);
    else if (cmd == "checksum")
        status = cmdChecksum(c);
    else if (cmd == "partitions")
        status = cmdPartitions(c);
    else if (cmd == "uid-derive")
        status = cmdUidDerive(c);
    else if (cmd == "update-check")
        status = cmdUpdateCheck(c);
    else if (cmd == "set-access-word")
        status = cmdSetAccessWord(c);
    else if (cmd == "mass")
        status = cmdMass(c);
    else if (cmd == "gang")
        status = cmdGang(c);
    else if (cmd == "offline-run")
        status = cmdOfflineRun(c);
    else if (cmd == "support-bundle")
        status = cmdSupportBundle(c);
    else if (cmd == "pool")
        status = cmdPool(c);
    else if (cmd == "report")
        status = cmdReport(c);
    else
        status = cmdChipCommand(c);

    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    if (!usbTraceFinish(&error)) {
        printer.error(error);
        // A trace that could not be finished turns success into failure but does not hide a status
        // the command has already set.
        if (status == exitOk) status = exitFailed;
    }
    diagnosticsProgramEnd(logOptions.given || !usbTraceProgramFile().empty());
    // Stopped by a signal: the shell's way of saying so (130 for ^C).
    if (const int sig = stopSignal.load()) return 128 + sig;
    return status;
}
