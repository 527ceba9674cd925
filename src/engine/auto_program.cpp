// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic sequence: pins, ID, erase, blank check, program, verify and
// configuration on one prepared chip, each step switched by the settings
// record. The steps run with autoProgramFlag 1 and write no framing of their
// own; the sequence writes one line per step outcome.
#include "buffer/serial_rules.h"
#include "common/wusb.h"
#include "engine/firmware.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/prompts.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"

namespace {

// Pin check, repeated while the user asks for a retest. 0 go on, or
// resultPinsCancelled.
uint32_t pinStep()
{
    for (;;) {
        usb_send::usb_check_pins(); // its result is not examined: the pin code decides
        uint8_t code = replyPinCode(pinsReplyCopy().data());
        if (code == pinCodeAllContact) return 0;
        uint8_t answer = enginePrompts()->pinFailure(code);
        if (answer == pinsAnswerReTest) continue;
        if (answer == pinsAnswerCancel) {
            func_msg_add(lines::PinsFail, 1);
            return resultPinsCancelled;
        }
        if (answer == pinsAnswerIgnore) func_msg_add(lines::PinsSkip, 1);
        return 0;
    }
}

// The sequence itself; usb_auto_obj_program adds the serial count.
uint32_t autoSequence()
{
    using us = usb_send;
    func_msg_start(lines::AutoStart, 0);
    set_progress(1);
    if (uint32_t r = us::usb_check_connent()) return r;

    enum { fromErase, fromBlank } entry = fromErase;
    bool prepared = false;
    if (isSerialEeprom(wusb.chipType)) {
        if (cusb.ObjInit() != 0) return resultNotPrepared;
        prepared = true;
        // I2C EEPROMs have no erase step; MicroWire chips start with it.
        entry = wusb.chipType == chipTypeI2cEeprom ? fromBlank : fromErase;
    }
    if (!prepared) {
        if (wusb.checkPinsEnable == 1) {
            if (uint32_t r = pinStep()) return r;
        }
        if (cusb.ObjInit() != 0) return resultNotPrepared;
        if (uint32_t r = us::usb_Read_ID_Handler()) return r;
    }

    if (entry == fromErase) {
        set_progress(15);
        if (wusb.autoErase == 1) {
            if (uint32_t r = us::usb_manual_obj_erase()) {
                func_msg_add(lines::EraseFail, 1);
                return r;
            }
            func_msg_add(lines::EraseOk, 0);
        }
    }
    set_progress(30);
    if (wusb.autoBlank == 1) {
        if (uint32_t r = us::usb_manual_obj_blank()) {
            func_msg_add(lines::BlankFail, 1);
            return r;
        }
        func_msg_add(lines::BlankOk, 0);
    }
    set_progress(40);
    if (wusb.autoProgram == 1) {
        if (uint32_t r = us::usb_manual_obj_program()) {
            func_msg_add(lines::ProgramFail, 1);
            return r;
        }
        func_msg_add(lines::ProgramOk, 0);
    }
    set_progress(70);
    if (wusb.autoVerify == 1) {
        if (uint32_t r = us::usb_manual_obj_verify()) {
            func_msg_add(lines::VerifyFail, 1);
            return r;
        }
        func_msg_add(lines::VerifyOk, 0);
    }
    set_progress(95);
    if (wusb.autoWriteCfg == 1) {
        if (uint32_t r = us::usb_manual_obj_write_config()) {
            func_msg_add(lines::WriteConfigFail, 1);
            return r;
        }
        if (uint32_t r = us::usb_manual_obj_verify_config()) {
            func_msg_add(lines::ConfigVerifyFail, 1);
            return r;
        }
        func_msg_add(lines::WriteConfigOk, 0);
    }
    us::autoProgramFlag.store(0);
    set_progress(100);
    return cusb.ObjUnInit() != 0 ? resultNotReleased : 0;
}

} // namespace

uint32_t usb_send::usb_auto_obj_program()
{
    serialNumberSent.store(0);
    const uint32_t r = autoSequence();
    // The programmer counts on from a chip it numbered, passed or failed, so
    // the host's copy follows: the next chip's verify then compares the
    // number that chip really gets, and the buffer checksum includes it.
    // The programmer's record counted on with it: what it holds is the
    // host's record again, and the next mass chip needs no new one.
    if (serialNumberSent.load() == 1) {
        const bool current = settingsRecordCurrent();
        serialAdvanceAfterChip();
        if (current) noteSettingsRecordSent();
    }
    return r;
}
