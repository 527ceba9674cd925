// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/front_end.h"

#include "buffer/buffer_sums.h"
#include "buffer/sec_reg_origin.h"
#include "buffer/user_buff.h"
#include "catalogue/companion_files.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "catalogue/user_app_dir.h"
#include "common/wusb.h"
#include "config/config_file.h"
#include "engine/firmware.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "link/transport.h"
#include "nand/vendor_tables.h"

#include <cstring>

namespace {

// Loads the catalogue and the programmer files, settles the job settings of the current chip, and
// lets a command into the mailbox only after a chain of checks. Loads work through the globals
// devi, fhead and wusb and hand back a record with the failed step and bilingual lines. A chip
// change repeats the later part of the start-up load, and a kept chip just its end. One session
// flag ties loading to posting: the load functions set it from LoadAppFile and front_end_post
// refuses while it is up, so the load has to come before the post it guards.
FrontEndLine red(const char* en, const char* zh, const char* key = "")
{
    return {en, zh, 1, key};
}

const FrontEndLine deviceFileError = red("device file load error,Please download and install again !",
                                         "器件文件加载出错！ 请重新下载软件安装", "device_file_error");
const FrontEndLine appFileError = red("app file load error,Please download and install again !",
                                      "应用文件加载出错！ 请重新下载软件安装", "app_file_error");
const FrontEndLine mainCoreError = red("Main Core file load error,Please download and install again !",
                                       "主核芯文件加载出错！ 请重新下载软件安装", "main_core_error");
const FrontEndLine configFileError = red("Config file load error,Please download and install again !",
                                         "配置文件加载出错！ 请重新下载软件安装", "config_file_error");

// The last start-up or chip change of the session found no application
// image for the chip: the image buffer holds the chip before's, or nothing.
bool& appImageMissingFlag()
{
    // The flag lives in the current session, not in a static here. The reference lets the
    // functions below assign through the call.
    return Session::current().part<bool>(SessionPart::frontEndState);
}

FrontEndLine reasonLine(const Bilingual& r)
{
    // State 1 with an empty key: a reason follows a keyed line that already names the failure.
    return {r, 1};
}
FrontEndLine appFileReason()
{
    // The name is a fixed-size field of devi, so its full size is passed along. Call this while
    // devi still describes the chip whose load failed.
    return reasonLine(companionLoadReason("Core", devi.appFileName, sizeof devi.appFileName));
}
FrontEndLine configFileReason()
{
    return reasonLine(companionLoadReason("Config", devi.configFileName, sizeof devi.configFileName));
}

// Register description and default values; false when the chip has
// registers and its description cannot be loaded.
bool loadRegisters()
{
    // Without registers nothing is loaded and wusb.configReg1 to configReg3 keep their old values.
    // The same holds when LoadConfigFile fails, because the defaults are copied only after it has
    // succeeded.
    if (devi.configRegCount == 0) return true;
    if (LoadConfigFile() == 0) return false;
    wusb.configReg1 = devi.configDefault1;
    wusb.configReg2 = devi.configDefault2;
    wusb.configReg3 = devi.configDefault3;
    return true;
}

// The register-count check, the bit names and the buffer sums: the end of
// every selection, whatever it changed.
void refreshRegistersAndSums(FrontEndLoad& out)
{
    // A count mismatch is only a warning: it adds a line of state 2 but leaves out.failed alone,
    // so ok() can still be true.
    config_count_warning w = verify_current_config_byte_long();
    if (w.show) out.lines.push_back({w.english, w.chinese, 2, "config_count_warning"});
    Set_Config_Load();
    // Callers that refill the buffer do so before coming here, so the sum describes the bytes that
    // are in it now.
    out.bufferSum = userDataCheckSum();
}

// Derivation and everything that follows it on every chip change.
void deriveSettings(FrontEndLoad& out, bool startUp)
{
    // Has to come first: front_end_default_items below reads wusb.chipType and wusb.configRegCount
    // through front_end_setting_areas.
    fhead_devive_manuf_to_wusb();
    MXIC_Nand_To_Workdata();
    usb_send::FuncEnable.store(0);
    front_end_default_items(startUp);
    fillBufferForChip();
    refreshRegistersAndSums(out);
}

} // namespace

std::vector<FrontEndLine> front_end_app_dir_lines(const AppDirChoice& choice)
{
    // The tests are independent, so one choice can give several lines, always in this order, or
    // none at all. The set-up error and the moved files are warnings (state 2), the others plain
    // information (state 0).
    std::vector<FrontEndLine> out;
    if (!choice.error.empty())
        out.push_back({"Application folder not set up: " + choice.error, "应用目录未能建立: " + choice.error,
                       2, "app_dir_error"});
    if (choice.seeded)
        out.push_back({"First start: data copied from " + choice.seededFrom,
                       "首次启动: 数据复制自 " + choice.seededFrom, 0, "app_dir_seeded"});
    if (!choice.movedAside.empty())
        out.push_back({"Files copied by an earlier version were moved to " + choice.movedAside +
                           "; the installed ones are used",
                       "旧版本复制的文件已移至 " + choice.movedAside + "，现使用已安装的文件", 2,
                       "app_dir_moved_aside"});
    // The merged flag alone decides, so this line appears even with 0 new and 0 changed chips. The
    // settings line below needs at least one count above 0.
    if (choice.merged) {
        const std::string added = std::to_string(choice.merge.added);
        const std::string updated = std::to_string(choice.merge.updated);
        out.push_back({"Chip list updated from the installed one: " + added + " new, " + updated +
                           " changed chips; your own chips and settings are kept",
                       "器件列表已按安装版本更新: 新增 " + added + " 个, 更新 " + updated +
                           " 个器件; 您自己的器件和设置已保留",
                       0, "catalogue_merged"});
    }
    if (choice.settings.added || choice.settings.updated) {
        const std::string added = std::to_string(choice.settings.added);
        const std::string updated = std::to_string(choice.settings.updated);
        out.push_back({"Settings updated from the installed torva32.ini: " + added + " new, " + updated +
                           " changed; your own settings are kept",
                       "设置已按安装的 torva32.ini 更新: 新增 " + added + " 项, 更新 " + updated +
                           " 项; 您自己的设置已保留",
                       0, "settings_merged"});
    }
    if (choice.userDataDir)
        out.push_back({"Application folder: " + choice.path, "应用目录: " + choice.path, 0, "app_dir"});
    return out;
}

void front_end_reset()
{
    appImageMissingFlag() = false;
}

FrontEndLoad front_end_load_catalogue()
{
    FrontEndLoad out;
    // Wipes what an earlier load left in the header, so the language test below cannot see a stale
    // flag.
    std::memset(&fhead, 0, sizeof fhead);
    if (LoadDeviceFile() == 0) {
        out.failed = FrontEndLoadStep::deviceFile;
        out.lines.push_back(deviceFileError);
        // The general line always goes in; the detailed one follows only when the loader recorded
        // a reason. A failure therefore gives one or two lines.
        const CatalogueMessage& why = deviceFileLoadStatus();
        if (!why.ok()) out.lines.push_back({why.english, why.chinese, 1, "device_file_reason"});
        return out;
    }
    // Any stored value other than 1 becomes 0. A failed load returns before this and leaves
    // wusb.languageFlag as it was.
    wusb.languageFlag = fhead.languageFlag == 1 ? 1 : 0;
    return out;
}

FrontEndLoad front_end_load()
{
    // Lowered before the catalogue step, which may return early. Otherwise the result of an
    // earlier load would outlive a start-up that never reached the application file.
    appImageMissingFlag() = false;
    FrontEndLoad out = front_end_load_catalogue();
    if (!out.ok()) return out;
    appImageMissingFlag() = LoadAppFile() == 0;
    if (appImageMissingFlag()) {
        out.failed = FrontEndLoadStep::appFile;
        out.lines.push_back(appFileError);
        out.lines.push_back(appFileReason());
        return out;
    }
    if (LoadMainCoreFile() == 0) {
        out.failed = FrontEndLoadStep::mainCore;
        out.lines.push_back(mainCoreError);
        static const char mainCoreName[] = "Main.core";
        // sizeof counts the terminator, so 10 is passed for these 9 characters.
        out.lines.push_back(reasonLine(companionLoadReason("Core", mainCoreName, sizeof mainCoreName)));
        return out;
    }
    if (!loadRegisters()) {
        out.failed = FrontEndLoadStep::configFile;
        out.lines.push_back(configFileError);
        out.lines.push_back(configFileReason());
        return out;
    }
    deriveSettings(out, true);
    // Restarted only after a complete load; the early returns leave the count as it stands.
    TimerMsCount.store(0);
    return out;
}

FrontEndLoad front_end_chip_change()
{
    FrontEndLoad out;
    // Assigned on every change, so a chip whose image loads lifts the refusal that an earlier chip
    // caused.
    appImageMissingFlag() = LoadAppFile() == 0;
    if (appImageMissingFlag()) {
        // The change goes on; posting is refused until a chip with its
        // image is current.
        out.failed = FrontEndLoadStep::appFile;
        out.lines.push_back(appFileError);
        out.lines.push_back(appFileReason());
    }
    if (!loadRegisters()) {
        // The settings, the items and the buffer stay those of the chip
        // before; only the closing checks run.
        out.failed = FrontEndLoadStep::configFile;
        // If the application image was missing too, failed now names this step instead of that
        // one, while lines holds both pairs, the application's first.
        out.lines.push_back(configFileError);
        out.lines.push_back(configFileReason());
        Usb_devChangeDownLoadFalg.store(1);
        refreshRegistersAndSums(out);
        return out;
    }
    // Also reached with a missing application image: the settings are then those of the new chip
    // while out.failed still says appFile.
    deriveSettings(out, false);
    Usb_devChangeDownLoadFalg.store(1);
    return out;
}

FrontEndLoad front_end_chip_kept()
{
    // Neither file loader nor deriveSettings runs, so the operation items, the clock and the
    // register values stay. The SPI width does not: front_end_setting_areas puts it back to
    // standard. No step can fail here, so ok() stays true.
    FrontEndLoad out;
    Usb_devChangeDownLoadFalg.store(1);
    front_end_setting_areas(wusb);
    fillBufferForChip();
    refreshRegistersAndSums(out);
    return out;
}

bool front_end_programmer_inaccessible()
{
    // The stored connection error counts only while there is no connection; an old access error
    // means nothing once the status is 1.
    return UsbConnectStatus.load() != 1 && cusb.ConnectError() == usbErrAccess;
}

FrontEndLine front_end_access_line()
{
    return red("The programmer is present but this user may not open it: install the udev rule "
               "usb_driver/60-torva32.rules (see the README), then plug the programmer in again",
               "编程器已接入, 但当前用户无权打开: 请安装 udev 规则 usb_driver/60-torva32.rules (见 README), "
               "然后重新插入编程器",
               "no_access");
}

FrontEndLine front_end_access_status()
{
    // Shares its key with the long line, so output by key shows one state for both.
    return red("no access to the device!", "无权访问设备!", "no_access");
}

namespace {

// The precheck's steps; askStatus false leaves out the status query (and
// the link) for a caller that has just asked it.
uint32_t precheckSteps(FrontEndLine* why, const std::function<bool()>& takeLink, bool askStatus)
{
    FrontEndLine line;
    uint32_t r = 0;
    // The first failing test wins. The tests of the two atomics come before the status query,
    // which needs the link and talks to the programmer, so nothing is sent while a command is in
    // the mailbox. A takeLink that returns false skips ReadStatus, and askStatus false skips both.
    if (UsbConnectStatus.load() != 1) {
        line = red("usb not Connent !", "usb 未连接!", "not_connected");
        r = precheckNotConnected;
    } else if (usb_send_func.load(std::memory_order_acquire) != 0) {
        line = front_end_busy_line();
        r = precheckMailboxBusy;
    } else if (askStatus && ((takeLink && !takeLink()) || cusb.ReadStatus() != 0)) {
        line = red("usb busy.. !", "usb 忙碌 !", "status_failed");
        r = precheckNoStatus;
    }
    // Written on success as well: the caller then gets an empty line of state 0 instead of a
    // reason left from an earlier call.
    if (why) *why = line;
    return r;
}

} // namespace

uint32_t front_end_precheck(FrontEndLine* why, const std::function<bool()>& takeLink)
{
    return precheckSteps(why, takeLink, true);
}

FrontEndLine front_end_busy_line()
{
    return red("usb busy Sending!", "usb 发送中忙碌!", "mailbox_busy");
}

bool front_end_sec_reg_warning(uint32_t code, FrontEndLine& line)
{
    // The automatic run writes the area only with its program item ticked: with secRegArea 1 and
    // autoProgram 0 it gives false here, while a plain funcProgram gives true.
    const bool areaWritten =
        wusb.secRegArea == 1 && (code == funcProgram || (code == funcAutoProgram && wusb.autoProgram == 1));
    // On false the caller's line is left untouched.
    if (!(code == funcWriteSecReg || areaWritten) || !secRegHoldsForeignBytes()) return false;
    InfoLine l = secRegForeignLine();
    line = {l.english, l.chinese, 2, "sec_reg_not_from_file"};
    return true;
}

FrontEndPost front_end_post(uint32_t code, const std::function<void()>& beforePosting,
                            const std::function<bool()>& takeLink, FrontEndPostKind kind)
{
    FrontEndPost out;
    if (appImageMissingFlag()) {
        out.noAppImage = true;
        // precheck stays 0 on this path because it never ran, so a caller must look at preop or
        // noAppImage to see the refusal.
        out.preop = preopAppFailed;
        out.why = appFileError;
        return out;
    }
    const bool mass = kind == FrontEndPostKind::massProduction;
    // Mass production passes askStatus false, so takeLink is not called here. In that mode it runs
    // only further down, when the settings have to be sent.
    out.precheck = precheckSteps(&out.why, takeLink, !mass);
    if (out.precheck != 0) return out;
    if (!mass) {
        out.preop = check_app_work_download();
    } else if (!settingsRecordCurrent()) {
        // The first chip, or the chip, the items or the settings changed
        // since the programmer was last given them, or it was found anew:
        // it gets them before this chip, without a question.
        if (takeLink && !takeLink()) {
            // The precheck had passed by now; its code 3 is reused to say that the link could not
            // be had for sending the settings.
            out.why = red("usb busy.. !", "usb 忙碌 !", "status_failed");
            out.precheck = precheckNoStatus;
            return out;
        }
        out.preop = check_app_work_download();
    }
    // Runs before preop is tested, so the lines of a failed check can be shown too, and for
    // checksOnly as well. The earlier returns skip it. When preop refuses, out.why is still the
    // empty line of the passed precheck.
    if (beforePosting) beforePosting();
    if (out.preop != 0) return out;
    if (kind == FrontEndPostKind::checksOnly) {
        out.ready = true;
        return out;
    }
    // If the mailbox does not take the code, ready is false as well, although every check passed.
    out.posted = out.ready = usb_send_post(code);
    return out;
}

DetectedId front_end_detect_id()
{
    DetectedId d;
    d.prepared = cusb.ObjInit() == 0;
    // The 0x90 read is sent only when the first one fails. Both are tried even if the preparation
    // failed.
    d.read = cusb.ObjReadID_9F() == 0 || cusb.ObjReadID_90() == 0;
    // Taken before ObjUnInit, so no later exchange can replace the reply. It is decoded even when
    // both reads failed, so id counts only with read true.
    d.id = replyIdValue(inBuff64);
    cusb.ObjUnInit();
    return d;
}

uint32_t front_end_last_id()
{
    // Decodes lastIdReply, not the inBuff64 that the detection and the pin query use.
    return replyIdValue(lastIdReply);
}

FrontEndLine front_end_id_result(uint32_t ret, uint32_t chipId)
{
    // Tested first, so the ID of an earlier read is not compared after a failed one.
    if (ret != 0) return red("read device id error!", "read device id error!", "id_read_error");
    if (chipId == uint32_t(devi.chipId)) return {"device id = ok!", "芯片ID = ok!", 0, "id_ok"};
    return red("device id = Fail!", "芯片ID = Fail!", "id_fail");
}

bool chipPresentByPins(bool querySucceeded, uint8_t pinCode, uint8_t chipType)
{
    if (!querySucceeded || chipType == chipTypeMcu) return false;
    return pinCode == 0xFF || (chipType == chipTypeI2cEeprom && pinCode == 0xF8);
}

bool front_end_chip_present()
{
    return front_end_chip_present(wusb.chipType);
}

bool front_end_chip_present(uint8_t chipType)
{
    // Held until the return, so that no other holder of the link can overwrite inBuff64 between
    // the query and its decoding.
    usbLinkLock hold;
    bool ok = cusb.ObjReadPin() == 0;
    return chipPresentByPins(ok, replyPinCode(inBuff64), chipType);
}

ChipOps chipOpsOf(const device_def& d)
{
    // Filled by position: the order must match the members of ChipOps. They are all uint8_t, so a
    // swapped pair would still compile.
    return {d.chipType, d.opErase,        d.opBlank,       d.opProgram,
            d.opVerify, d.configRegCount, d.secRegPresent, d.opWriteConfig};
}

bool front_end_operation_items(ChipOps& d, wusb_def& w)
{
    const uint8_t type = d.chipType;
    // Leaves before the first write, so an unsupported type keeps the items of the chip before in
    // wusb.
    if (type < chipTypeSpiNor || type > chipTypeMicroWire) return false;
    const bool spi = type == chipTypeSpiNor || type == chipTypeSpiNand;
    w.autoErase = type != chipTypeI2cEeprom && d.opErase == 1 ? 1 : 0;
    w.autoBlank = 0; // offered, never ticked by the set-up
    w.autoProgram = d.opProgram == 1 ? 1 : 0;
    w.autoVerify = d.opVerify == 1 ? 1 : 0;
    w.autoWriteCfg = 0;
    // Derived from the register count, overriding the record: a count of 2 with opWriteConfig 0
    // gives 1. Other chip types keep the record's value.
    if (spi) d.opWriteConfig = d.configRegCount != 0 ? 1 : 0;
    w.secRegArea = spi && d.secRegPresent == 1 ? 1 : 0;
    return true;
}

OfferedItems front_end_offered_items(const ChipOps& d)
{
    OfferedItems o;
    const uint8_t type = d.chipType;
    if (type < chipTypeSpiNor || type > chipTypeMicroWire) return o;
    const bool spi = type == chipTypeSpiNor || type == chipTypeSpiNand;
    // Goes by the type alone, unlike the ticks: an SPI chip with opErase 0 is offered erase, but
    // front_end_operation_items leaves it unticked.
    o.erase = o.blank = type != chipTypeI2cEeprom;
    o.program = d.opProgram == 1;
    o.verify = d.opVerify == 1;
    o.writeConfig = spi && d.configRegCount != 0;
    o.secReg = spi && d.secRegPresent == 1;
    return o;
}

void front_end_setting_areas(wusb_def& w)
{
    const bool spi = w.chipType == chipTypeSpiNor || w.chipType == chipTypeSpiNand;
    w.areaFlashSel = 1;
    // The SPI IO list is refilled with standard SPI first: the record says
    // what the list shows until the user picks another width.
    w.spiIoMode = spi ? 1 : 0;
    // Both areas follow the items, so those have to be set first. Right after
    // front_end_operation_items autoWriteCfg is 0, and so areaConfigSel is 0 too.
    w.areaSecRegSel = spi && w.secRegArea == 1 ? 1 : 0;
    w.areaConfigSel = spi && w.configRegCount != 0 && w.autoWriteCfg == 1 ? 1 : 0;
}

void front_end_default_items(bool startUp)
{
    ChipOps ops = chipOpsOf(devi);
    // ops is a copy, so the changed opWriteConfig must be carried back into devi. For a type
    // without items devi stays as it is, yet the areas and the clock below are still set.
    if (front_end_operation_items(ops, wusb)) devi.opWriteConfig = ops.opWriteConfig;
    front_end_setting_areas(wusb);
    // At start-up the header's clock replaces the one in wusb; on a chip change the value in wusb
    // is only checked and written back.
    const uint16_t speed = startUp ? uint16_t(fhead.spiSpeedCode) : uint16_t(wusb.spiSpeedCode);
    wusb.spiSpeedCode =
        speed == spiSpeedFast || speed == spiSpeedNormal || speed == spiSpeedSlow ? speed : spiSpeedNormal;
}
