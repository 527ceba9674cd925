// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: operation commands, the completion step, the operation items
// of the chip, the Setting tab and mass production.
#include "app/main.h"

#include "buffer/file_commands.h"
#include "buffer/gui/serial_num.h"
#include "buffer/serial_rules.h"
#include "catalogue/companion_files.h"
#include "catalogue/gui/pins_read.h"
#include "catalogue/records.h"
#include "common/access_word.h"
#include "common/feedback.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "engine/event_lines.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/msgbox.h"
#include "uid/gui/UIDencryption.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace app {

namespace t {
const UiText coreSaved{"Core 128K data save at DIR: ", "核心128K数据保存在目录: "};
const UiText deviceCoreSaved{"device Core 64K data save at DIR: ", "器件核心64K数据保存在目录: "};
const UiText coreReadFail{"Core read = fail !", "核心读取 = 失败 !"};
const UiText coreSaveFail{"Core file save = fail !", "核心文件保存 = 失败 !"};
const UiText chipSerial{"Serial: ", "序列号: "};
} // namespace t

namespace {
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

void apply(QWidget* w, const ControlState& s)
{
    w->setVisible(s.visible);
    w->setEnabled(s.enabled);
    if (auto* b = qobject_cast<QCheckBox*>(w); b && s.setChecked) b->setChecked(s.checked);
}
} // namespace

// ---------------------------------------------------------------------------
// Posting
// ---------------------------------------------------------------------------
void main::postCommand(uint32_t code)
{
    postChecked(code);
}

bool main::postChecked(uint32_t code)
{
    // The link stays held from the status query to the post, so the
    // pre-operation check runs without waiting for the worker. The check
    // (the programmer must hold the application of the current chip and
    // the current settings) reports through the message list.
    usbLinkTry link;
    Get_time_start();
    const FrontEndPost p = front_end_post(
        code,
        [this, code] {
            FrontEndLine secReg;
            if (front_end_sec_reg_warning(code, secReg))
                richTextBox1->rich_msg_state(textOf(secReg), secReg.state);
            showPastChipLine(code);
        },
        // An exchange of the window's own still running holds the link: busy.
        [this, &link] { return !linkJob_.running() && link.acquire(); });
    if (p.precheck != 0 || p.noAppImage) richTextBox1->rich_msg_state(textOf(p.why), p.why.state);
    if (!p.posted) return false;
    completionDue_ = true;
    showBusyState();
    return true;
}

void main::showPastChipLine(uint32_t code)
{
    InfoLine past;
    if ((code == funcProgram || code == funcVerify || code == funcAutoProgram) && pastChipLine(past))
        showInfoLines({past});
}

void main::massPost()
{
    // No chip starts before the record has the rows so far and, with a
    // pool, has given this chip its number.
    const RecordReady ready = recordBeforeChip();
    if (ready == RecordReady::stop) {
        // The pool ran out (its line is shown): the line stops here.
        timerMass->stop();
        mass.switchOff();
        recordSwitchOff();
        richTextBox1->rich_msg_ng(textOf(event_lines::massSwitchOff));
        return;
    }
    if (ready == RecordReady::wait) {
        mass.postRefused();
        return;
    }
    // The probe has just asked the status; the sequence goes without the
    // pre-operation check, but never with the application of another chip,
    // and the programmer is given the settings first when it lacks them. A
    // chip numbered from the pool needs its number in the programmer's
    // settings: that post sends them first.
    usbLinkTry link;
    lastChipSerialLine_.clear();
    Get_time_start();
    const FrontEndPost p = front_end_post(
        funcAutoProgram, [this] { showPastChipLine(funcAutoProgram); },
        [this, &link] { return !linkJob_.running() && link.acquire(); },
        ready == RecordReady::numbered ? FrontEndPostKind::operation : FrontEndPostKind::massProduction);
    if (p.posted) {
        completionDue_ = true;
        showBusyState();
        return;
    }
    // Nothing runs: the loop waits for a chip again, with the reason in view.
    mass.postRefused();
    richTextBox1->clear();
    richTextBox1->rich_msg_ng(textOf(event_lines::massSwitchOn));
    if (p.precheck != 0 || p.noAppImage)
        richTextBox1->rich_msg_state(textOf(p.why), p.why.state);
    else if (p.preop == 0)
        richTextBox1->rich_msg_ng(textOf(event_lines::massBusy));
    // A failed settings send has its lines in the message list, shown next.
}

void main::readPinsToolStripMenuItem_Click()
{
    if (!postChecked(funcReadPins)) return;
    bool done = false;
    for (int i = 1; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (usb_send_idle()) {
            done = true;
            break;
        }
    }
    if (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string text = "No Check Pins: error " + std::to_string(usb_send_func.load());
        msgbox(text.c_str(), "ERROR", 0, 0);
    }
    richTextBox1->rich_timer_ng(qs(elapsedTimeText(Get_time_end())));
    // The worker may not have finished: the copy is whole either way.
    pins_read dlg(replyPinCode(pinsReplyCopy().data()), this);
    dlg.exec();
}

// ---------------------------------------------------------------------------
// Completion
// ---------------------------------------------------------------------------
void main::completionStep()
{
    // A command that succeeded ends with a full bar, whatever its last step set.
    if (usb_send_func_ret == 0) usb_progress_value = 100;
    switch (usb_send_func_bank.load()) {
    case funcReadChip:
    case funcReadSecReg:
        // Both bring chip data into the buffer, so its sums change; a read
        // that failed half way leaves the chip's first bytes over the file.
        if (usb_send_func_ret == 0)
            userDataCheckSum();
        else
            applyLoad(partialReadOutcome());
        break;
    case funcReadId:
        read_id_usb();
        break;
    case funcAutoProgram:
        // With numbering on the engine counted the buffer's number on.
        if (wusb.serialNumEnable == 1) userDataCheckSum();
        // The number this chip was given, passed or failed; mass production
        // shows it again with the chip's lines while it waits for removal.
        if (usb_send::serialNumberSent.load() == 1) {
            lastChipSerialLine_ = L(t::chipSerial) + qs(serialLastChipText());
            richTextBox1->rich_msg_ok(lastChipSerialLine_);
        }
        // Mass production counts its chips itself.
        if (mass.mass_program_Flag != 1) {
            if (usb_send_func_ret == 0)
                ++ok_number;
            else
                ++fail_number;
            disp_count_ok_fail();
        }
        break;
    default:
        break;
    }
    if (downlod_off_time == 0) richTextBox1->rich_timer_ng(qs(elapsedTimeText(Get_time_end())));
}

void main::read_id_usb()
{
    FrontEndLine line = front_end_id_result(usb_send_func_ret, front_end_last_id());
    richTextBox1->rich_msg_state(qs(line.text(wusb.languageFlag)), line.state);
}

void main::disp_count_ok_fail()
{
    textSuccess->setText(qs(counterText(ok_number)));
    textFail->setText(qs(counterText(fail_number)));
}

bool main::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Shortcut) {
        if (auto* a = qobject_cast<QAction*>(watched)) return !confirmChipChangeByKey(a);
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == textSuccess) {
            ok_number = 0;
            disp_count_ok_fail();
            return true;
        }
        if (watched == textFail) {
            fail_number = 0;
            disp_count_ok_fail();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Operation items, Setting tab, SPI lists
// ---------------------------------------------------------------------------
void main::proItemDisp_init()
{
    ChipOps ops = chipOpsOf(devi);
    ItemSetup s = ::proItemDisp_init(ops, wusb);
    if (!s.applies) return;
    devi.opWriteConfig = ops.opWriteConfig;
    applyItemSetup(s);
}

void main::applyItemSetup(const ItemSetup& s)
{
    apply(checkBoxErase, s.boxErase);
    apply(checkBoxBlank, s.boxBlank);
    apply(checkBoxProgram, s.boxProgram);
    apply(checkBoxVerify, s.boxVerify);
    apply(checkBoxWritConfig, s.boxWriteConfig);
    apply(checkBoxSecurityReg, s.boxSecReg);
    apply(bErase, s.bErase);
    apply(bBlankCheck, s.bBlankCheck);
    apply(bProgram, s.bProgram);
    apply(bVerify, s.bVerify);
    apply(bWriteConfig, s.bWriteConfig);
    apply(bReadConfig, s.bReadConfig);
    eraseToolStripMenuItem->setEnabled(s.menuErase);
    blankCheckToolStripMenuItem->setEnabled(s.menuBlank);
    programToolStripMenuItem->setEnabled(s.menuProgram);
    verifyToolStripMenuItem->setEnabled(s.menuVerify);
    writeConfigToolStripMenuItem->setEnabled(s.menuWriteConfig);
    readConfigToolStripMenuItem->setEnabled(s.menuReadConfig);
    toolbConfig->setEnabled(s.toolConfig);
    ConfigOptionToolStripMenuItem->setEnabled(s.menuConfigOption);
    writeSecurityRegisterToolStripMenuItem->setEnabled(s.menuWriteSecReg);
    readSecurityRegisterToolStripMenuItem->setEnabled(s.menuReadSecReg);
    readIDToolStripMenuItem->setEnabled(s.menuReadId);
}

// With the buttons in a layout, hidden Erase and Blank Check buttons leave
// their places to Program and Verify by themselves; these only remember it.
void main::retI2cKeyLoat()
{
    i2cLayout_ = true;
}
void main::retSpiKeyLoat()
{
    i2cLayout_ = false;
}

void main::disp_secReg_flash()
{
    SettingSetup s = ::disp_secReg_flash(wusb, labSize->text().toStdString());
    checkBox1->setText(qs(s.flashCaption));
    checkBox1->setChecked(true);
    apply(checkBox2, s.boxSecReg);
    apply(checkBox3, s.boxConfig);
    label15->setText(qs(s.secRegSizeText));
    button3->setEnabled(s.configEditor);
    comboBox1->setEnabled(s.spiLists);
    comboBox2->setEnabled(s.spiLists);
}

void main::SPI_Qund_Dual_Select()
{
    std::vector<std::string> items;
    if (!spiIoItems(wusb, items)) return;
    comboBox1->clear();
    for (const std::string& i : items)
        comboBox1->addItem(qs(i));
    comboBox1->setCurrentIndex(0);
}

// The serial number settings, from the menu or the Auto S/N group. The
// value bytes were typed into the buffer, so its checksum is shown anew
// either way.
void main::serialNumberSetting()
{
    if (busyRefused()) return;
    openSerialNumberSettings(this);
    comboBox3->setCurrentIndex(wusb.serialNumEnable == 1 ? 1 : 0);
    if (usb_send_idle()) userDataCheckSum();
}

// ---------------------------------------------------------------------------
// Mass production
// ---------------------------------------------------------------------------
void main::mass_product()
{
    richTextBox1->clear();
    if (mass.mass_program_Flag != 1) {
        if (!recordSwitchOn()) return; // its reason is shown
        timerMass->start();
        mass.switchOn();
        // A reading from before the switch is not this run's.
        massProbe.take();
        richTextBox1->rich_msg_ng(textOf(event_lines::massSwitchOn));
    } else {
        timerMass->stop();
        mass.switchOff();
        recordSwitchOff();
        richTextBox1->rich_msg_ng(textOf(event_lines::massSwitchOff));
    }
}

void main::timerMass_Auto_Program_Tick()
{
    // A window opened over this one (a chip choice, the buffer editor, ...)
    // may be changing what the next chip gets: nothing starts under it.
    if (QApplication::activeModalWidget()) return;
    // The status and pin queries run on the probe's thread; a tick uses the
    // reading taken since the last one and never waits for the programmer.
    // No reading yet (the first tick, a probe still under way) is a tick on
    // which the status query did not answer.
    const std::optional<MassProbeResult> probed = massProbe.take();
    MassProduction::Link link;
    link.connected = UsbConnectStatus == 1;
    link.mailboxEmpty = usb_send_idle();
    link.allLinesShown = msglist_all_shown();
    link.lastResult = usb_send_func_ret;
    link.statusOk = [&probed] { return probed && probed->statusOk; };
    link.chipPresent = [&probed] { return probed && probed->chipPresent; };
    const std::vector<MassAction> actions = mass.tick(link);
    for (MassAction a : actions) {
        switch (a) {
        case MassAction::clearWindow:
            richTextBox1->clear();
            break;
        case MassAction::switchOnLine:
            richTextBox1->rich_msg_ng(textOf(event_lines::massSwitchOn));
            break;
        case MassAction::insertLine:
            richTextBox1->rich_msg_ok(textOf(event_lines::insertChip));
            break;
        case MassAction::removeLine:
            richTextBox1->rich_msg_ok(textOf(event_lines::removeChip));
            break;
        case MassAction::busyLine:
            richTextBox1->rich_msg_ng(textOf(event_lines::massBusy));
            break;
        case MassAction::post11:
            massPost();
            break;
        case MassAction::countOk:
            ++ok_number;
            disp_count_ok_fail();
            recordAfterChip(link.lastResult);
            break;
        case MassAction::countFail:
            ++fail_number;
            disp_count_ok_fail();
            recordAfterChip(link.lastResult);
            break;
        case MassAction::showAgainFrom1:
            // The chip's lines at once, and its number after them.
            msglist_set_shown(1);
            showMessageLines();
            if (!lastChipSerialLine_.isEmpty()) richTextBox1->rich_msg_ok(lastChipSerialLine_);
            break;
        }
    }
    // The reading for the next tick; none while a command owns the link.
    if (mass.mass_program_Flag == 1 && UsbConnectStatus == 1 && usb_send_idle())
        massProbe.start(wusb.chipType);
}

// ---------------------------------------------------------------------------
// UID entry and the maker's menu
// ---------------------------------------------------------------------------
void main::uidSecureEncryptionToolStripMenuItem_Click()
{
    // The dialog changes the settings record the worker is using. Both the
    // menu entry and the Setting tab's button ask the lock question.
    if (busyRefused()) return;
    openUidEncryption(this);
}

void main::projectTextChanged(const QString& text)
{
    const std::string word = text.toStdString();
    const AccessWordMatch match = matchAccessWord(setting("maker/accessWord").toStdString(), word);
    // A word stored in the old one-round form moves to the slow one now.
    if (match == AccessWordMatch::yesOldForm)
        storeAccessWordSetting(QDir(QString::fromStdString(AppPath)).filePath("torva32.ini").toStdString(),
                               makeAccessWordSetting(word));
    const bool maker = match != AccessWordMatch::no;
    manufacturerToolStripMenuItem->menuAction()->setVisible(maker);
    projectFlag = maker ? 1 : 0;
}

void main::makerReadCore(bool deviceCore)
{
    if (check_usb_connent_status() != 0) return;
    Get_time_start();
    richTextBox1->rich_msg_ok(deviceCore ? "ReadDeviceCore_app" : "ReadMainCore_app");
    // The read runs off the window's thread; the buffer and the file are
    // written here once it has ended, while the window still counts as busy.
    linkJob_.start([this, deviceCore](bool linkHeld) {
        const uint32_t start = deviceCore ? coreAppStart : coreMainStart;
        const uint32_t blocks =
            (deviceCore ? coreAppEnd - coreAppStart : coreMainEnd - coreMainStart) / usbBlockLen;
        auto data = std::make_shared<std::vector<uint8_t>>();
        const bool ok = linkHeld && read_core_blocks(start, blocks, *data);
        QMetaObject::invokeMethod(
            this,
            [this, deviceCore, ok, data] {
                showMakerCoreRead(deviceCore, ok, *data);
                linkJob_.finish();
            },
            Qt::QueuedConnection);
    });
}

void main::showMakerCoreRead(bool deviceCore, bool ok, const std::vector<uint8_t>& data)
{
    if (!ok) {
        richTextBox1->rich_msg_ng(L(t::coreReadFail));
        return;
    }
    std::memcpy(deviceCore ? app_buff : mainCore_buff, data.data(), data.size());
    // A file that could not be written is not reported as saved.
    if ((deviceCore ? SaveAppFile() : SaveMainCoreFile()) != 0) {
        richTextBox1->rich_msg_ng(L(t::coreSaveFail));
        return;
    }
    if (deviceCore)
        richTextBox1->rich_msg_ok(L(t::deviceCoreSaved) + "/Core/" +
                                  fromNarrow(devi.appFileName, sizeof devi.appFileName));
    else
        richTextBox1->rich_msg_ok(L(t::coreSaved) + "/Core/Main.core");
}

} // namespace app
