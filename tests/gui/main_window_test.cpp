// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: start-up, language, precheck,
// operations against the in-process emulated programmer, mass production,
// chip selection, and how long the window thread is blocked while a large
// chip is programmed.
#include "gui_fixture.h"

#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/companion_files.h"
#include "catalogue/device_file.h"
#include "catalogue/gui/devect_device.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "record/production_record.h"
#include "ui/msgbox.h"
#include "ui/prompt_bridge.h"

#include <array>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using namespace guitest;

constexpr TextMeaning red = TextMeaning::Failure, green = TextMeaning::Success,
                      blue = TextMeaning::Information;

// A menu caption as it reads: without its mnemonic mark ("&File", "文件(&F)").
QString shown(QString caption)
{
    caption.remove(QRegularExpression("\\(&[A-Z]\\)"));
    return caption.remove('&');
}

class MainWindow : public WindowTest {
  protected:
    void attachProgrammer(uint32_t id, uint32_t size) { attach(spiNorChip("chip", id, size)); }
    // The meaning a line was shown with (Success when there is none).
    std::optional<TextMeaning> colourOf(const QString& text) const
    {
        for (const auto& l : window_->richTextBox1->lines())
            if (l.text == text) return l.meaning;
        return std::nullopt;
    }
};

TEST_F(MainWindow, StartWithoutCatalogueShowsBothLinesAndStartsNoWorker)
{
    // The relative path is right because RunFolder has made its copy the current folder; the built
    // application directory keeps its file.
    fs::remove("device/torva32.dev");
    app::main& w = open();
    // The expected list is the two fixed lines followed by whatever else was printed, so this pins
    // the first two lines and leaves any further ones open.
    EXPECT_EQ(texts(), (QStringList{"device file load error,Please download and install again !",
                                    "器件文件加载出错！ 请重新下载软件安装"}
                        << texts().mid(2)));
    EXPECT_EQ(colourOf(texts()[0]), red);
    EXPECT_EQ(colourOf(texts()[1]), red);
    EXPECT_FALSE(w.startupComplete());
    EXPECT_FALSE(usb_send::running());
    // The tick is called by hand, so the status text can be checked without waiting for the
    // window's timer.
    w.timer1_Tick();
    EXPECT_TRUE(w.toolStripStatusLabel1->isVisible());
    EXPECT_EQ(w.toolStripStatusLabel1->text(), "no device!");
    // Closing does not write a catalogue that never loaded.
    w.close();
    EXPECT_FALSE(fs::exists("device/torva32.dev"));
}

TEST_F(MainWindow, AProgrammerThisUserMayNotOpenIsToldApartFromNone)
{
    attachProgrammer(0x1740EF, 8u << 20);
    // The programmer is on the bus but cannot be opened. The error is set before the window opens,
    // so that no connection can succeed first.
    bus_->setOpenError(usbErrAccess);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    const QString line = QString::fromStdString(front_end_access_line().english);
    // The access flag comes up some time after start-up, so the ticks by hand have to wait for it;
    // an earlier tick could still find the state of no programmer at all.
    QTRY_VERIFY_WITH_TIMEOUT(front_end_programmer_inaccessible(), 5000);
    w.timer1_Tick();
    // The second tick finds the same state as the first and must not print the line again.
    w.timer1_Tick();
    EXPECT_EQ(w.toolStripStatusLabel1->text(), "no access to the device!");
    EXPECT_EQ(texts().count(line), 1) << "once, not on every tick";
    EXPECT_EQ(colourOf(line), red);
    // Once the error is lifted, the connection has to come up by itself, in the same window and
    // without another attach.
    bus_->setOpenError(0);
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus.load() == 1, 5000);
    w.timer1_Tick();
    EXPECT_TRUE(w.toolStripStatusLabel6->isVisible());
}

TEST_F(MainWindow, PrecheckRefusesWithoutProgrammerAndWhileBusy)
{
    // Without a catalogue no worker starts, so nothing overwrites the values that this test writes
    // to UsbConnectStatus and usb_send_func by hand.
    fs::remove("device/torva32.dev");
    app::main& w = open();
    w.richTextBox1->clear();
    w.postCommand(funcProgram);
    EXPECT_EQ(texts(), QStringList{"usb not Connent !"});
    EXPECT_EQ(colourOf("usb not Connent !"), red);
    EXPECT_EQ(usb_send_func.load(), 0u);

    // The connection is faked, so the check for a programmer passes and the refusal now has to
    // come from the occupied usb_send_func.
    UsbConnectStatus = 1;
    usb_send_func = funcErase;
    w.richTextBox1->clear();
    w.postCommand(funcProgram);
    EXPECT_EQ(texts(), QStringList{"usb busy Sending!"});
    EXPECT_EQ(usb_send_func.load(), uint32_t(funcErase)); // the running command is left alone
    // Put back by hand, as there is no worker that would finish the pretended erase.
    usb_send_func = 0;
    UsbConnectStatus = 0;
}

TEST_F(MainWindow, StartsInChineseAndLaterErrorsAreChinese)
{
    chooseChip("Winbond", "W25Q64JV", 1);
    fs::remove("Core/SPI25");
    app::main& w = open();
    EXPECT_EQ(shown(w.fileToolStripMenuItem->title()), "文件");
    EXPECT_EQ(w.bProgram->text(), "编程");
    EXPECT_EQ(w.tabControl1->tabText(1), "自动烧录");
    EXPECT_EQ(texts(), QStringList{"应用文件加载出错！ 请重新下载软件安装"});
    EXPECT_FALSE(w.startupComplete());
}

TEST_F(MainWindow, LanguageSwitchRelabelsCaptionsAndSurvivesRestart)
{
    chooseChip("Winbond", "W25Q64JV");
    {
        app::main& w = open();
        ASSERT_TRUE(w.startupComplete());
        EXPECT_EQ(shown(w.loadFileToolStripMenuItem->text()), "Load file");
        w.chinesToolStripMenuItem_Click();
        QCoreApplication::sendPostedEvents();
        struct Case {
            QString got, want;
        } cases[] = {
            {shown(w.fileToolStripMenuItem->title()), "文件"},
            {shown(w.loadFileToolStripMenuItem->text()), "加载文件"},
            {shown(w.programmerToolStripMenuItem->title()), "编程器"},
            {shown(w.sPISpeedSettingToolStripMenuItem->text()), "SPI速度设置 "},
            {shown(w.readPinsToolStripMenuItem->text()), "读引脚"},
            {shown(w.LanguageToolStripMenuItem->title()), "语言选择"},
            {w.toolbBuff->text(), "缓冲区"},
            {w.toolbInfo->text(), "信息"},
            {w.labManufCaption->text(), "厂商:"},
            {w.labBuffSum->text(), "缓冲区累加和:"},
            {w.tabControl1->tabText(0), "手动烧录"},
            {w.tabControl1->tabText(2), "设置"},
            {w.bBlankCheck->text(), "查空"},
            {w.checkBoxSecurityReg->text(), "写安全寄存器"},
            {w.bAutoStart->text(), "单个烧录"},
            {w.button1->text(), "Nand Flash烧录选项"},
            {w.comboBox2->itemText(1), "正常 21MHz"},
            {w.comboBox3->itemText(0), "关闭"},
            {w.toolStripStatusLabel1->text(), "没有设备！!"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.got, c.want);
        EXPECT_EQ(texts(), QStringList{"当前语言为简体中文!"});
        EXPECT_EQ(colourOf("当前语言为简体中文!"), green);
        w.close();
    }
    window_.reset();
    usb_send::usb_Colse();
    resetAll();
    app::main& again = open();
    EXPECT_EQ(shown(again.helpToolStripMenuItem->title()), "帮助");
    EXPECT_EQ(wusb.languageFlag, 1);
}

// The record and the pool survive a restart through the settings file; a
// connection string with a password is used but never written down.
TEST_F(MainWindow, TheProductionRecordSettingSurvivesARestartWithoutItsPassword)
{
    const QString path = "rec folder, line \"1\"/line.db";
    {
        app::main& w = open();
        ASSERT_TRUE(w.startupComplete());
        w.setProductionRecord(path, "P");
        w.storeProductionRecordSetting();
        w.close();
    }
    window_.reset();
    usb_send::usb_Colse();
    resetAll();
    {
        app::main& again = open();
        EXPECT_EQ(again.productionRecordTarget(), path);
        EXPECT_EQ(again.productionRecordPool(), "P");
        again.setProductionRecord("postgresql://line:secretpw@127.0.0.1/rec", "P");
        again.storeProductionRecordSetting();
        EXPECT_TRUE(
            texts().contains("The connection string holds a password: it is used until the program ends "
                             "and not stored (keep the password in ~/.pgpass)"));
        EXPECT_EQ(again.productionRecordTarget(), "postgresql://line:secretpw@127.0.0.1/rec");
    }
    QFile ini(QDir(QString::fromStdString(AppPath)).filePath("torva32.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_FALSE(text.contains("secretpw"));
    EXPECT_TRUE(text.contains("[production]"));
    EXPECT_EQ(QFile::permissions(ini.fileName()) & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

TEST_F(MainWindow, CountersShowFiveDigitsExceptSixAndMore)
{
    fs::remove("device/torva32.dev");
    app::main& w = open();
    // Numbers are padded to five digits, and a number of six digits loses its first one: 123456
    // reads 23456. From seven digits on the whole number is shown, as 1234567.
    struct Case {
        uint32_t n;
        const char* shown;
    } cases[] = {{0, "00000"}, {123, "00123"}, {12345, "12345"}, {123456, "23456"}, {1234567, "1234567"}};
    for (const Case& c : cases) {
        w.ok_number = c.n;
        w.fail_number = c.n;
        w.disp_count_ok_fail();
        EXPECT_EQ(w.textSuccess->text(), c.shown);
        EXPECT_EQ(w.textFail->text(), c.shown);
    }
    // Both counters still hold 1234567 from the last case, so the checks below show that a double
    // click clears just the counter it hits.
    QTest::mouseDClick(w.textSuccess, Qt::LeftButton);
    EXPECT_EQ(w.ok_number, 0u);
    EXPECT_EQ(w.textSuccess->text(), "00000");
    EXPECT_EQ(w.fail_number, 1234567u);
}

TEST_F(MainWindow, ReadTwiceOptionSetsTheReadPasses)
{
    fs::remove("device/torva32.dev");
    app::main& w = open();
    auto* twice = w.findChild<QAction*>("readTwiceToolStripMenuItem");
    ASSERT_NE(twice, nullptr);
    EXPECT_TRUE(twice->isCheckable());
    EXPECT_EQ(usb_send::readPasses.load(), 1u);
    // trigger() toggles a checkable action, so the first call gives two passes and the second goes
    // back to one. readPasses is global, and ending on 1 leaves it as the test found it.
    twice->trigger();
    EXPECT_EQ(usb_send::readPasses.load(), 2u);
    twice->trigger();
    EXPECT_EQ(usb_send::readPasses.load(), 1u);
}

TEST_F(MainWindow, CancelOfChipSelectionRefillsBufferAndEmptiesFileBoxes)
{
    chooseChip("Winbond", "W25Q64JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    std::string before = devi.deviceName;
    // These are the first and last bytes of the 8 MiB chip (0x7FFFFF is 8 * 1048576 - 1), so a
    // refill that starts late or stops early is noticed.
    UserBuff[0] = 0x12;
    UserBuff[0x7FFFFF] = 0x34;
    w.textDatafile->setText("/tmp/some.bin");
    w.textFileSum->setText("0000 1234H");
    // seldevice() returns only after its dialog has closed, so the answer must be queued before
    // the call. The 0 ms timer then fires inside the dialog's own event loop, where the dialog is
    // the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<select_device*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->button2->click();
    });
    w.seldevice();
    EXPECT_EQ(devSelButton, 2u);
    EXPECT_EQ(devi.deviceName, before);
    EXPECT_EQ(UserBuff[0], 0xFF);
    EXPECT_EQ(UserBuff[0x7FFFFF], 0xFF);
    EXPECT_TRUE(w.textDatafile->text().isEmpty());
    EXPECT_TRUE(w.textFileSum->text().isEmpty());
}

TEST_F(MainWindow, RecentEntryWhoseFileIsGoneWarnsAndLeavesTheList)
{
    chooseChip("Winbond", "W25Q64JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    std::string list = (dir_.path() + "/recent/RecentFiles.txt").toStdString();
    // The history is kept in a file inside the run folder, so the test starts from an empty list
    // and its entries vanish with the folder.
    w.setRecentFiles(std::make_unique<RecentFiles>(list));
    w.recent().EnsureConfigInitialized();
    std::string file = (dir_.path() + "/gone.bin").toStdString();
    std::ofstream(file, std::ios::binary) << "data";
    ASSERT_TRUE(w.recent().SaveToHistoryFile(file));
    fs::remove(file);
    // A marker in the buffer: the removed file began with 'd' (0x64), so a load would have
    // replaced the 0x5A.
    UserBuff[0] = 0x5A;

    QString title, text;
    QObject answerer; // a box that never comes leaves no answer pending
    QTimer::singleShot(0, &answerer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    w.OnRecentFileClick(QString::fromStdString(file));
    // The box is in Chinese whatever the language.
    EXPECT_EQ(title, "提示");
    EXPECT_EQ(text, "文件不存在，已从历史记录中移除。");
    EXPECT_TRUE(w.recent().files().empty());
    // A second reader of the same file shows that the entry was removed on disk too, not just from
    // the window's list in memory.
    RecentFiles reread(list);
    reread.LoadRecentFiles();
    EXPECT_TRUE(reread.files().empty());
    w.UpdateRecentMenu();
    // An empty history still gives the menu one entry, a placeholder text.
    ASSERT_EQ(w.recentMenu->actions().size(), 1);
    EXPECT_EQ(w.recentMenu->actions()[0]->text(), "(无历史记录)");
    EXPECT_EQ(UserBuff[0], 0x5A) << "nothing was loaded";
}

TEST_F(MainWindow, FileMergingStartsTheToolWithNoArgumentsAndDoesNotWaitForIt)
{
    chooseChip("Winbond", "W25Q64JV", 1);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    // A stand-in for the tool in the run folder's Tools/: it notes how it
    // was started, then runs on until the test releases it.
    std::string run = fs::canonical(dir_.path().toStdString()).string();
    std::string tool = run + "/Tools/combination";
    fs::remove(tool);
    // The line is written to started.tmp and then renamed, so the test can never read a
    // half-written "started". The loop ends after 400 rounds of 0.05 s, about 20 seconds, so the
    // script does not run on for good if the test fails before it creates "release".
    std::ofstream(tool) << "#!/bin/sh\n"
                           "echo \"$# $TORVA32_LANGUAGE $(pwd -P)\" > started.tmp && mv started.tmp started\n"
                           "i=0; while [ ! -e release ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "touch finished\n";
    fs::permissions(tool, fs::perms::owner_all);
    w.fileMergingToolStripMenuItem->trigger();
    // A click that waited for the tool would return only after the script had run out its 20
    // seconds and created "finished".
    EXPECT_FALSE(fs::exists(run + "/finished")) << "the click waited for the tool";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(run + "/started"); }, 10000));
    std::ifstream started(run + "/started");
    std::string line;
    std::getline(started, line);
    // No arguments, the window's language, the application directory.
    EXPECT_EQ(line, "0 1 " + run);
    std::ofstream(run + "/release") << "";
    // Waiting for the end also keeps the script from writing into the run folder while that is
    // being removed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(run + "/finished"); }, 10000));
    EXPECT_EQ(w.richTextBox1->toPlainText().indexOf("文件合并工具"), -1) << "no failure line";
}

TEST_F(MainWindow, ListsNotStartedByACommandOfTheWindowGetNoCompletionStep)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    // An automatic run with only its checks: counted once.
    wusb.autoErase = wusb.autoBlank = wusb.autoProgram = wusb.autoVerify = wusb.autoWriteCfg = 0;
    wusb.secRegArea = 0;
    ASSERT_TRUE(runCommand(funcAutoProgram));
    EXPECT_EQ(w.ok_number, 1u);

    // The detection dialog's application check starts a list of its own on
    // this thread; it is shown, but it neither counts the last run again nor
    // prints an elapsed time.
    w.richTextBox1->clear();
    func_msg_start("Device config = OK !", 0);
    // Gives the window's timers time to act on the list; a wrong completion step would show up as
    // a "TIME: " line or a second count.
    QTest::qWait(1300);
    EXPECT_EQ(texts(), QStringList{"Device config = OK !"});
    EXPECT_EQ(w.ok_number, 1u);
    EXPECT_EQ(w.textSuccess->text(), "00001");

    // The next command of the window completes as before.
    ASSERT_TRUE(runCommand(funcReadId));
    EXPECT_TRUE(texts().contains("device id = ok!")) << texts().join("|").toStdString();
    // The count stays at 1 because reading the id completes with a time line but does not count as
    // a processed chip.
    EXPECT_EQ(w.ok_number, 1u);
}

TEST_F(MainWindow, MassProductionCountsEachChipOnceFromTheProbesReadings)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    // Mass production posts without the pre-operation check: the programmer
    // gets its application and settings from a command first.
    ASSERT_TRUE(runCommand(funcReadId));
    wusb.autoErase = wusb.autoBlank = wusb.autoProgram = wusb.autoVerify = wusb.autoWriteCfg = 0;
    wusb.secRegArea = 0;
    // mass_product() is a switch: this call turns mass production on, and the one at the end of
    // the test turns it off.
    w.mass_product();
    QTRY_VERIFY_WITH_TIMEOUT(w.ok_number == 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(texts().contains("Please Remove The chip!"), 5000);
    // The finished chip stays in the socket during this wait, so the ticks have the chance to
    // start and count a second run by mistake.
    QTest::qWait(2000);
    EXPECT_EQ(w.ok_number, 1u) << "a chip left in the socket is counted once";
    EXPECT_EQ(w.fail_number, 0u);
    // The chip is kept here and goes back in below. The same chip counts again after that, because
    // the prompt to insert one shows that the empty socket was noticed in between.
    std::unique_ptr<emu::Chip> chip = programmer_->removeChip();
    QTRY_VERIFY_WITH_TIMEOUT(texts().contains("Please Insert The chip!"), 5000);
    programmer_->insertChip(std::move(chip));
    QTRY_VERIFY_WITH_TIMEOUT(w.ok_number == 2, 15000);
    w.mass_product();
    // The list holds just this line although the run has printed many, so the switch also clears
    // the window.
    EXPECT_EQ(texts(), QStringList{"Mass program Switch = OFF!"});
    // The switch does not have to end a command that is already posted, so the test waits for it
    // before the fixture takes the bus away.
    QTRY_VERIFY_WITH_TIMEOUT(usb_send_idle(), 10000);
}

TEST_F(MainWindow, MassProductionNumbersEachChipFromTheRecordsPool)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    {
        std::string why;
        auto rec = record::ProductionRecord::open("line.db", why);
        ASSERT_TRUE(rec) << why;
        record::PoolRange pool;
        pool.name = "P";
        pool.first = 0x00A0;
        pool.last = 0x00A1;
        pool.width = 2;
        pool.byteOrder = 1;
        ASSERT_TRUE(rec->createPool(pool)) << rec->error();
    }
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    ASSERT_TRUE(runCommand(funcReadId));
    wusb.autoErase = wusb.autoProgram = wusb.autoVerify = 1;
    wusb.autoBlank = wusb.autoWriteCfg = 0;
    wusb.secRegArea = 0;
    wusb.serialNumAddr = 0x40;
    w.setProductionRecord("line.db", "P");
    w.mass_product();
    std::vector<std::array<uint8_t, 2>> onChips;
    for (uint32_t n = 1; n <= 2; ++n) {
        QTRY_VERIFY_WITH_TIMEOUT(w.ok_number == n, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(texts().contains(QString("Chip %1 S/N 00A%2").arg(n).arg(n - 1)), 5000);
        std::unique_ptr<emu::Chip> chip = programmer_->removeChip();
        ASSERT_TRUE(chip);
        onChips.push_back({chip->memory()[0x40], chip->memory()[0x41]});
        if (n == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(texts().contains("Please Insert The chip!"), 5000);
            programmer_->insertChip(std::move(chip));
        }
    }
    EXPECT_EQ(onChips, (std::vector<std::array<uint8_t, 2>>{{0x00, 0xA0}, {0x00, 0xA1}}));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Record: 2 chips, 2 passed, 0 failed");
    // The pool is empty: the next chip is not started, the line says why.
    {
        std::string err;
        auto fresh = emu::Chip::create(spiNorChip("chip", 0x1740EF, 8u << 20), &err);
        ASSERT_TRUE(fresh) << err;
        programmer_->insertChip(std::move(fresh));
    }
    QTRY_VERIFY_WITH_TIMEOUT(texts().contains("the pool P has no number left: the line stops before chip 3"),
                             10000);
    EXPECT_EQ(w.mass.mass_program_Flag, 0);
    EXPECT_EQ(w.ok_number, 2u);
    QTRY_VERIFY_WITH_TIMEOUT(usb_send_idle(), 10000);
    std::string why;
    auto rec = record::ProductionRecord::open("line.db", why);
    ASSERT_TRUE(rec) << why;
    record::PoolState pool;
    ASSERT_TRUE(rec->pool("P", pool));
    EXPECT_EQ(pool.used, 2u);
    EXPECT_EQ(pool.inFlight, 0u) << "the run is ended";
}

TEST_F(MainWindow, ReadingTheSecurityRegistersRefreshesTheBufferChecksum)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    std::vector<uint8_t> sec(768);
    // The values run 1, 8, 15 and so on modulo 256. As 7 is odd, 256 bytes in a row take each
    // value once, so the 768 bytes are three full sets with the sum 3 * 32640 = 97920, or 0x17E80.
    for (size_t i = 0; i < sec.size(); ++i)
        sec[i] = uint8_t(i * 7 + 1);
    programmer_->withChip([&](emu::Chip* c) { c->programSecurity(sec.data(), sec.size()); });
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    // Both areas are still blank: 8388608 bytes of 0xFF add up to 0x7F800000, and 768 of them to
    // 195840, which is 0x2FD00. The sums are shown as two groups of four hex digits.
    ASSERT_EQ(w.textBuffSum->text(), "<Flash: 7F80 0000H> <Security Registres: 0002 FD00H>");

    ASSERT_TRUE(runCommand(funcReadSecReg));
    ASSERT_TRUE(texts().contains("ReadSecurityRegister = ok")) << texts().join("|").toStdString();
    uint32_t sum = 0;
    for (uint8_t b : sec)
        sum += b;
    char want[16];
    // Upper and lower 16 bits are printed separately, so 0x17E80 becomes "0001 7E80H".
    std::snprintf(want, sizeof want, "%04X %04XH", sum >> 16, sum & 0xFFFF);
    EXPECT_EQ(w.textBuffSum->text(), QString("<Flash: 7F80 0000H> <Security Registres: %1>").arg(want));
}

TEST_F(MainWindow, ProgramThenVerifyOfLoadedFileAndAVerifyDifference)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);

    std::vector<char> data(1u << 20);
    // The fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& c : data)
        c = char(rng());
    std::string file = (dir_.path() + "/image.bin").toStdString();
    std::ofstream(file, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    w.loadFilePath(QString::fromStdString(file), 1);
    // The 1 MiB written above is 0x100000, shown in two groups of four digits.
    ASSERT_TRUE(texts().contains("load File Size= 0x0010 0000")) << texts().join("|").toStdString();

    ASSERT_TRUE(runCommand(funcProgram));
    QStringList lines = texts();
    EXPECT_EQ(lines.front(), "Program Start..");
    EXPECT_TRUE(lines.contains("Program OK!")) << lines.join("|").toStdString();
    EXPECT_EQ(colourOf("Program OK!"), green);
    EXPECT_EQ(colourOf(lines.back()), red);
    EXPECT_TRUE(lines.back().startsWith("TIME: ") && lines.back().endsWith(" Sec"));

    // The clean verify comes first, so the failure further down can be put down to the one changed
    // bit.
    ASSERT_TRUE(runCommand(funcVerify));
    EXPECT_TRUE(texts().contains("Verify OK!")) << texts().join("|").toStdString();

    // The bit is flipped in the buffer while the chip keeps the programmed image. The address lies
    // inside the 1 MiB file, and the detail line has to name it as "A:0000 1234".
    UserBuff[0x1234] ^= 0x01;
    ASSERT_TRUE(runCommand(funcVerify));
    lines = texts();
    EXPECT_TRUE(lines.contains("Verify Fail!")) << lines.join("|").toStdString();
    EXPECT_EQ(colourOf("Verify Fail!"), red);
    bool detail = false;
    for (const QString& l : lines)
        if (l.startsWith("A:0000 1234")) {
            detail = true;
            EXPECT_EQ(colourOf(l), red);
        }
    EXPECT_TRUE(detail) << lines.join("|").toStdString();
}

// The longest gap between two 5 ms ticks of the window thread: the longest
// time the window could not react.
struct LongestGap {
    QElapsedTimer clock;
    // Both are in milliseconds of clock; last is the reading at the previous tick.
    qint64 last = 0, longest = 0;
    QTimer dog;
    LongestGap()
    {
        dog.setInterval(5);
        QObject::connect(&dog, &QTimer::timeout, [this] { note(); });
    }
    void note()
    {
        qint64 now = clock.elapsed();
        // A blocked thread delivers no timer events, so a block shows as one late tick: readings
        // of 5, 10 and 250 ms give gaps of 5, 5 and 240, and longest becomes 240.
        longest = std::max(longest, now - last);
        last = now;
    }
    void start()
    {
        clock.start();
        // Set to 0 together with the restarted clock, so the first gap is counted from start() and
        // includes a block before the first tick.
        last = 0;
        longest = 0;
        dog.start();
    }
};

// Closes whatever modal window is open, so that a refusal that fails to
// refuse shows up as a failed check instead of a hung test.
void closeAnyModal(QObject* owner, bool* opened)
{
    // The owner is the timer's context object: when it is destroyed, a shot still pending is
    // dropped and cannot write through opened any more.
    QTimer::singleShot(50, owner, [opened] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            *opened = true;
            m->close();
        }
    });
}

// Starts a slowed program run, tries one entry after another that would change the buffer, chip or
// settings, and compares the state with copies taken at the start. A final verify compares the
// chip with the buffer.
TEST_F(MainWindow, WhileProgrammingNothingChangesTheBufferChipOrSettings)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    std::vector<char> data(2u << 20);
    std::mt19937 rng(5);
    for (char& c : data)
        c = char(rng());
    std::string file = (dir_.path() + "/image.bin").toStdString();
    std::ofstream(file, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    std::string other = (dir_.path() + "/other.bin").toStdString();
    // A second, different file: if the busy rule let it load, the file box and the buffer sums
    // would change.
    std::ofstream(other, std::ios::binary) << std::string(4096, '\x11');
    w.loadFilePath(QString::fromStdString(file), 1);
    ASSERT_EQ(w.textDatafile->text().toStdString(), file);
    ASSERT_TRUE(runCommand(funcReadId)); // the programmer gets the chip's application
    // Every exchange answers a little late, so the program lasts a while.
    ASSERT_TRUE(programmer_->setFaultScript("delay%100=15"));

    w.richTextBox1->clear();
    w.postCommand(funcProgram);
    ASSERT_FALSE(usb_send_idle()) << texts().join("|").toStdString();
    QTest::qWait(100);
    ASSERT_FALSE(usb_send_idle()) << "the program must still run for this test";
    const QString sums = w.textBuffSum->text();
    // Whole records are copied and compared byte by byte further down, so a change in any field is
    // found, not only in the one that an action is about.
    const wusb_def record = wusb;
    const device_def device = devi;
    const fhead_def header = fhead;
    bool opened = false;
    // Declared after opened and so destroyed before it, which cancels a pending shot while the
    // flag still exists.
    QObject guard;
    struct Action {
        const char* name;
        std::function<void()> run;
    } actions[] = {
        {"select device", [&] { w.selectDeviceToolStripMenuItem->trigger(); }},
        {"device tool", [&] { w.toolbDevice->click(); }},
        {"detection", [&] { w.AutoDetectDeviceTypeToolStripMenuItem->trigger(); }},
        {"load menu", [&] { w.loadFileToolStripMenuItem->trigger(); }},
        {"load path", [&] { w.loadFilePath(QString::fromStdString(other), 1); }},
        {"options", [&] { w.optionToolStripMenuItem->trigger(); }},
        {"option tool", [&] { w.toolbOption->click(); }},
        {"spi speed", [&] { w.sPISpeedSettingToolStripMenuItem->trigger(); }},
        {"language", [&] { w.chinesToolStripMenuItem->trigger(); }},
    };
    for (const Action& a : actions) {
        w.richTextBox1->clear();
        // Queued before the action, because a dialog opened by mistake would hold a.run() in its
        // own event loop until this shot closes it. The 60 ms wait afterwards outlasts the 50 ms
        // shot, so a late one does not hit the next action.
        closeAnyModal(&guard, &opened);
        a.run();
        QTest::qWait(60);
        EXPECT_FALSE(opened) << a.name << " opened a window";
        // The worker's own lines may arrive meanwhile.
        EXPECT_EQ(texts().count("usb busy Sending!"), 1) << a.name << ": " << texts().join("|").toStdString();
        EXPECT_EQ(colourOf("usb busy Sending!"), red);
        opened = false;
    }
    // The tabs' check boxes and lists cannot be used meanwhile.
    for (QWidget* c : std::initializer_list<QWidget*>{w.checkBox2, w.checkBox3, w.comboBox1, w.comboBox2,
                                                      w.checkBoxErase, w.checkBoxSecurityReg}) {
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
        // The input is sent although the control is disabled; the comparison of the records below
        // shows that it had no effect.
        QTest::mouseClick(c, Qt::LeftButton);
    }
    QTest::keyClick(w.checkBox2, Qt::Key_Space);
    EXPECT_EQ(w.textBuffSum->text(), sums);
    EXPECT_EQ(std::memcmp(&wusb, &record, sizeof wusb), 0);
    EXPECT_EQ(std::memcmp(&devi, &device, sizeof devi), 0);
    EXPECT_EQ(std::memcmp(&fhead, &header, sizeof fhead), 0);
    EXPECT_EQ(w.textDatafile->text().toStdString(), file);

    QTRY_VERIFY_WITH_TIMEOUT(usb_send_idle(), 60000);
    // Exactly one time line: the refused actions must not have caused completion steps of their
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(texts().filter("TIME: ").size() == 1, 5000);
    EXPECT_TRUE(texts().contains("Program OK!")) << texts().join("|").toStdString();
    EXPECT_TRUE(w.checkBox2->isEnabled());
    EXPECT_TRUE(w.checkBoxErase->isEnabled());
    // The bar follows the progress value on the window's next 10 ms tick.
    QTRY_VERIFY_WITH_TIMEOUT(w.toolStripProgressBar1->value() == 100, 2000);
    EXPECT_EQ(w.toolStripProgressBar1->value(), 100);
    ASSERT_TRUE(programmer_->setFaultScript(""));
    // A byte changed in the buffer after it had been programmed would make this verify fail.
    ASSERT_TRUE(runCommand(funcVerify));
    EXPECT_TRUE(texts().contains("Verify OK!")) << texts().join("|").toStdString();
}

TEST_F(MainWindow, DetectionAndMassProductionDuringAnEraseNeverWaitForTheLink)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    // The 8 MiB chip erase takes 20 s at the real scale: 5 s here, which
    // outlasts the 2.1 s of waiting below with room for a loaded machine.
    programmer_->setTimeScale(0.25);
    wusb.eraseMode = 1;
    LongestGap gap;
    gap.start();
    w.postCommand(funcErase);
    ASSERT_FALSE(usb_send_idle());
    QTest::qWait(300);

    // The menu entry refuses at once; the dialog itself says busy at once.
    w.richTextBox1->clear();
    w.AutoDetectDeviceTypeToolStripMenuItem->trigger();
    EXPECT_EQ(texts(), QStringList{"usb busy Sending!"});
    {
        devect_device dlg(&w);
        EXPECT_EQ(dlg.labelStatus->text(), "usb busy Sending!");
        dlg.buttonDetect->click();
        EXPECT_EQ(dlg.labelStatus->text(), "usb busy Sending!");
        EXPECT_EQ(dlg.listBox1->count(), 0);
    }
    // Mass production switched on meanwhile: its ticks see the busy
    // mailbox and leave the link alone.
    uint64_t before = programmer_->exchanges();
    w.mass_product();
    QTest::qWait(1800);
    EXPECT_TRUE(texts().contains("usb now busy..")) << texts().join("|").toStdString();
    EXPECT_EQ(programmer_->exchanges(), before) << "nothing but the erase reply may cross the link";
    EXPECT_FALSE(usb_send_idle()) << "the erase must still run for this test";
    w.mass_product();
    gap.dog.stop();
    std::printf("longest window-thread block during an erase (detection, mass production): %lld ms\n",
                (long long)gap.longest);
    RecordProperty("longest_ui_block_during_erase_ms", int(gap.longest));
    QTRY_VERIFY_WITH_TIMEOUT(usb_send_idle(), 30000);
}

TEST_F(MainWindow, ClosingDuringAnEraseAsksThenReleasesTheChipAndSavesTheCatalogue)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    // The 8 MiB chip erase (20 s at the real scale) takes 3 s here: long
    // enough to be under way through both questions, which take well under
    // a second.
    programmer_->setTimeScale(0.15);
    wusb.eraseMode = 1;
    bool closed = false;
    QObject::connect(&w, &app::main::windowClosed, [&] { closed = true; });

    // "No" keeps the window and the erase.
    w.postCommand(funcErase);
    QTest::qWait(200);
    ASSERT_FALSE(usb_send_idle());
    int asked = 0;
    auto answer = [&](QMessageBox::StandardButton b) {
        QTimer::singleShot(0, &w, [&, b] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "closeQuestion");
            ++asked;
            box->button(b)->click();
        });
    };
    answer(QMessageBox::No);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(usb_send_idle());

    // "Yes" stops it; the window waits for the erase to end, without
    // freezing, and closes after the chip was released.
    fs::remove("device/torva32.dev");
    programmer_->clearLog();
    answer(QMessageBox::Yes);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.stoppingToClose());
    EXPECT_FALSE(closed);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
    EXPECT_TRUE(usb_send_idle());
    EXPECT_TRUE(fs::exists("device/torva32.dev")) << "the catalogue is written back";
    bool released = false;
    for (const emu::TransferLogEntry& e : programmer_->transferLog())
        if (e.kind == emu::TransferLogEntry::Reply && e.cmdCode == cmdChip && e.chipOp == opUnInit)
            released = e.pass;
    EXPECT_TRUE(released) << "the chip was released";
}

TEST_F(MainWindow, ProgramWarnsWhenTheSecurityRegistersHoldAnEarlierFilesBytes)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    ASSERT_EQ(wusb.secRegArea, 1);
    const QString warning = "Security registers: the buffer holds bytes that are not from the loaded file !";
    std::string both = (dir_.path() + "/both.bin").toStdString();
    std::string image((8u << 20) + 768, '\x00');
    for (size_t i = 0; i < image.size(); i += 4096)
        image[i] = char(i >> 12);
    for (size_t i = 8u << 20; i < image.size(); ++i)
        image[i] = char(i * 3);
    std::ofstream(both, std::ios::binary) << image;
    std::string small = (dir_.path() + "/small.bin").toStdString();
    std::ofstream(small, std::ios::binary) << std::string(4096, '\x42');

    w.loadFilePath(QString::fromStdString(both), 1);
    ASSERT_TRUE(runCommand(funcProgram));
    EXPECT_FALSE(texts().contains(warning)) << "the area holds this file's bytes";
    EXPECT_TRUE(texts().contains("Program OK!")) << texts().join("|").toStdString();

    w.loadFilePath(QString::fromStdString(small), 1);
    ASSERT_TRUE(runCommand(funcProgram));
    QStringList lines = texts();
    ASSERT_TRUE(lines.contains(warning)) << lines.join("|").toStdString();
    EXPECT_LT(lines.indexOf(warning), lines.indexOf("Program Start..")) << "before the run";
    EXPECT_EQ(colourOf(warning), TextMeaning::Warning) << "a warning";
}

// Qt's own texts (standard buttons, the file chooser) switch with the
// language, and the first window fits the screen it opens on.
TEST_F(MainWindow, QtTextsFollowTheLanguageAndTheWindowFitsTheScreen)
{
    chooseChip("Winbond", "W25Q64JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_LE(w.frameGeometry().width(), std::max(screen.width(), w.minimumSizeHint().width()));
    EXPECT_LE(w.frameGeometry().height(), std::max(screen.height(), w.minimumSizeHint().height()));
    EXPECT_GE(w.frameGeometry().left(), screen.left());
    EXPECT_GE(w.frameGeometry().top(), screen.top());
    w.chinesToolStripMenuItem_Click();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
    w.englishToolStripMenuItem_Click();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST_F(MainWindow, KeysDroppedFilesAndTheBusyRuleOnThem)
{
    chooseChip("Winbond", "W25Q64JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    EXPECT_EQ(w.loadFileToolStripMenuItem->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(w.saveFileToolStripMenuItem->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(w.programToolStripMenuItem->shortcut(), QKeySequence(Qt::Key_F8));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.richTextBox1->clear();
    QTest::keyClick(&w, Qt::Key_F8);
    EXPECT_EQ(texts().join("|"), "usb not Connent !") << "F8 is Program";

    std::string file = (dir_.path() + "/dropped.hex").toStdString();
    std::ofstream(file, std::ios::binary) << ":0400000001020304F2\r\n:00000001FF\r\n";
    auto drop = [&] {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        // A source that proposes a move: the window only copies, so the
        // source keeps its file.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                           Qt::NoModifier);
        dropped.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(&w, &dropped);
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    };
    usb_send_func = funcErase; // as if a command ran
    w.richTextBox1->clear();
    drop();
    EXPECT_EQ(texts(), QStringList{"usb busy Sending!"});
    EXPECT_NE(UserBuff[0], 0x01);
    usb_send_func = 0;
    w.richTextBox1->clear();
    drop();
    EXPECT_EQ(w.textDatafile->text().toStdString(), file);
    EXPECT_TRUE(texts().contains("loadFile Size = 0x0000 0004")) << texts().join("|").toStdString();
    EXPECT_EQ(UserBuff[0], 0x01);
}

TEST_F(MainWindow, UiThreadStaysResponsiveWhileSixteenMegabytesAreProgrammed)
{
    chooseChip("Winbond", "W25Q128JV");
    attachProgrammer(0x1840EF, 16u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    std::mt19937 rng(11);
    for (size_t i = 0; i < (16u << 20); ++i)
        UserBuff[i] = uint8_t(rng());
    // The buffer was filled without loading a file, so the end of the range is set by hand to the
    // chip's full 16 MiB (0x1000000).
    wusb.programEnd = 16u << 20;

    // A watchdog on the window thread: the longest gap between two of its
    // 5 ms ticks is the longest time the window could not react.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer dog;
    dog.setInterval(5);
    QObject::connect(&dog, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    w.richTextBox1->clear();
    dog.start();
    // Taken again right before the command, so the time spent since the clock started does not
    // count as a gap.
    last = clock.elapsed();
    w.postCommand(funcProgram); // the pre-operation check runs on this thread, and counts
    QElapsedTimer t;
    t.start();
    bool done = false;
    // The short waits run the window's event loop and with it the watchdog. A run that never
    // completes leaves the loop after 120 seconds and fails at the assertion below.
    while (!done && t.elapsed() < 120000) {
        QTest::qWait(20);
        for (const QString& s : texts())
            done |= s.startsWith("TIME: ");
    }
    dog.stop();
    // Asserted before the figures are reported, so a run that was cut off does not leave a
    // misleading number.
    ASSERT_TRUE(done);
    EXPECT_TRUE(texts().contains("Program OK!")) << texts().join("|").toStdString();
    std::printf("longest window-thread block while programming 16 MiB: %lld ms (total %lld ms)\n",
                (long long)longest, (long long)t.elapsed());
    RecordProperty("longest_ui_block_ms", int(longest));
}

} // namespace

namespace {

// The programmer's versions and the maker's core reads run off the window's
// thread: the entry returns before the read, the lines come when it has
// ended, and meanwhile the window counts as busy and posts nothing.
TEST_F(MainWindow, VersionsAndCoreReadsRunOffTheWindowThread)
{
    chooseChip("Winbond", "W25Q64JV");
    attachProgrammer(0x1740EF, 8u << 20);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
    VersionsReply held;
    // A direct read supplies the reference for the three lines that the window has to print.
    ASSERT_TRUE(readProgrammerVersions(held));

    w.richTextBox1->clear();
    w.richTextBox1_DoubleClick();
    EXPECT_TRUE(texts().isEmpty()) << texts().join("|").toStdString();
    EXPECT_TRUE(w.operationRunning());
    QTRY_COMPARE_WITH_TIMEOUT(texts().size(), 3, 10000);
    EXPECT_EQ(texts()[0], QString::fromStdString(held.appName));
    EXPECT_EQ(texts()[1], QString::fromStdString(held.infoText));
    EXPECT_TRUE(texts()[2].startsWith(QString::fromStdString(held.versionText) + " = "))
        << texts()[2].toStdString();
    EXPECT_EQ(colourOf(texts()[2]), red);
    EXPECT_FALSE(w.operationRunning());

    std::vector<uint8_t> core;
    ASSERT_TRUE(read_core_blocks(coreMainStart, 4, core));
    // The direct read above gives the expected data. The global buffer is cleared afterwards, so a
    // match at the end can only come from the window's own read.
    std::memset(mainCore_buff, 0, sizeof mainCore_buff);
    w.richTextBox1->clear();
    w.readsCoreToolStripMenuItem->trigger();
    EXPECT_EQ(texts(), QStringList{"ReadMainCore_app"});
    EXPECT_TRUE(w.operationRunning());
    // A command posted during the read is refused by the window itself: usb_send is idle at this
    // time, so its state alone would have let the command through.
    w.postCommand(funcBlank);
    EXPECT_TRUE(texts().contains("usb busy.. !")) << texts().join("|").toStdString();
    EXPECT_TRUE(usb_send_idle()) << "nothing is posted while the read runs";
    QTRY_VERIFY_WITH_TIMEOUT(texts().contains("Core 128K data save at DIR: /Core/Main.core"), 10000);
    EXPECT_FALSE(w.operationRunning());
    EXPECT_EQ(std::memcmp(mainCore_buff, core.data(), core.size()), 0);
    std::ifstream saved(dir_.filePath("Core/Main.core").toStdString(), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // Comparing the vectors checks the length of the saved file too, which the comparison of the
    // buffer above cannot do.
    EXPECT_EQ(file, core);
}

} // namespace
