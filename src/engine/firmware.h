// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping the programmer's firmware in step with the program: the
// chip-family application check, the pre-operation check the window runs
// before it posts any command, and the main core version check.
#include "engine/results.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class firmware_check;

// Checks an image in a companion buffer before it is sent: the header, the
// length of its kind ('A' application 64 KiB, 'C' main core 128 KiB), the
// CRC, and for an application the family name (expectedName, a record
// field of nameSize bytes; nullptr skips it).
firmware_check checkFirmwareBuffer(char kind, const uint8_t* image, const char* expectedName,
                                   size_t nameSize);

// 1 when the programmer holds another application than the current device
// needs; 0 when it holds the right one or cannot be asked. A longer name in
// the programmer that begins with the device's name counts as the same.
uint32_t comp_app_download();

// Pre-operation check (window thread, mailbox empty): writes the application
// when needed and sends the settings record. 0 ready, preopAppFailed or
// preopSettingsFailed (engine/results.h). Starts the message list with the
// outcome.
uint32_t check_app_work_download();

// Whether the programmer holds what the last passing pre-operation check
// sent it, and that is still the current chip's application and the
// current settings record (items, settings, numbering), over the connection
// now open. Mass production sends the record again whenever this is false.
bool settingsRecordCurrent();
// After a check passed; after a chip whose number the programmer counted on
// in step with the host's copy (the record the programmer holds is again
// the host's). forget... at engine reset.
void noteSettingsRecordSent();
void forgetSettingsRecordSent();

// Main core check: coreUpdateNone, coreUpdateNewer, coreUpdateImpossible or
// coreUpdateUnknown when the versions reply did not come or does not parse
// (engine/results.h); the worker's check then says so in a red line. Fills both version texts (three digits)
// when the programmer answered. Sets offLineDownLoad_isOn_Falg from the hardware kind.
uint32_t comp_main_core_updta_download(std::string& programmerVersion, std::string& fileVersion);

// The maker menu's reads of the programmer's firmware: blocks of 32 KiB of
// the core area from start, in one hold of the link. A block whose read
// fails is read again, up to coreReadAttempts times in all. True with every
// block in out.
constexpr int coreReadAttempts = 5;
bool read_core_blocks(uint32_t start, uint32_t blocks, std::vector<uint8_t>& out);

// The version digits of the main core image (digit values at 0x1FFF4..6).
uint32_t mainCoreFileVersion();

// The "Firmware Update" entry of the window: rewrites the application and
// sends the settings. Returns 0 on success, resultNotConnected (nothing is
// done and the list is left alone: the window prints its own line),
// firmwareSettingsNotSent when the application went in but the settings
// record did not, else the failing write's result.
uint32_t firmware_update_app();
