// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the offline download window, without any window: what it puts
// into the settings record when it opens, changes and closes, the start tests
// before the download is posted, and the texts of its status line.
#include "engine/front_end.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Opening: the five stand-alone items become the automatic sequence's
// switches and the two control flags follow wusb.offlineControlMode.
void offline_dialog_open();
// The control drop-down: 1 ISP/ATE control line, 0 pin-contact detection,
// with the two flags (never both 1).
void offline_set_control_mode(uint8_t mode);
// Closing: both flags 0; the erase and control modes go into the catalogue
// header, which is written back when the main window closes.
void offline_dialog_close();

// The list of stand-alone items in the language (UTF-8), each only when its
// switch is on. The Chinese list has no security register entry.
std::vector<std::string> offline_items(int languageFlag);

enum class OfflineStartStep : uint8_t {
    posted,
    cannotDownload, // the programmer takes no offline download
    notConnected,
    outOfRange, // the chip is larger than the programmer's user area
    busy,       // a command is in the mailbox
    appFail,    // pre-operation check: application write failed
    configFail, // pre-operation check: settings did not go in
};
struct OfflineStart {
    OfflineStartStep step = OfflineStartStep::posted;
    FrontEndLine status; // the dialog's status line
    bool posted() const { return step == OfflineStartStep::posted; }
};
// The start tests in their order, then the pre-operation check and the post
// of the offline download command. The elapsed-time clock starts before the
// busy test. beforePosting runs after the pre-operation check (it started
// the message list), before the worker restarts the list. The link is
// waited for at most linkWaitMs (the window's thread never waits longer
// than an exchange of the worker's poll); a link not had is a busy start.
OfflineStart offline_download_start(const std::function<void()>& beforePosting = {},
                                    unsigned linkWaitMs = 40);

// The offline download of a front end without the dialog (the command
// line): the settings the dialog puts into the record when it opens, then
// its start as above.
OfflineStart offline_download_open_and_start(const std::function<void()>& beforePosting, unsigned linkWaitMs);

// The outcome of the download (result 0 is OK), as both front ends say it.
FrontEndLine offline_result_line(uint32_t result);
// The final status line: "TIME: " and the seconds cut to 13 narrow
// characters, then the outcome.
std::string offline_result_text(double seconds, uint32_t result, int languageFlag);
// The progress the bar and line show: above 100 shows 99.
uint32_t offline_progress_shown(uint32_t value);
// "download file Now.." with the value, while the mailbox is busy.
std::string offline_progress_text(uint32_t shownValue, int languageFlag);
