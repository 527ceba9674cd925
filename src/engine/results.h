// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the engine's operations return: the mailbox result usb_send_func_ret,
// and the checks a front end runs before it posts. 0 is success; otherwise
// the step that failed, numbered per operation as below. The window and the
// command line print these numbers and exit by them, and the production logs
// hold them, so they never change. Steps of different operations share
// numbers; the operation's lines tell them apart. A front end itself only
// tells zero from non-zero.
//
// A compare that finds a difference returns where it is instead: the verify
// the address + 1 (differenceAt), the security-register phases chipSize + the
// index, the offline download's read-backs the address or index + 1.
#include <cstdint>

// ---- every operation ------------------------------------------------------------
// The connection check at the start (usb_check_connent).
constexpr uint32_t resultNotConnected = 1; // "Usb Connect Fail!"
constexpr uint32_t resultLinkBusy = 2;     // "Usb Connect Busy!": the status query failed
// The ID check (usb_Read_ID_Handler): unreadable, 0xFFFFFE, or another chip
// and not skipped.
constexpr uint32_t resultIdRejected = 2;
// The single operations and the automatic sequence.
constexpr uint32_t resultNotPrepared = 3; // the chip could not be prepared (ObjInit)
constexpr uint32_t resultFailed = 4;      // the operation's own work failed
constexpr uint32_t resultNotReleased = 5; // the chip could not be released after it (ObjUnInit)
// The automatic sequence's pin dialog was answered Cancel.
constexpr uint32_t resultPinsCancelled = 1;

// A difference at address (or index) at, as the compares report it.
constexpr uint32_t differenceAt(uint32_t at)
{
    return at + 1;
}

// ---- security registers ---------------------------------------------------------
// Write and read security registers (codes 6, 7) for a chip without them.
constexpr uint32_t resultNoSecRegArea = 20;
// The steps of the write (code 6) and of program's phase; code 7's read
// failure is resultFailed and its release resultNotReleased.
constexpr uint32_t secRegEraseFailed = 4;
constexpr uint32_t secRegWriteFailed = 5;
constexpr uint32_t secRegReadFailed = 6;
constexpr uint32_t secRegNotReleased = 7; // code 6's release
// Program's and verify's phase started on its own (single mode): the chip
// could not be prepared, or not released after it.
constexpr uint32_t secRegPhaseNotPrepared = 5;
// The chip read's phase: every step of it.
constexpr uint32_t readChipSecRegFailed = 6;

// ---- chip ID and pin reads (usb_check_id, usb_check_pins) --------------------------
constexpr uint32_t chipCheckNotPrepared = 1;
constexpr uint32_t chipCheckReadFailed = 2;
constexpr uint32_t chipCheckNotReleased = 3;

// ---- offline download (code 10) -------------------------------------------------------
constexpr uint32_t offlineUserEraseFailed = 3;
constexpr uint32_t offlineUserWriteFailed = 4; // also its read-back or the read-back's sum
// The settings record's and the security registers' block in the work area.
constexpr uint32_t offlineBlockEraseFailed = 5;
constexpr uint32_t offlineBlockWriteFailed = 6;
constexpr uint32_t offlineBlockReadFailed = 7;

// ---- the programmer's firmware and settings areas ---------------------------------------
// Application, main core and settings block writes: the area erase failed;
// otherwise a failing block gives the link's step number.
constexpr uint32_t firmwareEraseFailed = 3;
constexpr uint32_t firmwareImageRefused = 20;    // header, length, kind, name or CRC do not hold
constexpr uint32_t firmwareReadBackFailed = 21;  // a written block could not be read back
constexpr uint32_t firmwareReadBackDiffers = 22; // a written block reads back otherwise
// The window's Firmware Update: the application went in, the settings record did not.
constexpr uint32_t firmwareSettingsNotSent = 23;

// The main core check (comp_main_core_updta_download).
constexpr uint32_t coreUpdateNone = 0;
constexpr uint32_t coreUpdateNewer = 1;      // the file is newer
constexpr uint32_t coreUpdateImpossible = 2; // this programmer's firmware cannot be updated
constexpr uint32_t coreUpdateUnknown = 3;    // the versions reply did not come: nothing is known

// The pre-operation check (check_app_work_download).
constexpr uint32_t preopAppFailed = 2;      // the application write failed
constexpr uint32_t preopSettingsFailed = 3; // the settings block or record did not go in

// The command precheck of the front ends (front_end_precheck).
constexpr uint32_t precheckNotConnected = 1;
constexpr uint32_t precheckMailboxBusy = 2;
constexpr uint32_t precheckNoStatus = 3; // the status query failed, or the link was not free
