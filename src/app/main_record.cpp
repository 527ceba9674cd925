// SPDX-License-Identifier: GPL-3.0-or-later
// The production record of the window's mass production: the setting (a
// record file or postgresql:// string, and the pool), the run's row, the
// number each chip takes before it is programmed and its row after it. The
// station of record/station.h does the work; the window shows its lines,
// the number of each chip and the record's counts of the run.
#include "Form1.h"
#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "catalogue/records.h"
#include "common/access_word.h"
#include "common/feedback.h"
#include "common/gbk.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "engine/msglist.h"
#include "link/cusb.h"
#include "link/replies.h"
#include "main.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QStatusBar>

#include <cstring>

namespace app {

void main::setProductionRecord(const QString& target, const QString& pool)
{
    recordTarget_ = target.trimmed();
    recordPool_ = pool.trimmed();
}

void main::productionRecordSetting()
{
    if (mass.mass_program_Flag == 1) {
        richTextBox1->rich_msg_ng(uiLanguage() == 1 ? "请先关闭批量烧录"
                                                    : "Switch mass production off first");
        return;
    }
    const bool zh = uiLanguage() == 1;
    QDialog dlg(this);
    dlg.setObjectName("productionRecordDialog");
    dlg.setWindowTitle(zh ? "生产记录" : "Production Record");
    auto* form = new QFormLayout(&dlg);
    auto* target = new QLineEdit(recordTarget_, &dlg);
    target->setObjectName("recordTarget");
    target->setPlaceholderText(zh ? "文件路径或 postgresql://..." : "file path or postgresql://...");
    auto* pool = new QLineEdit(recordPool_, &dlg);
    pool->setObjectName("recordPool");
    pool->setPlaceholderText(zh ? "空: 不编号" : "empty: no numbering");
    form->addRow(zh ? "记录:" : "Record:", target);
    form->addRow(zh ? "号码池:" : "Pool:", pool);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    if (dlg.exec() != QDialog::Accepted) return;
    setProductionRecord(target->text(), pool->text());
    storeProductionRecordSetting();
    if (recordTarget_.isEmpty()) {
        richTextBox1->rich_msg_ok(zh ? "生产记录: 关闭" : "Production record: off");
        return;
    }
    richTextBox1->rich_msg_ok(
        QString(zh ? "生产记录: " : "Production record: ") +
        QString::fromStdString(record::displayTarget(recordTarget_.toStdString())) +
        (recordPool_.isEmpty() ? QString() : QString(zh ? "  号码池 " : "  pool ") + recordPool_));
}

// The record and the pool are kept in the settings file for the next start;
// a connection string that holds a password is used but not kept (the
// password belongs in ~/.pgpass, or the server's own means).
void main::storeProductionRecordSetting()
{
    const bool zh = uiLanguage() == 1;
    const std::string target = recordTarget_.toStdString();
    const bool secret = record::displayTarget(target) != target;
    auto quoted = [](const QString& v) {
        QString q = v;
        q.replace('\\', "\\\\").replace('"', "\\\"");
        return ("\"" + q + "\"").toStdString();
    };
    const std::string ini = QDir(QString::fromStdString(AppPath)).filePath("torva32.ini").toStdString();
    const bool stored =
        storeIniValue(ini, "production", "record", secret ? std::string() : quoted(recordTarget_)) &&
        storeIniValue(ini, "production", "pool", quoted(recordPool_));
    if (!stored)
        richTextBox1->rich_msg_ye(zh ? "生产记录设置未能保存到 torva32.ini"
                                     : "The production record setting could not be stored in torva32.ini");
    else if (secret)
        richTextBox1->rich_msg_ye(
            zh ? "连接字符串含有密码: 仅用于本次运行, 不保存 (密码请放在 ~/.pgpass)"
               : "The connection string holds a password: it is used until the program ends "
                 "and not stored (keep the password in ~/.pgpass)");
}

bool main::recordSwitchOn()
{
    stationChips_ = 0;
    stationNumber_.reset();
    if (recordTarget_.isEmpty()) return true;
    record::StationVoice voice;
    voice.line = [this](const std::string& text, int state, const char*) {
        richTextBox1->rich_msg_state(QString::fromStdString(text), uint8_t(state));
    };
    voice.error = [this](const std::string& text) {
        richTextBox1->rich_msg_ng(QString::fromStdString(text));
    };
    // The window never waits for the record: a row that cannot be written
    // when mass production is switched off is reported, its number spoiled.
    voice.stopRequested = [] { return true; };
    station_ = std::make_unique<record::Station>(recordTarget_.toStdString(), recordPool_.toStdString(),
                                                 false, std::move(voice));
    if (!station_->open()) {
        station_.reset();
        return false;
    }
    if (station_->numbering()) {
        // The pool gives width and byte order; the address is the serial
        // number setting's, and each chip gets its number in the record
        // sent before it.
        const record::PoolRange& pool = station_->poolRange();
        const SerialPlacement at =
            serialPlacement(uint32_t(wusb.chipSize), wusb.serialNumAddr, uint32_t(pool.width));
        if (at != SerialPlacement::fits && at != SerialPlacement::fitsConfirmed) {
            richTextBox1->rich_msg_ng(
                QString("the pool's %1-byte number does not fit at the serial number address")
                    .arg(pool.width));
            station_.reset();
            return false;
        }
        wusb.serialNumEnable = 1;
        wusb.serialNumSize = uint8_t(pool.width);
        wusb.serialNumByteOrder = pool.byteOrder;
        wusb.serialNumStep = 1;
    }
    record::RunInfo info;
    info.command = "mass (window)";
    record::describeProcess(info, "");
    info.programmerPath = usbDevicePath();
    if (info.programmerPath.empty()) {
        const std::vector<std::string> paths = usbListProgrammers();
        if (!paths.empty()) info.programmerPath = paths.front();
    }
    info.chip = charTosys(std::string(manuf.manufName, strnlen(manuf.manufName, sizeof manuf.manufName))) +
                "/" +
                charTosys(std::string(devi.deviceName, strnlen(devi.deviceName, sizeof devi.deviceName)));
    info.dataFile = textDatafile->text().toStdString();
    info.dataChecksum = textFileSum->text().toStdString();
    info.items = record::autoItemsText();
    info.pool = recordPool_.toStdString();
    if (!station_->beginRun(info)) {
        station_.reset();
        return false;
    }
    return true;
}

void main::recordSwitchOff()
{
    if (!station_) return;
    station_->finish();
    station_.reset();
    stationNumber_.reset();
}

main::RecordReady main::recordBeforeChip()
{
    if (!station_) return RecordReady::go;
    switch (station_->beforeChip(stationChips_ + 1, stationNumber_)) {
    case record::Station::Ready::go:
        if (stationNumber_) record::placePoolNumber(wusb.serialNumAddr, *stationNumber_);
        return stationNumber_ ? RecordReady::numbered : RecordReady::go;
    case record::Station::Ready::poolEmpty:
        return RecordReady::stop;
    default:
        return RecordReady::wait;
    }
}

void main::recordAfterChip(uint32_t code)
{
    if (!station_) return;
    record::ChipRow row;
    row.index = ++stationChips_;
    row.number = stationNumber_;
    if (stationNumber_) row.serialText = stationNumber_->text();
    row.result = code == 0 ? record::ChipResult::pass : record::ChipResult::fail;
    row.code = code;
    if (code != 0) row.reason = record::lastFailureLine();
    row.seconds = Get_time_end();
    if (wusb.autoVerify == 1) row.verifiedChecksum = textBuffSum->text().toStdString();
    station_->afterChip(row);
    const bool zh = uiLanguage() == 1;
    if (stationNumber_)
        richTextBox1->rich_msg_bl(QString(zh ? "芯片 %1 序列号 %2" : "Chip %1 S/N %2")
                                      .arg(stationChips_)
                                      .arg(QString::fromStdString(stationNumber_->text())));
    stationNumber_.reset();
    record::YieldRow counts;
    if (station_->runCounts(counts))
        statusBar()->showMessage(
            QString(zh ? "生产记录: %1 片, 成功 %2, 失败 %3" : "Record: %1 chips, %2 passed, %3 failed")
                .arg(counts.chips)
                .arg(counts.passed)
                .arg(counts.failed + counts.unknown));
}

} // namespace app
