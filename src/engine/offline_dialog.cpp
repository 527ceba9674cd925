// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/offline_dialog.h"

#include "catalogue/records.h"
#include "common/feedback.h"
#include "common/le.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "engine/firmware.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

void setFlagsFromMode()
{
    wusb.offlineAteFlag = wusb.offlineControlMode == 1 ? 1 : 0;
    wusb.offlinePinsFlag = wusb.offlineControlMode == 1 ? 0 : 1;
}

OfflineStart refusal(OfflineStartStep step, const char* en, const char* zh)
{
    return {step, FrontEndLine{en, zh, 1}};
}

// The programmer's user area (capacityLow + capacityHigh of the versions
// reply); false when the query failed, and the test is skipped then.
bool userAreaCapacity(uint64_t& capacity)
{
    VersionsReply reply;
    if (!readProgrammerVersions(reply)) return false;
    capacity = reply.capacity;
    return true;
}

// Up to waitMs for an exchange of the worker's poll to end. Polled with
// try_lock: a timed lock is not seen by the thread sanitizer.
bool takeLinkBriefly(std::unique_lock<std::recursive_timed_mutex>& link, unsigned waitMs)
{
    for (unsigned i = 0; i < waitMs; ++i) {
        if (link.try_lock()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

void offline_dialog_open()
{
    wusb.offlineAteFlag = 0;
    wusb.offlineErase = wusb.autoErase;
    wusb.offlineBlank = wusb.autoBlank;
    wusb.offlineProgram = wusb.autoProgram;
    wusb.offlineVerify = wusb.autoVerify;
    wusb.offlineWriteCfg = wusb.autoWriteCfg;
    setFlagsFromMode();
}

void offline_set_control_mode(uint8_t mode)
{
    wusb.offlineControlMode = mode == 1 ? 1 : 0;
    setFlagsFromMode();
}

void offline_dialog_close()
{
    wusb.offlineAteFlag = 0;
    wusb.offlinePinsFlag = 0;
    fhead.eraseMode = wusb.eraseMode;
    fhead.offlineControlMode = wusb.offlineControlMode;
}

std::vector<std::string> offline_items(int languageFlag)
{
    const bool zh = languageFlag == 1;
    std::vector<std::string> out;
    auto add = [&](uint8_t on, const char* en, const char* cn) {
        if (on == 1) out.push_back(zh ? cn : en);
    };
    add(wusb.offlineErase, "Erase", "擦除");
    add(wusb.offlineBlank, "Blank", "查空");
    add(wusb.offlineProgram, "Program", "编程");
    add(wusb.offlineVerify, "Verify", "校验");
    add(wusb.offlineWriteCfg, "WritConfig", "写配置");
    if (!zh && wusb.secRegArea != 0) out.push_back("WritSecurityReg");
    return out;
}

OfflineStart offline_download_start(const std::function<void()>& beforePosting, unsigned linkWaitMs)
{
    if (offLineDownLoad_isOn_Falg.load() == 0)
        return refusal(OfflineStartStep::cannotDownload, "Device can't download!", "Device can't download!");
    if (UsbConnectStatus.load() == 0)
        return refusal(OfflineStartStep::notConnected, "usb Not connect!", "usb Not connect!");
    // The window never waits for the link: held from here to the post, or
    // the start is refused as busy. A busy mailbox means the worker has it,
    // and the capacity test is skipped as for a failed query.
    std::unique_lock<std::recursive_timed_mutex> link(usbLinkMutex(), std::defer_lock);
    const bool held = usb_send_idle() && takeLinkBriefly(link, linkWaitMs);
    uint64_t capacity = 0;
    if (held && userAreaCapacity(capacity) && wusb.chipSize > capacity)
        return refusal(OfflineStartStep::outOfRange, "Out of range!", "Out of range!");
    Get_time_start();
    if (!held || !usb_send_idle()) {
        spk(2);
        return refusal(OfflineStartStep::busy, "usb busy", "usb busy");
    }
    offline_set_control_mode(wusb.offlineControlMode);
    uint32_t check = check_app_work_download();
    if (beforePosting) beforePosting();
    if (check == preopAppFailed)
        return refusal(OfflineStartStep::appFail, "download APP = Fail !", "下载应用程序 = 失败！");
    if (check != 0)
        return refusal(OfflineStartStep::configFail, "download config = Fail !", "下载设备配置 = 失败！");
    if (!usb_send_post(funcOfflineDownload)) {
        spk(2);
        return refusal(OfflineStartStep::busy, "usb busy", "usb busy");
    }
    return {OfflineStartStep::posted, FrontEndLine{"download start...", "脱机下载 开始...", 0}};
}

OfflineStart offline_download_open_and_start(const std::function<void()>& beforePosting, unsigned linkWaitMs)
{
    offline_dialog_open();
    return offline_download_start(beforePosting, linkWaitMs);
}

std::string offline_result_text(double seconds, uint32_t result, int languageFlag)
{
    const bool zh = languageFlag == 1;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, seconds);
    // Both prefixes are six narrow bytes ("用时" is two GBK characters), so
    // seven characters of the number remain in either language.
    std::string number(buf, r.ptr);
    std::string text = (zh ? "用时: " : "TIME: ") + number.substr(0, 7);
    return text + (zh ? "秒    " : " Sec    ") + offline_result_line(result).text(uint8_t(languageFlag)) +
           " ";
}

FrontEndLine offline_result_line(uint32_t result)
{
    if (result == 0) return {"DownLoad file = OK!", "下载文件 = 成功!", 0};
    return {"DownLoad file = Fail!", "下载文件 = 失败!", 1};
}

uint32_t offline_progress_shown(uint32_t value)
{
    return value > 100 ? 99 : value;
}

std::string offline_progress_text(uint32_t shownValue, int languageFlag)
{
    return (languageFlag == 1 ? "正在下载用户文件.." : "download file Now..") + std::to_string(shownValue) +
           "% ";
}
