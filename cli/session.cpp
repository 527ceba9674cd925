// SPDX-License-Identifier: GPL-3.0-or-later
#include "session.h"

#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/offline_dialog.h"
#include "engine/results.h"
#include "engine/texts.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "output.h"
#include "run_state.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How often the command line looks at the mailbox, the lines and the
// progress. The window does it every 500 ms; a script wants its answer soon.
constexpr auto pollPeriod = std::chrono::milliseconds(10);

// One pause between two looks: short ones for the first moments of a wait,
// so that a connection or a command done in a few milliseconds is seen as
// soon as it is there, then pollPeriod for the rest of a long one.
void pollPause(Clock::time_point waitingSince)
{
    constexpr auto quickPhase = std::chrono::milliseconds(50);
    std::this_thread::sleep_for(Clock::now() - waitingSince < quickPhase ? std::chrono::milliseconds(1)
                                                                         : pollPeriod);
}

std::string hexId(uint32_t id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", id);
    return buf;
}

bool zh()
{
    return wusb.languageFlag == 1;
}

} // namespace

// ---- prompts -----------------------------------------------------------------

bool CliPrompts::confirmCoreUpdate(const VersionPrompt& prompt)
{
    printer_.line(prompt.title + " " + prompt.text, 2);
    if (opt_.updateFirmware) {
        updateConnection_.store(usbConnectionsMade.load());
        updateStarted_.store(true);
        return true;
    }
    printer_.line(zh() ? "不更新固件 (--update-firmware yes 更新)"
                       : "Firmware not updated (--update-firmware yes updates it)",
                  2);
    return false;
}

void CliPrompts::coreNotUpgradable(const VersionPrompt& prompt)
{
    printer_.line(prompt.title + " " + prompt.text + " " + prompt.prompt, 2);
}

uint8_t CliPrompts::idMismatch(uint32_t chipId, uint32_t libraryId)
{
    printer_.line((zh() ? "读芯片ID: " : "Read chip ID: ") + hexId(chipId) +
                      (zh() ? "  芯片库ID: " : "  Library chip ID: ") + hexId(libraryId),
                  2);
    // As the dialog: a failed read ends at once, and the read ID may be
    // saved only when the catalogue holds none for the device.
    if (chipId == 0xFFFFFE) return idAnswerEnd;
    switch (opt_.onIdMismatch) {
    case IdMismatch::skip:
        return idAnswerSkip;
    case IdMismatch::save:
        if (libraryId != 0) {
            printer_.line(
                zh() ? "芯片库已有ID, 不保存" : "The catalogue holds an ID for this chip: not saved", 2);
            return idAnswerEnd;
        }
        if (!storeReadIdForRun(chipId))
            printer_.line(zh() ? "芯片库保存失败" : "The catalogue could not be written", 1);
        return idAnswerSave;
    case IdMismatch::abort:
        break;
    }
    return idAnswerEnd;
}

uint8_t CliPrompts::pinFailure(uint8_t pinCode)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, zh() ? "引脚接触不良: 0x%02X" : "Pins without contact: pin code 0x%02X",
                  pinCode);
    printer_.line(buf, 2);
    switch (opt_.onPinsFail) {
    case PinsFail::ignore:
        return pinsAnswerIgnore;
    case PinsFail::retest:
        if (pinTries_.fetch_add(1) < opt_.pinRetries) return pinsAnswerReTest;
        return pinsAnswerCancel;
    case PinsFail::cancel:
        break;
    }
    return pinsAnswerCancel;
}

// ---- session -----------------------------------------------------------------

EngineSession::EngineSession(const CliOptions& options, Printer& printer)
    : opt_(options), printer_(printer), prompts_(options, printer)
{
}

EngineSession::~EngineSession()
{
    stop();
}

bool EngineSession::waitConnected(double seconds)
{
    // The worker polls as soon as it starts: any time-out waits long enough
    // for that first poll to be answered.
    if (seconds < 0.25) seconds = 0.25;
    const auto since = Clock::now();
    const auto end =
        since + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (UsbConnectStatus.load() != 1) {
        drainLines();
        if (Clock::now() >= end || cliStopRequested()) return false;
        pollPause(since);
    }
    return true;
}

bool EngineSession::start()
{
    setEnginePrompts(&prompts_);
    clock_.start();
    usb_send::usb_load();
    started_ = true;
    if (!waitConnected(opt_.timeoutSeconds)) return false;

    // The poll runs the firmware check right after connecting. Ask the same
    // question here, so that an update the options agree to is waited for
    // instead of racing the pre-operation check. The worker may be faster:
    // once it has started the update, this question can meet the programmer
    // already restarting and go unanswered, and the update is still ahead.
    std::string programmerVersion, fileVersion;
    const uint32_t check = comp_main_core_updta_download(programmerVersion, fileVersion);
    // An update asked for, and no versions to decide it by: not a run
    // without the update, but a failed one.
    if (opt_.updateFirmware && check == coreUpdateUnknown) {
        drainLines();
        printer_.error(
            "the programmer's versions reply did not come (or does not parse): the firmware update "
            "check could not be made");
        updateCheckFailed_ = true;
        return false;
    }
    const bool newer = check == coreUpdateNewer;
    if (opt_.updateFirmware && (newer || prompts_.updateStarted())) {
        auto end = Clock::now() + std::chrono::seconds(30);
        while (!prompts_.updateStarted() && Clock::now() < end) {
            drainLines();
            std::this_thread::sleep_for(pollPeriod);
        }
        // The programmer restarts after the update: the command goes over
        // the connection made after it. Counted rather than watched for the
        // moment it is away, which a slow look can miss.
        while (usbConnectionsMade.load() <= prompts_.updateConnection() && Clock::now() < end) {
            drainLines();
            std::this_thread::sleep_for(pollPeriod);
        }
        if (!waitConnected(opt_.timeoutSeconds + 5)) return false;
    }
    drainLines();
    return true;
}

void EngineSession::stop()
{
    if (!started_) return;
    usb_send::usb_Colse();
    clock_.stop();
    setEnginePrompts(nullptr);
    drainLines();
    printer_.endProgress();
    started_ = false;
}

void EngineSession::drainLines()
{
    for (const MsgLine& l : msglist_read_new())
        printer_.line(charTosys(l.text), l.shownState, lineTextKey(l.text));
}

bool EngineSession::preOperationCheck()
{
    FrontEndPost p = front_end_post(
        0, [this] { drainLines(); }, {}, FrontEndPostKind::checksOnly);
    if (p.precheck != 0 || p.noAppImage) printer_.line(p.why, wusb.languageFlag);
    drainLines();
    return p.ready;
}

CommandOutcome EngineSession::run(uint32_t code, FrontEndPostKind kind)
{
    CommandOutcome out;
    prompts_.resetPinRetries();
    Get_time_start();
    // The pre-operation check leaves its own progress behind; the bar
    // starts again for the command (the value is a display value only).
    FrontEndPost p = front_end_post(
        code,
        [this] {
            drainLines();
            usb_progress_value.store(0);
        },
        {}, kind);
    if (!p.posted) {
        if (p.precheck != 0 || p.noAppImage) printer_.line(p.why, wusb.languageFlag);
        drainLines();
        out.noProgrammer = p.precheck == precheckNotConnected;
        out.code = p.preop != 0 ? p.preop : p.precheck;
        out.seconds = Get_time_end();
        return out;
    }
    return wait(code);
}

CommandOutcome EngineSession::runOfflineDownload(FrontEndLine& status)
{
    prompts_.resetPinRetries();
    // No window waits here: the link may take the length of a poll's exchange.
    constexpr unsigned linkWaitMs = 2000;
    OfflineStart s = offline_download_open_and_start(
        [this] {
            drainLines();
            usb_progress_value.store(0);
        },
        linkWaitMs);
    status = s.status;
    if (!s.posted()) {
        drainLines();
        CommandOutcome out;
        out.code = 1;
        out.seconds = Get_time_end();
        return out;
    }
    return wait(funcOfflineDownload);
}

CommandOutcome EngineSession::wait(uint32_t code)
{
    CommandOutcome out;
    out.posted = true;
    // A posted command waits in the mailbox while the programmer is away;
    // give up when it stays away longer than the time-out.
    const auto since = Clock::now();
    auto awaySince = Clock::time_point{};
    auto allowed =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt_.timeoutSeconds));
    for (;;) {
        bool idle = usb_send_idle();
        drainLines();
        uint32_t v = usb_progress_value.load();
        printer_.progress(v > 100 ? 99 : v);
        if (idle && msglist_all_shown()) break;
        if (cliStopRequested()) {
            // Long operations stop between blocks once the worker is asked to end.
            usb_send::usb_Colse();
            drainLines();
            out.interrupted = true;
            out.seconds = Get_time_end();
            printer_.endProgress();
            return out;
        }
        if (UsbConnectStatus.load() != 1 && usb_send::FuncEnable.load() == 0 &&
            usb_send_func.load() == code) {
            if (awaySince == Clock::time_point{}) awaySince = Clock::now();
            if (Clock::now() - awaySince > allowed) {
                out.noProgrammer = true;
                out.seconds = Get_time_end();
                printer_.endProgress();
                return out;
            }
        } else {
            awaySince = {};
        }
        pollPause(since);
    }
    out.seconds = Get_time_end();
    out.code = usb_send_func_ret.load();
    printer_.endProgress();
    return out;
}

// ---- serial numbers --------------------------------------------------------

bool applySerial(const SerialNumbering& numbering, uint32_t quantity, std::string& reason)
{
    switch (serialPlacement(uint32_t(wusb.chipSize), numbering.addr, numbering.size)) {
    case SerialPlacement::fits:
    case SerialPlacement::fitsConfirmed:
        break;
    case SerialPlacement::pastChipEnd:
        reason = "--serial: the number (address + size) lies beyond the chip";
        return false;
    case SerialPlacement::addressPastChip:
        reason = "--serial: the address lies beyond the chip";
        return false;
    case SerialPlacement::crossesBlock:
        reason = "--serial: the number crosses a 32 KiB boundary (programmed blocks are 32 KiB)";
        return false;
    }
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = numbering.size;
    wusb.serialNumStep = numbering.step;
    wusb.serialNumAddr = numbering.addr;
    wusb.serialNumByteOrder = numbering.byteOrder;
    wusb.serialNumQty = quantity;
    // The value bytes in address order; numbering.value is most significant first.
    for (size_t i = 0; i < numbering.size; ++i) {
        uint8_t b = numbering.byteOrder == 1 ? numbering.value[i] : numbering.value[numbering.size - 1 - i];
        UserBuff[numbering.addr + i] = b;
    }
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    // The number must be programmed even when the file ends before it.
    wusb.programEnd = serialCoveredProgramEnd(wusb, uint32_t(wusb.programEnd));
    userDataCheckSum();
    return true;
}
