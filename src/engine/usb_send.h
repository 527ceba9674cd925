// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The operation engine: one worker thread that watches the programmer's
// connection once a second on the TimerMsCount clock and, while connected,
// runs the command code the window has put into the one-slot mailbox.
//
// Hand-over: the window stores a code into usb_send_func only when it reads 0
// (usb_send_post does exactly that). The worker stores usb_send_func_bank and
// usb_send_func_ret first and then empties the mailbox with a release store;
// a reader that sees 0 with an acquire load reads the finished result.
#include "session/session.h"

#include <array>
#include <atomic>
#include <cstdint>

// ---- mailbox, results, progress, connection --------------------------------
// 0 empty, 1-20 a posted command.
#define usb_send_func SESSION_VALUE(usb_send_func_)
// Code taken last; stays after the mailbox empties.
#define usb_send_func_bank SESSION_VALUE(usb_send_func_bank_)
// Result of that command, 0 = success (engine/results.h)
#define usb_send_func_ret SESSION_VALUE(usb_send_func_ret_)
// 0-100, display value (both threads write it)
#define usb_progress_value SESSION_VALUE(usb_progress_value_)
// 1 connected and its last poll passed.
#define UsbConnectStatus SESSION_VALUE(UsbConnectStatus_)
// Connections the worker has made: one more each time it finds the
// programmer anew (at start, after an unplug, after a restart), counted
// before the core version check of that connection runs.
#define usbConnectionsMade SESSION_VALUE(usbConnectionsMade_)
// Millisecond clock the worker paces its polls by; the window adds 10 every
// 10 ms tick, front ends without a window use MsClock (engine/ms_clock.h).
#define TimerMsCount SESSION_VALUE(TimerMsCount_)
// Set by the window after a chip change.
#define Usb_devChangeDownLoadFalg SESSION_VALUE(Usb_devChangeDownLoadFalg_)
// A firmware update ran: no elapsed-time line.
#define downlod_off_time SESSION_VALUE(downlod_off_time_)
// The programmer takes offline downloads.
#define offLineDownLoad_isOn_Falg SESSION_VALUE(offLineDownLoad_isOn_Falg_)
// The window's project mode: application is not rewritten.
#define projectFlag SESSION_VALUE(projectFlag_)

// Mailbox codes.
enum : uint32_t {
    funcWriteApp = 1,
    funcReadApp = 2,
    funcWriteAppOption = 3,
    funcReadAppOption = 4,
    funcWriteCoreUpdata = 5,
    funcWriteSecReg = 6,
    funcReadSecReg = 7,
    funcResetToBoot = 8,
    funcResetToApp = 9,
    funcOfflineDownload = 10,
    funcAutoProgram = 11,
    funcErase = 12,
    funcBlank = 13,
    funcProgram = 14,
    funcVerify = 15,
    funcReadChip = 16,
    funcWriteConfig = 17,
    funcReadConfig = 18,
    funcReadId = 19,
    funcReadPins = 20,
};

// Posts a code if the mailbox is empty and wakes the worker. False when a
// command is still in the mailbox (nothing is changed then).
bool usb_send_post(uint32_t code);
// True once the mailbox is empty again (acquire: the result is then readable).
inline bool usb_send_idle()
{
    return usb_send_func.load(std::memory_order_acquire) == 0;
}

// A copy of the reply that carried the chip ID (code 19) and the pin code
// (code 20, and each pin read of the automatic sequence). The last reply in
// the link buffer is that of the chip release, which need not repeat them.
#define lastIdReply SESSION_ARRAY(uint8_t, [64], lastIdReply_)
#define lastPinsReply SESSION_ARRAY(uint8_t, [64], lastPinsReply_)
// The pin copy is written through keepPinsReply (nullptr clears it), and a
// thread other than the worker reads it through pinsReplyCopy: the pin
// dialog may open while the worker is still in its pin check, and then sees
// the copy before or after, never half of each.
void keepPinsReply(const uint8_t* reply);
std::array<uint8_t, 64> pinsReplyCopy();

class usb_send {
  public:
    // ---- lifetime (window thread) ----
    // Starts the worker; autoProgramFlag = 0. A second call does nothing.
    static void usb_load();
    // Asks the worker to end the running command at its next step and then
    // to stop; does not wait. The command ends through its failure path
    // (chip released); a long erase or blank check is awaited first. The
    // mailbox empties when it has ended; usb_Colse then finishes the job.
    static void usb_stop();
    // Stops the worker, waits for it, closes the link.
    static void usb_Colse();
    static bool running();

    // ---- worker steps (public for front ends and tests) ----
    static void UsbConnentThreads();      // the connection poll
    static void usb_send_read_function(); // one mailbox pass
    static uint32_t usb_check_connent();  // 0, 1 not connected, 2 busy

    // ---- chip operations ----
    static uint32_t usb_manual_obj_erase();
    static uint32_t usb_manual_obj_blank();
    static uint32_t usb_manual_obj_program();
    static uint32_t usb_manual_obj_verify();
    static uint32_t usb_manual_obj_read_data();
    static uint32_t usb_manual_obj_write_config();
    static uint32_t usb_manual_obj_read_config();
    static uint32_t usb_manual_obj_verify_config();
    static uint32_t usb_ObjWriteOtpSecReg();
    static uint32_t usb_ObjReadOtpSecReg();
    static uint32_t usb_check_id(uint32_t& idValue);
    static uint32_t usb_check_pins();
    static uint32_t usb_Read_ID_Handler();
    static uint32_t usb_auto_obj_program();

    // ---- programmer areas, offline download, firmware ----
    static uint32_t usb_download_user_data();
    // The application (64 KiB) and main core update (128 KiB) writes: the
    // image is checked first (firmwareImageRefused), every block is read back
    // after the writes (firmwareReadBackFailed / ...Differs, the area is then
    // left erased). 0 or the failing step.
    static uint32_t usb_write_app();
    static uint32_t usb_Read_app();
    static uint32_t usb_write_core_updata();
    static uint32_t usb_write_app_option(uint32_t areaAddr);
    static uint32_t usb_Read_app_option(uint32_t areaAddr);
    // The firmware check after a connection or a chip change, with the update
    // when the user agrees. afterChipChange picks the wording of the final line.
    static void usb_check_core_update(bool afterChipChange);

    // ---- wait tables (milliseconds, by wusb.chipSize) ----
    static uint32_t get_type_chip_erase_time();
    static uint32_t get_type_chip_blank_time();
    static uint32_t get_AT24_chip_Program_time();

    // ---- state (per session, bound by name below) ----
    // busbTimerTemp: next poll not before this time.
    // autoProgramFlag.
    // newUsb: 1 a programmer is known and watched.
    // FuncEnable: 1 while a mailbox command runs.
    // serialNumberSent: 1 once the program step has sent the block holding
    // the serial number with numbering on: the programmer numbered this chip
    // and counts on when it releases it.
    // readPasses: how many times a chip read (code 16) reads the main array:
    // every pass after the first is compared with the first, and a chip that
    // answers two passes differently fails the read (a flipped bit on the
    // chip's bus leaves no other trace). 1 = one pass; set it before posting
    // the read.
    static Session& sessionState() { return *torva32_session; }
};
#define busbTimerTemp sessionState().busbTimerTemp_
#define autoProgramFlag sessionState().autoProgramFlag_
#define newUsb sessionState().newUsb_
#define FuncEnable sessionState().FuncEnable_
#define serialNumberSent sessionState().serialNumberSent_
#define readPasses sessionState().readPasses_

// 4096-byte buffer the application option record is read into.
#define option1_buff SESSION_ARRAY(uint8_t, [4096], option1_buff_)

// Stops a running worker and puts every engine value back to program start:
// mailbox, results, progress, connection state, flags, clock, message list,
// prompts answerer.
void engine_reset();
