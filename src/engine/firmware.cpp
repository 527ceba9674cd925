// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware and settings areas of the programmer: the application, main core
// and settings block writes, the checks that decide when to write them, and
// the core update offered after a connection or a chip change.
#include "engine/firmware.h"

#include "catalogue/companion_files.h"
#include "catalogue/records.h"
#include "common/wusb.h"
#include "engine/firmware_image.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/prompts.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "session/session.h"

#include <cstring>

namespace {

constexpr uint32_t appAreaStart = 0x08010000;
constexpr uint32_t appAreaEnd = 0x08020000;
constexpr uint32_t appLen = 0x10000;
constexpr uint32_t coreUpdataStart = 0x08040000;
constexpr uint32_t coreUpdataEnd = 0x08060000;
constexpr uint32_t coreLen = 0x20000;
constexpr uint32_t settingsArea = 0x08008000;
constexpr uint32_t blockSize = 32768;

// Status and versions query; the versions reply decoded under the lock.
bool readVersionsReply(VersionsReply& reply)
{
    usbLinkLock hold;
    return cusb.ReadStatus() == 0 && readProgrammerVersions(reply);
}

bool isDigitValue(uint8_t d)
{
    return d <= 9;
}

VersionPrompt versionPrompt(const std::string& programmerText, const std::string& fileText, bool canUpdate)
{
    bool zh = wusb.languageFlag == 1;
    VersionPrompt p;
    p.title = zh ? "版本信息！" : "Version message!";
    p.text = zh ? "您的固件版本： " + programmerText + ", 新版本为： " + fileText
                : "Corrent version: " + programmerText + ", New version: " + fileText;
    if (canUpdate)
        p.prompt = zh ? "按OK更新 或者 按Cancel取消 ！" : "press 'OK' to updata or press 'Candel'";
    else
        p.prompt = zh ? "你的固件不能升级，请联系厂家！" : "Your firmware cannot be upgraded";
    return p;
}

// What the programmer was last given by a pre-operation check: the
// settings record, the family application it went with and the connection
// it went over. A programmer found anew (unplugged, restarted) holds none.
struct SentSettings {
    bool valid = false;
    uint32_t connection = 0;
    uint8_t record[sizeof(wusb_def)] = {};
    char appName[sizeof devi.appFileName] = {};
};
SentSettings& sentSettings()
{
    return Session::current().part<SentSettings>(SessionPart::settingsSentState);
}

} // namespace

// The firmware check's line when the programmer's versions did not come.
const LineText versionsLost{"ReadVersions = Fail! no check",
                            "ReadVersions = Fail! \xce\xb4\xbc\xec\xb2\xe9"}; // 未检查

bool settingsRecordCurrent()
{
    const SentSettings& s = sentSettings();
    return s.valid && s.connection == usbConnectionsMade.load() &&
           std::memcmp(s.record, &wusb, sizeof s.record) == 0 &&
           std::memcmp(s.appName, devi.appFileName, sizeof s.appName) == 0;
}

void noteSettingsRecordSent()
{
    SentSettings& s = sentSettings();
    s.valid = true;
    s.connection = usbConnectionsMade.load();
    std::memcpy(s.record, &wusb, sizeof s.record);
    std::memcpy(s.appName, devi.appFileName, sizeof s.appName);
}

void forgetSettingsRecordSent()
{
    sentSettings() = SentSettings{};
}

bool read_core_blocks(uint32_t start, uint32_t blocks, std::vector<uint8_t>& out)
{
    usbLinkLock hold;
    out.assign(size_t(blocks) * blockSize, 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t from = start + b * blockSize;
        bool read = false;
        for (int attempt = 0; attempt < coreReadAttempts && !read; ++attempt)
            read = cusb.CoreRead(from, from + blockSize, blocks * blockSize) == 0;
        if (!read) return false;
        std::memcpy(out.data() + size_t(b) * blockSize, inBuff32k, blockSize);
    }
    return true;
}

uint32_t mainCoreFileVersion()
{
    return 100u * mainCore_buff[0x1FFF6] + 10u * mainCore_buff[0x1FFF5] + mainCore_buff[0x1FFF4];
}

uint32_t comp_app_download()
{
    if (UsbConnectStatus.load() != 1) return 0;
    VersionsReply reply;
    if (!readVersionsReply(reply)) return 0;
    size_t n = strnlen(devi.appFileName, sizeof devi.appFileName);
    // Compare as text, so a shorter name in the programmer differs at its
    // terminator.
    char held[rplAppNameLen + 1] = {};
    reply.appName.copy(held, rplAppNameLen);
    return std::memcmp(devi.appFileName, held, n) == 0 ? 0 : 1;
}

// The line under a failed application or core write that tells why, when
// the write itself did not fail on the link.
static void addFirmwareFailReason(uint32_t r)
{
    if (r == firmwareImageRefused)
        func_msg_add(lines::FirmwareImageBad, 0);
    else if (r == firmwareReadBackFailed || r == firmwareReadBackDiffers)
        func_msg_add(lines::FirmwareReadBackBad, 0);
}

// The settings record carries the chip's type, size and voltage: an
// operation must not run on whatever the programmer held before, so a
// record that did not arrive stops the check like a failed settings write.
static uint32_t settingsNotSent()
{
    func_msg_start(lines::DownloadConfigFail, 0);
    return preopSettingsFailed;
}

uint32_t check_app_work_download()
{
    // Nothing counts as sent until this check has passed again.
    forgetSettingsRecordSent();
    if (comp_app_download() == 0) {
        if (cusb.OptionDownLoad() != 0) return settingsNotSent();
        func_msg_start(lines::DeviceConfigOk, 0);
        noteSettingsRecordSent();
        return 0;
    }
    if (projectFlag.load() == 1) {
        if (cusb.OptionDownLoad() != 0) return settingsNotSent();
        func_msg_start(lines::DownloadConfigOk, 0);
        noteSettingsRecordSent();
        return 0;
    }
    set_progress(50);
    if (uint32_t r = usb_send::usb_write_app()) {
        func_msg_start(lines::DownloadAppFail, 0);
        addFirmwareFailReason(r);
        return preopAppFailed;
    }
    set_progress(100);
    if (usb_send::usb_write_app_option(settingsArea) != 0) {
        func_msg_start(lines::DownloadConfigFail, 0);
        return preopSettingsFailed;
    }
    if (cusb.OptionDownLoad() != 0) return settingsNotSent();
    func_msg_start(lines::DownloadAppOk, 0);
    func_msg_add(lines::DownloadConfigOk, 0);
    noteSettingsRecordSent();
    return 0;
}

uint32_t comp_main_core_updta_download(std::string& programmerVersion, std::string& fileVersion)
{
    programmerVersion.clear();
    fileVersion.clear();
    if (UsbConnectStatus.load() != 1) return coreUpdateNone;
    VersionsReply reply;
    // A check that could not ask is not a check that found nothing.
    if (!readVersionsReply(reply)) return coreUpdateUnknown;
    programmerVersion = reply.versionDigits;
    uint8_t d2 = mainCore_buff[0x1FFF6], d1 = mainCore_buff[0x1FFF5], d0 = mainCore_buff[0x1FFF4];
    fileVersion = std::string{char('0' + d2), char('0' + d1), char('0' + d0)};
    uint32_t V = reply.version;
    offLineDownLoad_isOn_Falg.store(1);
    if (reply.hwKind == hwKindNoOffline) {
        offLineDownLoad_isOn_Falg.store(0);
        return coreUpdateNone;
    }
    if (reply.hwKind != hwKindUpdatable) return coreUpdateImpossible;
    // A core file without version digits (not a main core image) is never
    // offered as an update.
    if (!isDigitValue(d2) || !isDigitValue(d1) || !isDigitValue(d0)) return coreUpdateNone;
    // Nor is an image whose header or CRC does not hold: the boot loader
    // would refuse it and go on running the old core.
    if (checkFirmwareBuffer(firmwareKindCore, mainCore_buff, nullptr, 0) != firmware_check::ok)
        return coreUpdateNone;
    uint32_t F = mainCoreFileVersion();
    return F > V ? coreUpdateNewer : coreUpdateNone;
}

void usb_send::usb_check_core_update(bool afterChipChange)
{
    std::string programmerText, fileText;
    uint32_t r = comp_main_core_updta_download(programmerText, fileText);
    if (r == coreUpdateUnknown) {
        func_msg_start(versionsLost, 1);
        return;
    }
    if (r == coreUpdateImpossible) {
        enginePrompts()->coreNotUpgradable(versionPrompt(programmerText, fileText, false));
        return;
    }
    if (r != coreUpdateNewer) return;
    if (!enginePrompts()->confirmCoreUpdate(versionPrompt(programmerText, fileText, true))) return;

    downlod_off_time.store(1);
    func_msg_start(lines::UpdataCoreFile, 0);
    cusb.OptionDownLoad();
    if (uint32_t r = usb_write_core_updata()) {
        addFirmwareFailReason(r);
        UsbConnectStatus.store(0);
        newUsb.store(0);
        cusb.Close();
        func_msg_add(lines::CoreUpdataFail, 1);
        busbTimerTemp.store(TimerMsCount.load() + 3000);
        return;
    }
    // The new core is in its area and read back; the application and the
    // settings go with it, and only a restart that was taken says OK.
    const bool rest =
        usb_write_app() == 0 && usb_write_app_option(settingsArea) == 0 && cusb.SystemResetToBoot() == 0;
    if (!rest) {
        func_msg_add(lines::CoreUpdataFail, 1);
        busbTimerTemp.store(TimerMsCount.load() + 3000);
        return;
    }
    func_msg_add(afterChipChange ? lines::CoreUpdataOkChange : lines::CoreUpdataOkFresh, 1);
    busbTimerTemp.store(TimerMsCount.load() + 3000);
}

uint32_t firmware_update_app()
{
    if (UsbConnectStatus.load() == 0) return resultNotConnected;
    if (uint32_t r = usb_send::usb_write_app()) {
        func_msg_start(lines::DownloadAppFail, 0);
        addFirmwareFailReason(r);
        return r;
    }
    // The application is in; only the settings line tells whether they followed.
    const bool sent = cusb.OptionDownLoad() == 0;
    func_msg_start(lines::DownloadAppOk, 0);
    func_msg_add(sent ? lines::DownloadConfigOk : lines::DownloadConfigFail, 0);
    return sent ? 0 : firmwareSettingsNotSent;
}

// ---- programmer areas ----------------------------------------------------------------

firmware_check checkFirmwareBuffer(char kind, const uint8_t* image, const char* expectedName, size_t nameSize)
{
    const size_t length = kind == firmwareKindCore ? mainCoreImageSize : appImageSize;
    firmware_header h;
    firmware_check c = verify_firmware_image(image, length, &h);
    if (c != firmware_check::ok) return c;
    if (h.kind != kind) return firmware_check::badKind;
    // An application image must be the family the device record names: a
    // file renamed to another family would otherwise go in under that name.
    if (expectedName && h.trimmedName() != std::string(expectedName, strnlen(expectedName, nameSize)))
        return firmware_check::badName;
    return firmware_check::ok;
}

namespace {
// Erases a firmware area, writes the image into it block by block, then
// reads every block back: the area writes carry no final reply, so only the
// read-back shows a block the programmer dropped. 0 or the failing step.
uint32_t writeFirmwareArea(const uint8_t* image, uint32_t areaStart, uint32_t eraseEnd, uint32_t length)
{
    if (uint32_t r = usb_send::usb_check_connent()) return r;
    if (cusb.CoreErase(areaStart, eraseEnd) != 0) return firmwareEraseFailed;
    for (uint32_t offset = 0; offset < length; offset += blockSize) {
        usbLinkLock hold;
        std::memcpy(outBuff32k, image + offset, blockSize);
        if (uint32_t r = cusb.CoreWrit(areaStart + offset, areaStart + offset + blockSize, length)) return r;
    }
    uint32_t bad = 0;
    for (uint32_t offset = 0; offset < length && !bad; offset += blockSize) {
        usbLinkLock hold;
        if (cusb.CoreRead(areaStart + offset, areaStart + offset + blockSize, length) != 0)
            bad = firmwareReadBackFailed;
        else if (std::memcmp(inBuff32k, image + offset, blockSize) != 0)
            bad = firmwareReadBackDiffers;
    }
    // A half-written area must not pass for the image it was meant to hold
    // (its first block names the application): leave it erased, so the next
    // check writes it again.
    if (bad) cusb.CoreErase(areaStart, eraseEnd);
    return bad;
}
} // namespace

uint32_t usb_send::usb_write_app()
{
    if (checkFirmwareBuffer(firmwareKindApp, app_buff, devi.appFileName, sizeof devi.appFileName) !=
        firmware_check::ok)
        return firmwareImageRefused;
    return writeFirmwareArea(app_buff, appAreaStart, appAreaEnd, appLen);
}

uint32_t usb_send::usb_Read_app()
{
    if (uint32_t r = usb_check_connent()) return r;
    set_progress(1);
    for (uint32_t offset = 0; offset < appLen; offset += blockSize) {
        {
            usbLinkLock hold;
            if (uint32_t r = cusb.CoreRead(appAreaStart + offset, appAreaStart + blockSize + offset, appLen))
                return r;
            std::memcpy(app_buff + offset, inBuff32k, blockSize);
        }
        set_progress(offset / 655);
    }
    set_progress(90);
    return 0;
}

uint32_t usb_send::usb_write_core_updata()
{
    if (checkFirmwareBuffer(firmwareKindCore, mainCore_buff, nullptr, 0) != firmware_check::ok)
        return firmwareImageRefused;
    return writeFirmwareArea(mainCore_buff, coreUpdataStart, coreUpdataEnd, coreLen);
}

uint32_t usb_send::usb_write_app_option(uint32_t areaAddr)
{
    if (uint32_t r = usb_check_connent()) return r;
    set_progress(1);
    if (cusb.WorkErase(areaAddr, areaAddr + 0x800) != 0) return firmwareEraseFailed;
    set_progress(25);
    {
        usbLinkLock hold;
        std::memcpy(outBuff32k, &wusb, sizeof wusb);
        if (uint32_t r = cusb.WorkWrit(areaAddr, areaAddr + 0x800, 0x800)) return r;
    }
    set_progress(98);
    return 0;
}

uint32_t usb_send::usb_Read_app_option(uint32_t areaAddr)
{
    if (uint32_t r = usb_check_connent()) return r;
    set_progress(1);
    {
        usbLinkLock hold;
        if (uint32_t r = cusb.WorkRead(areaAddr, areaAddr + 0x800, 0x800)) return r;
        std::memcpy(option1_buff, inBuff32k, 2048);
    }
    set_progress(99);
    return 0;
}
