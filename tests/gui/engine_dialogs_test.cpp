// SPDX-License-Identifier: GPL-3.0-or-later
// The operation engine's windows on the offscreen platform against the
// in-process emulated programmer: offline download.
#include "gui_fixture.h"

#include "buffer/buffer_sums.h"
#include "buffer/gui/serial_num.h"
#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/companion_files.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/gui/download.h"
#include "engine/gui/usbInstall.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/colours.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

using namespace guitest;

// A run folder with the built application directory; the window opens on a
// chosen chip with an emulated programmer of a chosen kind.
class EngineDialogs : public WindowTest {
  protected:
    // The chip of that name from the catalogue in the socket.
    void attach(const std::string& chip, emu::ProgrammerConfig config = {})
    {
        // The qualified name is needed: this attach hides the base one, which takes the chip's
        // parameters and not a name.
        WindowTest::attach(catalogueChip(chip), config);
    }
    app::main& open(bool connect = true)
    {
        WindowTest::open();
        // Tests without a programmer pass false, since the connection flag would never become 1
        // for them.
        if (connect) {
            EXPECT_TRUE(waitFor([] { return UsbConnectStatus.load() == 1; }));
            QTest::qWait(600); // the window's 500 ms pass shows the connection
        }
        return *window_;
    }
    void closeWindow()
    {
        // The base TearDown runs here in mid-test and again when the test ends, so it has to bear
        // a second call. Afterwards a test can choose a chip and open a new window without another
        // SetUp.
        window_->close();
        WindowTest::TearDown();
    }
    bool offlineMenuShown() const
    {
        // The menu's action tells whether the entry is offered. The QMenu itself is a popup and
        // counts as visible only while it is open.
        return window_->OfflineDataManagementToolStripMenuItem->menuAction()->isVisible();
    }
};

// ---------------------------------------------------------------------------
// Offline download
// ---------------------------------------------------------------------------

TEST_F(EngineDialogs, OfflineDownloadFillsTheProgrammerAndShowsItsProgress)
{
    // One I2C EEPROM and one SPI NOR chip, the second 16u << 20 = 16777216 bytes long.
    struct Case {
        const char* maker;
        const char* device;
        uint32_t size;
        int finalProgress; // 99 without security registers, 100 with them
    } cases[] = {
        {"ATMEL", "AT24C256", 32768, 99},
        {"Winbond", "W25Q128JV", 16u << 20, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        chooseChip(c.maker, c.device);
        attach(c.device);
        open();
        ASSERT_TRUE(offlineMenuShown());
        // Seeding with the chip's size gives the same bytes on each run, so a failure can be
        // repeated.
        std::mt19937 rng(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            UserBuff[i] = uint8_t(rng());
        // The loop above wrote straight into the buffer, so the sums are computed again before the
        // dialog opens.
        userDataCheckSum();
        {
            download dlg(window_.get());
            dlg.show();
            // Collects each value the bar takes, so that values passed through on the way are
            // checked as well as the last one.
            std::vector<int> seen;
            QObject::connect(dlg.progressBar1, &QProgressBar::valueChanged,
                             [&](int v) { seen.push_back(v); });
            // The click returns while the download is still running; the checks that follow depend
            // on that.
            QTest::mouseClick(dlg.button2, Qt::LeftButton);
            EXPECT_TRUE(dlg.downloading());
            EXPECT_FALSE(dlg.button2->isEnabled()) << "no second start while it runs";
            EXPECT_FALSE(dlg.comboBox2->isEnabled()) << "the record stays as it was posted";
            // The wait looks only for the start of the closing line. Whether the download
            // succeeded is decided by the full match below.
            ASSERT_TRUE(waitFor([&] { return dlg.label3->text().startsWith("TIME: "); }, 60000))
                << qPrintable(dlg.label3->text());
            // The time may take one to seven characters, with an exponent allowed: 12.3456 and
            // 1.2e-05 both just fit.
            EXPECT_TRUE(QRegularExpression(R"(^TIME: [0-9.e-]{1,7} Sec    DownLoad file = OK! $)")
                            .match(dlg.label3->text())
                            .hasMatch())
                << qPrintable(dlg.label3->text());
            // Events run a little longer before the bar is read, so a value set just after the
            // label still counts.
            QTest::qWait(60);
            EXPECT_EQ(dlg.progressBar1->value(), c.finalProgress);
            ASSERT_FALSE(seen.empty());
            for (int v : seen)
                EXPECT_LE(v, 100);
            EXPECT_TRUE(dlg.button2->isEnabled());
            // The programmer's memory must hold the buffer byte for byte from address 0, whatever
            // the dialog reported.
            EXPECT_EQ(programmer_->readMemory(0, c.size), std::vector<uint8_t>(UserBuff, UserBuff + c.size));
            dlg.close();
        }
        // Ends this case's window and programmer so the next chip starts from a fresh pair.
        closeWindow();
    }
}

// Two refusals, each given in the label as soon as the click returns: a programmer of the wrong
// kind, and one with too little room. Neither may leave the dialog in its downloading state.
TEST_F(EngineDialogs, OfflineDownloadRefusesWhatTheProgrammerCannotTake)
{
    // Kind N: no offline menu and no download.
    chooseChip("Winbond", "W25Q128JV");
    emu::ProgrammerConfig kindN;
    kindN.hwKind = 'N';
    attach("W25Q128JV", kindN);
    open();
    EXPECT_FALSE(offlineMenuShown());
    {
        download dlg(window_.get());
        dlg.show();
        QTest::mouseClick(dlg.button2, Qt::LeftButton);
        EXPECT_EQ(dlg.label3->text().toStdString(), "Device can't download!");
        EXPECT_FALSE(dlg.downloading());
    }
    closeWindow();

    // A user area smaller than the chip.
    chooseChip("Winbond", "W25Q128JV");
    emu::ProgrammerConfig small;
    // 8u << 20 is 8388608 bytes, half of what the W25Q128JV needs.
    small.capacity = 8u << 20;
    attach("W25Q128JV", small);
    open();
    EXPECT_TRUE(offlineMenuShown());
    // Clears what connecting put into the log, so the search at the end sees only what came after.
    programmer_->clearLog();
    {
        download dlg(window_.get());
        dlg.show();
        QTest::mouseClick(dlg.button2, Qt::LeftButton);
        EXPECT_EQ(dlg.label3->text().toStdString(), "Out of range!");
        EXPECT_FALSE(dlg.downloading());
    }
    // Gives the worker time to act on a command posted by mistake; checking at once could miss it.
    QTest::qWait(100);
    EXPECT_EQ(usb_send_func_bank.load(), 0u) << "nothing was posted";
    // The refusal has to come before the programmer's user area is erased, or its old contents
    // would be lost.
    for (const auto& e : programmer_->transferLog())
        EXPECT_FALSE(e.kind == emu::TransferLogEntry::Command && e.cmdCode == cmdUserErase);
}

// Follows the two settings from wusb into the combo boxes, back from the boxes into wusb, and
// through closing and reopening the window.
TEST_F(EngineDialogs, OfflineSettingsFollowTheDialogAndSurviveARestart)
{
    // With 1 as the third argument the dialog comes up in Chinese, which the texts below expect.
    chooseChip("ATMEL", "AT24C256", 1);
    open(false);
    // Both modes are set before the dialog is built, because it fills its boxes and the two
    // offline flags from them.
    wusb.eraseMode = 1;
    wusb.offlineControlMode = 1;
    {
        download dlg(window_.get());
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "脱机下载");
        EXPECT_EQ(dlg.button2->text(), "数据下载");
        EXPECT_EQ(items(dlg.listBox1), (QStringList{"编程", "校验"}));
        EXPECT_FALSE(dlg.listBox1->isEnabled());
        EXPECT_FALSE(dlg.comboBox1->isEnabled()) << "no erase item for an I2C EEPROM";
        EXPECT_FALSE(dlg.checkBox1->isEnabled()) << "ID check only for SPI NOR";
        EXPECT_FALSE(dlg.button1->isEnabled());
        EXPECT_EQ(dlg.comboBox2->currentText(), "机台_控制");
        // Just one of the two flags is set at a time: mode 1 sets offlineAteFlag, mode 0 sets
        // offlinePinsFlag.
        EXPECT_EQ(wusb.offlineAteFlag, 1);
        EXPECT_EQ(wusb.offlinePinsFlag, 0);

        // The box's order runs against the stored value: index 1 stands for mode 0.
        dlg.comboBox2->setCurrentIndex(1);
        EXPECT_EQ(wusb.offlineControlMode, 0);
        EXPECT_EQ(wusb.offlineAteFlag, 0);
        EXPECT_EQ(wusb.offlinePinsFlag, 1);
        // The box is disabled for this chip, but that stops only the user; setting the index in
        // code still reaches wusb. Here too index 1 gives 0.
        dlg.comboBox1->setCurrentIndex(1);
        EXPECT_EQ(wusb.eraseMode, 0);
        // Nothing is attached, yet the answer is about the device: whether it can download is
        // asked before whether it is connected.
        QTest::mouseClick(dlg.button2, Qt::LeftButton);
        EXPECT_EQ(dlg.label3->text().toStdString(), "Device can't download!");
        // With this flag set the first question passes, and the click gets as far as the missing
        // connection.
        offLineDownLoad_isOn_Falg.store(1); // as a programmer that went away leaves it
        QTest::mouseClick(dlg.button2, Qt::LeftButton);
        EXPECT_EQ(dlg.label3->text().toStdString(), "usb Not connect!");
        dlg.close();
    }
    // Closing the dialog clears both flags, while the modes they were derived from stay.
    EXPECT_EQ(wusb.offlineAteFlag, 0);
    EXPECT_EQ(wusb.offlinePinsFlag, 0);
    closeWindow();

    // No chip is chosen again before this open, so the window comes up on what the first run left
    // behind.
    open(false);
    EXPECT_EQ(wusb.eraseMode, 0);
    EXPECT_EQ(wusb.offlineControlMode, 0);
    // A new dialog must show the entries belonging to mode 0 in both boxes.
    download dlg;
    EXPECT_EQ(dlg.comboBox1->currentText(), "非空擦除");
    EXPECT_EQ(dlg.comboBox2->currentText(), "检测引脚控制");
}

// Both buttons open modal windows and do not return until these close, so each click needs a timer
// set beforehand to work the window from inside its event loop. No programmer is needed for
// either.
TEST_F(EngineDialogs, OfflineDialogOpensTheRegisterEditorAndTheSerialNumbers)
{
    chooseChip("Winbond", "W25Q128JV");
    open(false);
    download dlg(window_.get());
    dlg.show();
    ASSERT_TRUE(dlg.button1->isEnabled());
    ASSERT_TRUE(dlg.button3->isEnabled());

    // The editor comes up over the dialog (it shows the caller's title
    // "device Config " only until it has filled itself).
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* c = qobject_cast<config2*>(w)) {
            title = c->windowTitle();
            c->close();
        } else if (w && w != &dlg) {
            // Some other modal window is closed as well; otherwise the click would never return.
            // The title then stays empty and the check below fails.
            w->close();
        }
    });
    QTest::mouseClick(dlg.button1, Qt::LeftButton);
    EXPECT_EQ(title.toStdString(), "Config Option") << "config2 was opened";

    // Numbering switched on in the serial dialog: the status line says so and
    // the checksum box follows the number written into the buffer.
    const QString sumBefore = dlg.textBox2->text();
    // Shows that the timer really met the serial dialog; without it the later checks could not
    // tell a missing dialog from a wrong result.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        if (auto* s = qobject_cast<serial_num*>(QApplication::activeModalWidget())) {
            s->checkNumEnable->click();
            s->valueBox[0]->setText("5A");
            s->buttonOK->click();
            answered = true;
        }
        // Closes whatever is still open after OK, be it the serial dialog or a message over it, so
        // the click can return.
        if (QWidget* w = QApplication::activeModalWidget(); w && w != &dlg) w->close();
    });
    QTest::mouseClick(dlg.button3, Qt::LeftButton);
    ASSERT_TRUE(answered);
    EXPECT_EQ(wusb.serialNumEnable, 1);
    EXPECT_EQ(dlg.label3->text().toStdString(), "Serial Num = Enable ");
    EXPECT_NE(dlg.textBox2->text(), sumBefore);
    // The box must agree with the stored checksum, not merely differ from before. The casts keep
    // all 32 bits for a function that takes a signed number.
    EXPECT_EQ(dlg.textBox2->text().toStdString(), decToHex(int32_t(uint32_t(wusb.bufferChecksum))));
}

// ---------------------------------------------------------------------------
// Firmware Update entry
// ---------------------------------------------------------------------------

TEST_F(EngineDialogs, FirmwareUpdateRewritesTheApplicationOnlyWhileIdle)
{
    // First without a programmer: the entry stays enabled and answers with a single line.
    chooseChip("Winbond", "W25Q128JV");
    open(false);
    EXPECT_TRUE(window_->firmwareUpdateToolStripMenuItem->isEnabled());
    window_->richTextBox1->clear();
    window_->firmwareUpdateToolStripMenuItem->trigger();
    EXPECT_EQ(texts(), QStringList{"usb not Connent !"});
    closeWindow();

    chooseChip("Winbond", "W25Q128JV");
    attach("W25Q128JV");
    open();
    // A slow erase keeps the mailbox busy: the entry refuses and writes nothing.
    programmer_->setTimeScale(0.1);
    window_->postCommand(funcErase);
    // The refusal below is tested only if the erase is still under way, so this stops the test
    // when it has already finished.
    ASSERT_FALSE(usb_send_idle());
    // Counts the application writes since the log was last cleared, so clearLog has to come before
    // each step that is measured.
    auto coreWrites = [this] {
        int n = 0;
        for (const auto& e : programmer_->transferLog())
            n += e.kind == emu::TransferLogEntry::Command && e.cmdCode == cmdCoreWrit;
        return n;
    };
    programmer_->clearLog();
    window_->richTextBox1->clear();
    window_->firmwareUpdateToolStripMenuItem->trigger();
    EXPECT_EQ(texts(), QStringList{"usb busy Sending!"});
    EXPECT_EQ(coreWrites(), 0);
    ASSERT_TRUE(waitFor([] { return usb_send_idle(); }));
    programmer_->setTimeScale(0);
    // Longer than the window's 500 ms pass, so lines still due from the erase can appear before
    // the text is cleared.
    QTest::qWait(600);

    programmer_->clearLog();
    window_->richTextBox1->clear();
    window_->firmwareUpdateToolStripMenuItem->trigger();
    EXPECT_EQ(texts(), (QStringList{"download APP = OK !", "download Config = OK !"}));
    EXPECT_EQ(coreWrites(), 2) << "both 32 KiB blocks of the application";
    // Two blocks of 32768 bytes make the 65536 compared here.
    EXPECT_EQ(programmer_->readMemory(0x08010000, 65536), std::vector<uint8_t>(app_buff, app_buff + 65536));

    // A written block that reads back otherwise is no OK. The worker is
    // stopped (the link kept), so the exchanges are only the entry's.
    auto firstCoreRead = [this] {
        // Zero means that no read was found. The !first test keeps the earliest one, as later
        // reads would otherwise overwrite it.
        uint64_t first = 0;
        for (const auto& e : programmer_->transferLog())
            if (e.kind == emu::TransferLogEntry::Command && e.cmdCode == cmdCoreRead && !first)
                first = e.exchange;
        return first;
    };
    usb_send::usb_Colse();
    ASSERT_TRUE(cusb.Connent());
    // With the worker stopped nothing else sets this flag, and the entry would take the programmer
    // for absent.
    UsbConnectStatus.store(1);
    // A first run without faults finds the number of the read, and a second run has that exchange
    // corrupted. This relies on both runs making the same exchanges after a script is set.
    ASSERT_TRUE(programmer_->setFaultScript(""));
    programmer_->clearLog();
    window_->firmwareUpdateToolStripMenuItem->trigger();
    const uint64_t read = firstCoreRead();
    ASSERT_GT(read, 0u) << "the entry reads the application back";
    ASSERT_TRUE(programmer_->setFaultScript("corrupt@" + std::to_string(read)));
    window_->richTextBox1->clear();
    window_->firmwareUpdateToolStripMenuItem->trigger();
    // The failed check ends the update: no line about the configuration follows.
    EXPECT_EQ(texts(), (QStringList{"download APP = Fail !", "Read back check = Fail !"}));
}

// ---------------------------------------------------------------------------
// USB access
// ---------------------------------------------------------------------------

TEST_F(EngineDialogs, UsbRuleInstallRunsFixedCommandsThroughPkexec)
{
    // A pkexec that notes its arguments (and what install reads from its
    // input) and answers with the status asked for.
    QTemporaryDir bin, packaged;
    const QString log = bin.filePath("calls");
    {
        QFile f(bin.filePath("pkexec"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each argument is written with a bar after it and each call ends its line, so the
        // arguments a and b give a|b|. Input is copied only for a call that names /dev/stdin.
        f.write("#!/bin/sh\nprintf '%s|' \"$@\" >> \"$FAKE_PKEXEC_LOG\"\necho >> \"$FAKE_PKEXEC_LOG\"\n"
                "case \"$*\" in *' /dev/stdin '*) cat > \"$FAKE_PKEXEC_LOG.in\" ;; esac\n"
                "exit \"$FAKE_PKEXEC_STATUS\"\n");
        // Without the execute permission the search through PATH would pass this file over.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + oldPath);
    qputenv("FAKE_PKEXEC_LOG", log.toLocal8Bit());
    // The user's folder holds a rule too: it is never what is installed.
    AppPath = bin.path().toStdString();
    const QString install = "/usr/bin/install|-m|0644|-T|--|/dev/stdin|/etc/udev/rules.d/60-torva32.rules|";
    const QString reload = "/usr/bin/udevadm|control|--reload-rules|";
    const QString trigger =
        "/usr/bin/udevadm|trigger|--action=add|--subsystem-match=usb|--attr-match=idVendor=0483|"
        "--attr-match=idProduct=1499|";
    // The calls differ by case: a built-in rule is installed, then reloaded and triggered; a
    // refused install stops the sequence after one call; a packaged rule needs no install.
    struct Case {
        const char* what;
        bool packagedRule;
        const char* status;
        QStringList calls;
        const char* text;
        TextMeaning colour;
    } cases[] = {
        {"the program's own rule",
         false,
         "0",
         {install, reload, trigger},
         "setup usb driver = Ok!",
         TextMeaning::Success},
        {"refused by the administrator",
         false,
         "1",
         {install},
         "setup usb driver = Fail!",
         TextMeaning::Failure},
        {"the package's rule", true, "0", {reload, trigger}, "setup usb driver = Ok!", TextMeaning::Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script appends to its log, so calls of the case before would be counted again. A
        // left-over input file would also fail the packaged case, which expects none.
        QFile::remove(log);
        QFile::remove(log + ".in");
        if (c.packagedRule) {
            // An empty file is enough, since only its presence is asked for. It stays in the
            // folder, so the packaged case has to be the last in the table.
            QFile f(packaged.filePath("60-torva32.rules"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        qputenv("FAKE_PKEXEC_STATUS", c.status);
        usbInstall dlg;
        // Both places are redirected so that a rule installed on the machine running the test
        // cannot change the plan.
        dlg.ruleSources.packagedDirs = {packaged.path().toStdString()};
        dlg.ruleSources.installedDataDir.clear();
        // The sources were changed after the dialog was built, so the button and the label are
        // brought up to date here.
        dlg.showPlan();
        EXPECT_EQ(dlg.button1->text().startsWith("Reload"), c.packagedRule)
            << dlg.button1->text().toStdString();
        EXPECT_EQ(dlg.labelRule->text().contains(packaged.path()), c.packagedRule);
        dlg.show();
        QTest::mouseClick(dlg.button1, Qt::LeftButton);
        EXPECT_FALSE(dlg.button1->isEnabled());
        // The commands run while events are handled, and the button stays disabled until they have
        // finished.
        ASSERT_TRUE(waitFor([&] { return !dlg.installing(); }));
        EXPECT_EQ(dlg.textBox1->text().toStdString(), c.text);
        EXPECT_EQ(dlg.textBox1->palette().color(QPalette::Text), meaningOnBase(c.colour, dlg.palette()));
        EXPECT_TRUE(dlg.button1->isEnabled());
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Comparing the whole list checks the order and number of calls too. Skipping empty parts
        // drops the one after the last line end.
        EXPECT_EQ(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts), c.calls);
        QFile in(log + ".in");
        if (!c.packagedRule) {
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(in.readAll().toStdString(), usbRuleBuiltIn()) << "install read the compiled-in rule";
        } else {
            EXPECT_FALSE(in.exists());
        }
    }
    qputenv("PATH", oldPath);
}

// Takes the access check through its three answers by adding files one step at a time: no
// programmer, a programmer without access, and access. Then it turns the setup pages once round.
TEST_F(EngineDialogs, UsbAccessCheckAndSetupPages)
{
    // A model of sysfs with the programmer on bus 1, device 4.
    QTemporaryDir sys, dev;
    // Creates missing folders on the way to the file. A failed ASSERT leaves only this lambda, not
    // the test.
    auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // A device with other IDs comes first: it must not be taken for the programmer.
    write(sys.filePath("1-2/idVendor"), "1d6b\n");
    write(sys.filePath("1-2/idProduct"), "0002\n");
    usbInstall dlg;
    dlg.sysfsDevices = sys.path();
    dlg.devRoot = dev.path();
    dlg.button2_Click();
    EXPECT_TRUE(dlg.textBox1->text().startsWith("No programmer (USB 0483:1499) found"));
    write(sys.filePath("1-3/idVendor"), "0483\n");
    write(sys.filePath("1-3/idProduct"), "1499\n");
    // Bus 1 and device 4 become the path 001/004, each number filled up to three digits.
    write(sys.filePath("1-3/busnum"), "1\n");
    write(sys.filePath("1-3/devnum"), "4\n");
    dlg.button2_Click();
    EXPECT_EQ(dlg.textBox1->text().toStdString(),
              "No access to " + dev.path().toStdString() +
                  "/001/004: install the USB access rule, then replug the "
                  "programmer");
    EXPECT_EQ(dlg.textBox1->palette().color(QPalette::Text),
              meaningOnBase(TextMeaning::Failure, dlg.palette()));
    // Any file this user can open will do as the device node; until now the path did not exist,
    // which counted as no access.
    write(dev.filePath("001/004"), "");
    dlg.button2_Click();
    EXPECT_EQ(dlg.textBox1->text().toStdString(),
              "USB access = Ok: " + dev.path().toStdString() + "/001/004");

    // Seven pages, the first on opening, wrapping after the seventh.
    EXPECT_EQ(dlg.page(), 0);
    QImage first = dlg.pictureBox1->pixmap().toImage();
    // Pages 1 to 6 must each differ from the first picture. At i = 7 the remainder is 0 and the
    // first picture must be back.
    for (int i = 1; i <= 7; ++i) {
        QTest::mouseClick(dlg.button3, Qt::LeftButton);
        EXPECT_EQ(dlg.page(), i % 7);
        EXPECT_EQ(dlg.pictureBox1->pixmap().toImage() == first, i == 7) << i;
    }
}

} // namespace
