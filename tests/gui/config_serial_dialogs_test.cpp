// SPDX-License-Identifier: GPL-3.0-or-later
// The register editor and the serial number dialog on the offscreen
// platform, and the main window's entries that open them: what they show in
// both languages, what reaches wusb and the buffer, and that they change
// nothing while an operation owns the settings.
#include "gui_fixture.h"

#include "buffer/buffer_sums.h"
#include "buffer/gui/serial_num.h"
#include "buffer/serial_rules.h"
#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/wusb.h"
#include "config/config_file.h"
#include "config/gui/config2.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/msgbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace guitest;

// Runs fn on the next modal dialog that comes up and closes it if fn left it
// open; gives up after a few seconds so a test cannot hang.
void onNextModal(std::function<void(QWidget*)> fn)
{
    // On the heap because this function returns before the dialog exists. The caller then opens
    // the dialog, whose own event loop fires the timer. Anything fn captures by reference must
    // live until then.
    auto* timer = new QTimer;
    // Shared, because the lambda's captures are const and a plain int could not be counted up.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, fn] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            // 500 ticks of 10 ms, about five seconds without a visible modal dialog.
            if (++*tries > 500) timer->deleteLater();
            return;
        }
        // Stopped before fn runs: fn may spin the event loop itself, and another tick would then
        // call it a second time.
        timer->stop();
        fn(w);
        // A dialog left open would keep the caller's blocking call from returning.
        if (w->isVisible()) w->close();
        // Deleted later, since this code runs inside the timer's own signal.
        timer->deleteLater();
    });
    timer->start(10);
}

// The dialogs take their input from the globals devi, wusb and UserBuff and write back to them, so
// tests prepare those first, then construct the dialog, and afterwards check both the widgets and
// the globals.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        testApp();
        resetAll();
        config_reset();
    }
    // A nonzero value marks a running operation and makes the dialogs read-only. TearDown also
    // runs after a failed ASSERT, so the mark does not outlive the test.
    void TearDown() override { usb_send_func.store(0); }
    // Type and count go into both the device record and wusb, the register values into wusb alone.
    static void registers(uint8_t type, uint8_t count, uint8_t r1, uint8_t r2, uint8_t r3)
    {
        devi.chipType = wusb.chipType = type;
        devi.configRegCount = wusb.configRegCount = count;
        wusb.configReg1 = r1;
        wusb.configReg2 = r2;
        wusb.configReg3 = r3;
    }
    static QString heading(QTableWidget* g, int column) { return g->horizontalHeaderItem(column)->text(); }
    static void chip(uint32_t size)
    {
        devi.chipSize = size;
        wusb.chipSize = size;
        wusb.chipType = chipTypeSpiNor;
        // Called last: it takes no arguments, so the size and type it may need must already be in
        // the globals.
        fillBufferForChip();
    }
};

// ---- register editor ---------------------------------------------------------

TEST_F(Dialogs, EditorWithOneRegisterShowsOneGridAndSetsBitSeven)
{
    registers(1, 1, 0x00, 0x00, 0x00);
    config2 d;
    // isVisible() is false for every child of a dialog that is not shown, so the visibility checks
    // need this call.
    d.show();
    EXPECT_EQ(d.windowTitle(), "Config Option");
    EXPECT_TRUE(d.dataGridView[0]->isVisible());
    EXPECT_FALSE(d.dataGridView[1]->isVisible());
    EXPECT_FALSE(d.pictureBox[2]->isVisible());
    QTableWidget* g = d.dataGridView[0];
    ASSERT_EQ(g->rowCount(), 8);
    EXPECT_EQ(g->item(0, 0)->text(), "S7");
    EXPECT_EQ(g->item(7, 0)->text(), "S0");
    // No description entry: the default names of register 1.
    EXPECT_EQ(g->item(7, 1)->text(), "BUSY");
    EXPECT_EQ(g->item(6, 1)->text(), "WEL");
    EXPECT_EQ(heading(g, 1), "Status Register 1");
    EXPECT_EQ(heading(g, 2), "00");
    EXPECT_EQ(d.textBox58->text(), "Note1:'Security Register' Cannot be changed once write ");
    EXPECT_EQ(d.button1->text(), "Default Velue");

    for (QComboBox* box : d.comboBox)
        EXPECT_FALSE(box->isVisible());
    // The arguments are grid and row. Selectors are numbered grid * 8 + row, and row 0 is the
    // highest bit.
    d.dataGridView_CellClick(0, 0);
    EXPECT_TRUE(d.comboBox[0]->isVisible());
    d.dataGridView_CellClick(0, 3);
    EXPECT_FALSE(d.comboBox[0]->isVisible()) << "one selector at a time";
    EXPECT_TRUE(d.comboBox[3]->isVisible());
    // Selector 0 belongs to S7, so 1 turns 0x00 into 0x80. The selector is hidden by now, but its
    // change still counts.
    d.comboBox[0]->setCurrentIndex(1);
    EXPECT_EQ(wusb.configReg1, 0x80);
    EXPECT_EQ(heading(g, 2), "80");
    EXPECT_EQ(g->item(0, 2)->text(), "1");
    d.button3->click(); // Cancel keeps the edit
    EXPECT_EQ(wusb.configReg1, 0x80);
}

TEST_F(Dialogs, EditorForSpiNandShowsFeatureRegistersAndChangesNothingOnOpening)
{
    // Three different values reveal the order: for this type grid 0 shows configReg3 and grid 2
    // shows configReg1, the reverse of their numbers.
    registers(2, 3, 0x11, 0x22, 0x38);
    wusb.configDefault1 = 0x01;
    wusb.configDefault2 = 0x02;
    wusb.configDefault3 = 0x03;
    config2 d;
    d.show();
    // Filling the selectors changes their index. Those changes must not be written back as edits,
    // or opening the editor would alter the registers.
    EXPECT_EQ(wusb.configReg1, 0x11);
    EXPECT_EQ(wusb.configReg2, 0x22);
    EXPECT_EQ(wusb.configReg3, 0x38);
    EXPECT_EQ(heading(d.dataGridView[0], 1), "Status Register 1 address:0xA0");
    EXPECT_EQ(heading(d.dataGridView[0], 2), "38");
    EXPECT_EQ(heading(d.dataGridView[2], 1), "Status Register 3 address:0xC0");
    EXPECT_EQ(heading(d.dataGridView[2], 2), "11");
    EXPECT_EQ(d.dataGridView[2]->item(0, 0)->text(), "S23");
    // Row 2 of grid 0 is bit 5, and 0x38 is 0011 1000.
    EXPECT_EQ(d.comboBox[2]->currentText(), "1") << "bit 5 of 0x38";
    // Row 7 is bit 0, so 0x38 becomes 0x39; configReg1, shown in grid 2, must stay untouched.
    d.comboBox[7]->setCurrentIndex(1); // last row of grid 1
    EXPECT_EQ(wusb.configReg3, 0x39);
    EXPECT_EQ(wusb.configReg1, 0x11);

    d.button1->click();
    EXPECT_EQ(wusb.configReg1, 0x01);
    EXPECT_EQ(wusb.configReg2, 0x02);
    EXPECT_EQ(wusb.configReg3, 0x03);
    EXPECT_EQ(heading(d.dataGridView[0], 2), "03");
    EXPECT_EQ(heading(d.dataGridView[2], 2), "01");
    // Selector 23 is grid 2, row 7: bit 0 of configReg1, now the default 0x01.
    EXPECT_EQ(d.comboBox[23]->currentText(), "1");
}

TEST_F(Dialogs, EditorCollapsesGroupsAndShowsNothingForNandWithTwoRegisters)
{
    registers(1, 3, 0, 0, 0);
    config2 d;
    d.show();
    // Taken before the first click, to show that opening the group again restores the exact
    // positions.
    const int top2 = d.dataGridView[1]->y(), top3 = d.dataGridView[2]->y();
    EXPECT_EQ(d.dataGridView[0]->height(), 185);
    d.pictureBox[0]->click();
    EXPECT_FALSE(d.expanded(0));
    EXPECT_EQ(d.dataGridView[0]->height(), 23);
    // Only the space below the collapsed grid shrinks: grid 1 moves up to 23 below grid 0, while
    // grid 2 keeps its distance to grid 1.
    EXPECT_EQ(d.dataGridView[1]->y(), d.dataGridView[0]->y() + 23);
    EXPECT_EQ(d.dataGridView[2]->y(), d.dataGridView[1]->y() + 181);
    d.pictureBox[0]->click();
    EXPECT_EQ(d.dataGridView[1]->y(), top2);
    EXPECT_EQ(d.dataGridView[2]->y(), top3);

    registers(2, 2, 0x12, 0x34, 0x56);
    config2 n;
    n.show();
    for (QTableWidget* g : n.dataGridView)
        EXPECT_FALSE(g->isVisible());
    EXPECT_FALSE(n.button1->isEnabled());
    // The handlers are called directly because the grids are hidden. With no grid shown they must
    // do nothing, so configReg3 stays 0x56.
    n.dataGridView_CellClick(0, 7);
    n.pictureBox_Click(0);
    EXPECT_EQ(wusb.configReg3, 0x56);
}

TEST_F(Dialogs, EditorTakesTheCallersTitleUntilItHasFilledItselfAndSpeaksChinese)
{
    registers(1, 2, 0, 0, 0);
    wusb.languageFlag = 1;
    QString shown;
    // Installed before the editor opens, because openConfigRegisterEditor() returns only once the
    // dialog is closed.
    onNextModal([&](QWidget* w) {
        auto* d = qobject_cast<config2*>(w);
        // A failed ASSERT leaves only this lambda. onNextModal then closes the dialog, so the test
        // still ends.
        ASSERT_NE(d, nullptr);
        shown = d->windowTitle();
        EXPECT_EQ(d->button2->text(), QString::fromUtf8("确认"));
        EXPECT_EQ(d->textBox1->text(),
                  QString::fromUtf8("注2: 写入之前一定要看最新的说明书,我们未必有厂家更的快"));
        d->button2->click();
    });
    openConfigRegisterEditor(nullptr, "device Config ");
    EXPECT_EQ(shown, QString::fromUtf8("配置"));
}

TEST_F(Dialogs, EditorChangesNoRegisterWhileAnOperationRuns)
{
    registers(1, 1, 0x04, 0, 0);
    config2 d;
    d.show();
    // Set after the dialog is up: it has to notice the operation by itself within the wait that
    // follows.
    usb_send_func.store(funcAutoProgram);
    QTest::qWait(300);
    EXPECT_TRUE(d.readOnly());
    EXPECT_FALSE(d.comboBox[0]->isEnabled());
    // Setting the index from code works on a disabled selector too, so this tests the handler's
    // own guard. The selector must also fall back to 0, as bit 7 of 0x04 is clear.
    d.comboBox[0]->setCurrentIndex(1);
    // Called directly, since click() does nothing on a disabled button.
    d.button1_Click();
    EXPECT_EQ(wusb.configReg1, 0x04);
    EXPECT_EQ(d.comboBox[0]->currentText(), "0");
    usb_send_func.store(0);
    QTest::qWait(300);
    EXPECT_TRUE(d.comboBox[0]->isEnabled());
}

// ---- serial numbers ------------------------------------------------------------

TEST_F(Dialogs, SerialDialogShowsTheSettingsAndTheRulesRepairInPlace)
{
    chip(1 << 20);
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 4;
    wusb.serialNumStep = 1;
    wusb.serialNumAddr = 0x20;
    wusb.serialNumQty = 10000;
    // Each byte equals its index, so a value box showing the wrong address would stand out: the
    // last box must read 0F.
    for (int i = 0; i < 16; ++i)
        UserBuff[0x20 + i] = uint8_t(i);
    serial_num d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Serial Number");
    EXPECT_EQ(d.checkNumEnable->text(), "SerialNum Enable");
    EXPECT_TRUE(d.checkNumEnable->isChecked());
    EXPECT_EQ(d.combNumSize->currentText(), "4");
    EXPECT_EQ(d.textSerialNumAddr->text(), "0000 0020");
    EXPECT_EQ(d.textBox1->text(), "00000020");
    // Eight values to a row: the second row starts at 0x20 + 8.
    EXPECT_EQ(d.textBox8->text(), "00000028");
    EXPECT_EQ(d.valueBox[15]->text(), "0F");
    // A size of 4 opens boxes 0 to 3 for editing; the others only show the buffer.
    EXPECT_TRUE(d.valueBox[3]->isEnabled());
    EXPECT_FALSE(d.valueBox[4]->isEnabled());
    EXPECT_EQ(d.textSerialNumAddr->placeholderText(), "0000-FFFFFFFF");
    EXPECT_EQ(d.comboBox1->itemText(1), "MS Byte First");
    EXPECT_EQ(d.labelFormat->text(), "FORMAT : Addr(1->16) = Low->High byte");
    EXPECT_EQ(d.richTextBox1->toPlainText(), "you set address = 0x0000 0020");

    // 0x7FFE + 4 = 0x8002 passes the limit of 32767 (0x7FFF), even though the chip is 1 MiB. The
    // field and wusb both keep the old address.
    d.textSerialNumAddr->setText("00007ffe");
    EXPECT_EQ(d.textSerialNumAddr->text(), "00000020");
    EXPECT_EQ(uint32_t(wusb.serialNumAddr), 0x20u);
    EXPECT_EQ(d.richTextBox1->toPlainText(),
              "(set of address+byteSize) > (32767 address)\nyou set address = 0x00000020");

    // One above the largest step accepted; the field returns to 1, and 255 then goes through.
    d.textBox1Step->setText("256");
    EXPECT_EQ(d.textBox1Step->text(), "1");
    d.textBox1Step->setText("255");
    EXPECT_EQ(uint32_t(wusb.serialNumStep), 255u);

    // Box 1 writes to 0x20 + 1, and the text is put into capitals on the way.
    d.valueBox[1]->setText("a5");
    EXPECT_EQ(d.valueBox[1]->text(), "A5");
    EXPECT_EQ(UserBuff[0x21], 0xA5);

    d.comboBox1->setCurrentIndex(1);
    EXPECT_EQ(wusb.serialNumByteOrder, 1);
    EXPECT_EQ(d.labelData->text(), "DATA(Hex) =  0x78563412");

    // The size is the index plus one, so index 15 selects 16 bytes and opens the last box.
    d.combNumSize->setCurrentIndex(15);
    EXPECT_EQ(wusb.serialNumSize, 16);
    EXPECT_TRUE(d.valueBox[15]->isEnabled());

    d.checkNumEnable->setChecked(false);
    EXPECT_EQ(wusb.serialNumEnable, 0);
    EXPECT_FALSE(d.textBoxQTY->isEnabled());
}

TEST_F(Dialogs, SerialOkRefusesWithoutWaitingAndCancelSwitchesNumberingOff)
{
    chip(4096);
    wusb.serialNumEnable = 0;
    wusb.serialNumSize = 2;
    wusb.serialNumAddr = 0x20;
    wusb.serialNumQty = 0;
    serial_num d;
    d.show();
    // The refusal does not block: click() returns with the message box open, which lets the test
    // inspect it.
    d.buttonOK->click();
    msgbox2* box = d.findChild<msgbox2*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "error");
    EXPECT_TRUE(box->label1->text().contains("SerialNumEnable select = false !"));
    EXPECT_TRUE(d.isVisible()) << "the settings stay open";
    box->close();
    // Gives the closed box time to be deleted, so that the next findChild() does not pick up the
    // old one.
    QTest::qWait(20);

    // With numbering on, the check moves on to the next fault, the quantity of 0.
    d.checkNumEnable->setChecked(true);
    d.buttonOK->click();
    box = d.findChild<msgbox2*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->label1->text().contains("cruuent Product Qty select = 0 !"));
    box->close();
    QTest::qWait(20);

    d.textBoxQTY->setText("5");
    d.buttonOK->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(wusb.serialNumEnable, 1);

    // A second dialog starts from what OK left in wusb, so its tick is already set when Cancel is
    // clicked.
    serial_num again;
    again.show();
    again.buttonCancel->click();
    EXPECT_EQ(wusb.serialNumEnable, 0) << "Cancel with the tick set turns numbering off";
}

TEST_F(Dialogs, SerialDialogInChineseAndReadOnlyWhileBusy)
{
    chip(4096);
    wusb.languageFlag = 1;
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 2;
    // 0xFFE + 2 = 0x1000, exactly the end of the 4096-byte chip.
    wusb.serialNumAddr = 0xFFE;
    // Set before the dialog is constructed here, so it must be read-only from the start.
    usb_send_func.store(funcAutoProgram);
    serial_num d;
    d.show();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("滚动码设置"));
    EXPECT_EQ(d.comboBox1->itemText(0), QString::fromUtf8("低位字节在前"));
    EXPECT_EQ(d.labelFormat->text(), QString::fromUtf8("格式: 地址(1->16)= 低->高字节"));
    EXPECT_TRUE(d.readOnly());
    EXPECT_FALSE(d.checkNumEnable->isEnabled());
    EXPECT_FALSE(d.valueBox[0]->isEnabled());
    const uint8_t before = UserBuff[0xFFE];
    // setText() also works on a disabled field, so the handler itself has to keep the byte out of
    // the buffer.
    d.valueBox[0]->setText("12");
    EXPECT_EQ(UserBuff[0xFFE], before);
    d.buttonCancel->click();
    EXPECT_EQ(wusb.serialNumEnable, 1) << "nothing changes while the worker owns the settings";
}

// ---- main window entries -------------------------------------------------------

TEST_F(Dialogs, MainWindowOpensBothAndShowsTheNumberingStateAndChecksum)
{
    RunFolder dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The inner scope destroys the window before the USB side is closed below.
        auto window = openMainWindow();
        app::main& w = *window;
        ASSERT_GT(wusb.configRegCount, 0) << "the start-up chip has registers";
        EXPECT_TRUE(w.toolbConfig->isEnabled());
        EXPECT_TRUE(w.ConfigOptionToolStripMenuItem->isEnabled());
        EXPECT_TRUE(w.button3->isEnabled());
        EXPECT_TRUE(w.button2->isEnabled());
        EXPECT_TRUE(w.SerialNumberSettingToolStripMenuItem->isEnabled());

        bool editorOpened = false;
        onNextModal([&](QWidget* m) { editorOpened = qobject_cast<config2*>(m) != nullptr; });
        w.toolbConfig->click();
        EXPECT_TRUE(editorOpened);

        onNextModal([&](QWidget* m) {
            auto* d = qobject_cast<serial_num*>(m);
            ASSERT_NE(d, nullptr);
            d->checkNumEnable->setChecked(true);
            // Box 0 lands at 0x20, the numbering address the window starts with.
            d->valueBox[0]->setText("5A");
            d->buttonOK->click();
        });
        w.button2->click();
        EXPECT_EQ(w.comboBox3->currentText(), "Enable");
        EXPECT_EQ(UserBuff[0x20], 0x5A);
        // The new byte is part of the sum, so the checksum must have been recomputed after the
        // dialog closed.
        EXPECT_EQ(uint32_t(wusb.bufferChecksum), byteSum(UserBuff, devi.chipSize));

        onNextModal([&](QWidget* m) {
            auto* d = qobject_cast<serial_num*>(m);
            ASSERT_NE(d, nullptr);
            d->buttonCancel->click();
        });
        w.SerialNumberSettingToolStripMenuItem->trigger();
        EXPECT_EQ(w.comboBox3->currentText(), "Disable");

        // While an operation owns the settings, the entries refuse.
        usb_send_func.store(funcAutoProgram);
        bool opened = false;
        // onNextModal is no use where no dialog is expected. This timer records any that appears
        // and closes it, so a failure cannot hang the test.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                opened = true;
                m->close();
            }
        });
        closer.start(10);
        w.toolbConfig->click();
        w.button2->click();
        QTest::qWait(50);
        EXPECT_FALSE(opened);
        // One refusal for each of the two clicks; a matching line adds 1, as true converts to 1.
        int refusals = 0;
        for (const auto& line : w.richTextBox1->lines())
            refusals += line.text == "usb busy Sending!";
        EXPECT_EQ(refusals, 2);
        // Cleared before closing, so the window does not shut down with an operation still marked
        // as running.
        usb_send_func.store(0);
        w.close();
    }
    usb_send::usb_Colse();
}

TEST_F(Dialogs, WindowAutoRunsVerifyEachNumberAndShowTheCountedChecksum)
{
    RunFolder dir;
    ASSERT_TRUE(dir.isValid());
    // Declared before the window, so the bus outlives it while the programmer is in use.
    emu::InProcessBus bus;
    attachProgrammer(bus, spiNorChip("chip", 0x1740EF, 8u << 20));
    {
        auto window = openMainWindow();
        app::main& w = *window;
        // The connection comes up in the background, and a command needs it; the macro keeps the
        // event loop running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus == 1, 10000);
        wusb.autoErase = wusb.autoProgram = wusb.autoVerify = 1;
        wusb.autoBlank = wusb.autoWriteCfg = 0;
        wusb.secRegArea = 0;
        // Limits the run to the first 64 KiB of the 8 MiB chip, which still includes the number at
        // 0x20.
        wusb.programEnd = 65536;
        // Numbering as the dialog leaves it: two bytes at 0x20 from 0x00FF.
        wusb.serialNumEnable = 1;
        wusb.serialNumSize = 2;
        wusb.serialNumStep = 1;
        wusb.serialNumAddr = 0x20;
        wusb.serialNumQty = 10;
        // Low byte first: FF 00 is 0x00FF, chosen so that the first count carries into the second
        // byte.
        UserBuff[0x20] = 0xFF;
        UserBuff[0x21] = 0x00;
        // Comes after the two bytes are written, because the starting number is taken from the
        // buffer.
        serialLoadValue(wusb, UserBuff, UserBuffSize);
        for (int chip = 0; chip < 2; ++chip) {
            const QString before = w.textBuffSum->text();
            // The wait below looks for a "TIME: " line. One left from the first run would end the
            // second wait at once.
            w.richTextBox1->clear();
            w.postCommand(funcAutoProgram);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const auto& l : w.richTextBox1->lines())
                        if (l.text.startsWith("TIME: ")) return true;
                    return false;
                }(),
                30000);
            EXPECT_EQ(usb_send_func_ret.load(), 0u) << "chip " << chip + 1 << " passes its verify";
            // Counting changes the byte sum each time: 0x00FF gives 0xFF, 0x0100 gives 1 and
            // 0x0101 gives 2.
            EXPECT_NE(w.textBuffSum->text(), before);
            EXPECT_EQ(w.textBuffSum->text(), QString::fromStdString(userDataCheckSum()));
        }
        // 0x00FF becomes 0x0100 after the first chip and 0x0101 after the second, so both bytes
        // end as 01.
        EXPECT_EQ(UserBuff[0x20], 0x01) << "0x00FF counted on twice, with the carry";
        EXPECT_EQ(UserBuff[0x21], 0x01);
        w.close();
    }
    usb_send::usb_Colse();
    // The transport is detached after USB is closed and before the local bus goes out of scope.
    setUsbTransport(nullptr);
}

} // namespace
