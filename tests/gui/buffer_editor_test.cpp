// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer editor and its goto, fill and copy dialogs on the offscreen
// platform: typing into both views, View mode, scrolling, the area tabs, the
// dialogs' way back to the editor, the read-only editor while a command
// runs, and the main window's checksum after the editor closes.
#include "gui_fixture.h"

#include "app/main.h"
#include "buffer/buff_edit_model.h"
#include "buffer/gui/buff_copy.h"
#include "buffer/gui/buff_edit.h"
#include "buffer/gui/buff_fill.h"
#include "buffer/gui/buff_goto.h"
#include "buffer/gui/hex_page_view.h"
#include "buffer/user_buff.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/wusb.h"
#include "engine/usb_send.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using guitest::testApp;

// Answers the next modal dialog, which must be a T; anything else is closed
// and the test fails, so a wrong dialog can never hang it.
template <typename T> void answerNext(std::function<void(T*)> fn)
{
    // The zero timer fires only once an event loop runs, which is the modal dialog's own loop. So
    // this must be called before the click or trigger that opens the dialog, because that call
    // returns only after the dialog has closed. The handler is captured by value since it runs
    // after answerNext has returned.
    QTimer::singleShot(0, [fn] {
        QWidget* w = QApplication::activeModalWidget();
        auto* d = qobject_cast<T*>(w);
        if (!d) {
            ADD_FAILURE() << "unexpected modal dialog " << (w ? qPrintable(w->objectName()) : "none");
            if (w) w->close();
            return;
        }
        fn(d);
        // A handler that leaves its dialog open would keep the opening call from returning, so the
        // dialog is closed here.
        if (d->isVisible()) d->close();
    });
}

QString firstLine(QPlainTextEdit* v)
{
    return v->document()->firstBlock().text();
}
QString line(QPlainTextEdit* v, int n)
{
    return v->document()->findBlockByNumber(n).text();
}

// A click on the character at (line, column) of a view.
void clickAt(QPlainTextEdit* v, int lineNo, int column)
{
    // Works from the text position, not from pixels: block start plus column gives the cursor,
    // whose rectangle is in viewport coordinates. That rectangle sits on the left edge of the
    // character, so the click goes two pixels to the right to land on the character itself. The
    // line has to be in the visible part of the view.
    QTextCursor c(v->document()->findBlockByNumber(lineNo));
    c.setPosition(c.block().position() + column);
    QRect r = v->cursorRect(c);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center() + QPoint(2, 0));
}

// The editor, the dialogs and the main window work on global state (devi, wusb, UserBuff,
// usb_send_func), so every test starts from reset globals and then describes its chip with chip()
// before it creates a window.
class BufferEditor : public ::testing::Test {
  protected:
    void SetUp() override
    {
        testApp();
        wusb_reset();
        catalogue_reset();
        buffer_reset();
        buff_edit_reset();
        usb_send_func = 0;
    }
    void TearDown() override
    {
        // A command code left behind would make an editor opened later in the same process
        // read-only.
        usb_send_func = 0;
        buffer_reset();
    }
    // Sets the same sizes in the device record and in wusb. The security registers follow the main
    // area directly in the buffer, so one fill covers both: with size 0x1000000 and secReg 768 the
    // registers occupy 0x1000000 to 0x10002FF.
    void chip(uint32_t size, uint32_t secReg = 0)
    {
        devi.chipSize = size;
        devi.secRegSize = secReg;
        wusb.chipSize = size;
        wusb.secRegSize = secReg;
        wusb.secRegArea = secReg ? 1 : 0;
        fillErased(0, size_t(size) + secReg);
    }
};

TEST_F(BufferEditor, TypingIntoBothViewsChangesTheBuffer)
{
    chip(0x10000);
    buff_edit ed;
    ed.show();
    EXPECT_EQ(ed.windowTitle(), "Data Buffer");
    EXPECT_EQ(ed.comboMode->currentText(), "Edit");
    EXPECT_FALSE(ed.comboFormat->isEnabled());
    for (QToolButton* b : {ed.toolbSearch, ed.toolbLogic, ed.toolbSwap})
        EXPECT_FALSE(b->isEnabled()) << qPrintable(b->text());
    // A chip without security registers gets tabControl2; one with them gets tabControl1, as the
    // scrolling test shows.
    EXPECT_TRUE(ed.tabControl2->isVisible());
    EXPECT_FALSE(ed.tabControl1->isVisible());
    EXPECT_EQ(ed.labTotalAddr->text(), "0000 0000-0000 FFFF");
    EXPECT_EQ(ed.label10->text(), "0000 0000-0000 0000");

    clickAt(ed.richTextData, 1, 4); // high digit of byte 0x11
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 0000 0011");
    QTest::keyClicks(ed.richTextData, "a5G");
    EXPECT_EQ(UserBuff[0x11], 0xA5);
    EXPECT_EQ(UserBuff[0x12], 0xFF); // 'G' dropped
    EXPECT_EQ(line(ed.richTextData, 1).mid(3, 6), " A5 FF");
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 0000 0012");
    // The current byte is yellow-green in both views.
    ASSERT_EQ(ed.richTextAscii->extraSelections().size(), 1);
    EXPECT_EQ(ed.richTextAscii->extraSelections()[0].format.background().color(), QColor(154, 205, 50));

    clickAt(ed.richTextAscii, 2, 14);
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 0000 002E");
    QTest::keyClicks(ed.richTextAscii, "Hi");
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("中"));
    QApplication::sendEvent(ed.richTextAscii, &ime);
    EXPECT_EQ(UserBuff[0x2E], 'H');
    EXPECT_EQ(UserBuff[0x2F], 'i');
    EXPECT_EQ(UserBuff[0x30], 0xD6); // first byte of the GBK form
    EXPECT_EQ(line(ed.richTextAscii, 2).right(2), "Hi");
    EXPECT_EQ(line(ed.richTextData, 2).right(6), " 48 69");
}

TEST_F(BufferEditor, ViewModeChangesNothing)
{
    chip(0x1000);
    buff_edit ed;
    ed.show();
    ed.comboMode->setCurrentIndex(1);
    EXPECT_EQ(ed.richTextData->palette().color(QPalette::Base), QColor(211, 211, 211));
    // In Edit mode this click would select 0x30; the address checked below stays 0, so View mode
    // ignores the click as well as the keys.
    clickAt(ed.richTextData, 3, 1);
    QTest::keyClicks(ed.richTextData, "00");
    QTest::keyClicks(ed.richTextAscii, "zz");
    for (uint32_t i = 0; i < 0x1000; ++i)
        ASSERT_EQ(UserBuff[i], 0xFF) << i;
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 0000 0000");
    ed.comboMode->setCurrentIndex(0);
    EXPECT_EQ(ed.richTextData->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(BufferEditor, ScrollingWheelKeysAndTabsMoveThePage)
{
    chip(0x1000000, 768);
    buff_edit ed;
    ed.show();
    EXPECT_TRUE(ed.tabControl1->isVisible());
    // The scroll value is the address of the top line, and a page is 16 lines of 16 bytes, so the
    // last top is 0x1000000 - 0x100.
    EXPECT_EQ(ed.vScrollBar1->maximum(), 0xFFFF00);
    // A value inside a line is rounded down to the line start: 0x1234 gives 0x1230.
    ed.vScrollBar1->setValue(0x1234);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstLine(ed.richTextAddr) == " 0000_1230"; }, 2000));
    EXPECT_EQ(buffCurrentAddr, 0x1230u);

    // An angle of 120 is one wheel notch. Two notches move two lines, 0x20 bytes, from 0x1230 to
    // 0x1250.
    QWheelEvent down(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -240), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(ed.richTextData->viewport(), &down);
    EXPECT_EQ(firstLine(ed.richTextAddr), " 0000_1250");

    ed.richTextData->setFocus();
    QTest::keyClick(ed.richTextData, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(firstLine(ed.richTextAddr), " 00FF_FF00");
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 00FF FFFF");
    QTest::keyClick(ed.richTextData, Qt::Key_PageUp);
    EXPECT_EQ(firstLine(ed.richTextAddr), " 00FF_FE00");
    QTest::keyClick(ed.richTextData, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(firstLine(ed.richTextAddr), " 0000_0000");

    ed.tabControl1->setCurrentIndex(1);
    EXPECT_EQ(firstLine(ed.richTextAddr), " 0100_0000");
    EXPECT_EQ(ed.label10->text(), "0100 0000-0100 02FF");
    EXPECT_EQ(ed.vScrollBar1->minimum(), 0x1000000);
    // Last top line of the register area: 0x1000000 + 0x300 - 0x100.
    EXPECT_EQ(ed.vScrollBar1->maximum(), 0x1000200);
    clickAt(ed.richTextData, 0, 1);
    QTest::keyClicks(ed.richTextData, "12");
    EXPECT_EQ(UserBuff[0x1000000], 0x12);
    ed.tabControl1->setCurrentIndex(0);
    EXPECT_EQ(firstLine(ed.richTextAddr), " 0000_0000");
}

TEST_F(BufferEditor, SmallChipShowsEightFixedLines)
{
    chip(128);
    buff_edit ed;
    ed.show();
    // 128 bytes at 16 a line make 8 lines, less than a page, so there is nothing to scroll.
    EXPECT_EQ(ed.richTextAddr->document()->blockCount(), 8);
    EXPECT_FALSE(ed.vScrollBar1->isEnabled());
}

TEST_F(BufferEditor, DialogsReturnToTheEditor)
{
    chip(0x1000000);
    buff_edit ed;
    ed.show();

    // Goto: typed digits, OK moves the page; Cancel goes to the start.
    answerNext<buff_goto>([](buff_goto* d) {
        EXPECT_EQ(d->windowTitle(), "Goto Address");
        EXPECT_EQ(d->richTextBox1->text(), "  0000 0000");
        // Typed digits overwrite the zeros from the left, and the x is dropped without using up a
        // place.
        QTest::keyClicks(d->richTextBox1, "0012345x6");
        EXPECT_EQ(d->richTextBox1->text(), "  0012 3456");
        EXPECT_EQ(d->richTextBox2->text(), "  0012 3456");
        d->button1->click();
    });
    ed.toolbGotoAddr->click();
    // The page starts at the line that holds the target, while the current address keeps the exact
    // byte.
    EXPECT_EQ(firstLine(ed.richTextAddr), " 0012_3450");
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 0012 3456");
    EXPECT_TRUE(ed.labelStatus->text().isEmpty());

    answerNext<buff_goto>([](buff_goto* d) {
        QTest::keyClicks(d->richTextBox1, "1");
        d->button1->click();
    });
    ed.toolbGotoAddr->click();
    // 0x10000000 is beyond the 16 MiB chip: its last page.
    EXPECT_EQ(firstLine(ed.richTextAddr), " 00FF_FF00");
    // The current byte becomes the start of the last page, unlike Ctrl+End, which selects the last
    // byte.
    EXPECT_EQ(ed.TextCurrentAddr->text(), " 00FF FF00");
    EXPECT_TRUE(ed.labelStatus->text().isEmpty());

    answerNext<buff_goto>([](buff_goto* d) { d->button2->click(); });
    ed.toolbGotoAddr->click();
    EXPECT_EQ(firstLine(ed.richTextAddr), " 0000_0000");

    // Copy: stays open for several copies; the page shows them afterwards.
    UserBuff[0] = 0x11;
    UserBuff[1] = 0x22;
    answerNext<buff_copy>([](buff_copy* d) {
        d->textBox2->setText("0000 0002");
        d->textBox3->setText("0000 0010");
        d->button1OK->click();
        EXPECT_EQ(d->textBox4->text(), "copy = OK!");
        EXPECT_TRUE(d->isVisible());
        // Destination 1 lies inside the source range 0 to 2, so the copy is refused.
        d->textBox3->setText("1");
        d->button1OK->click();
        EXPECT_EQ(d->textBox4->text(), "Object Address Error!");
        // One more than the chip size of 0x1000000. The end is reported even though the
        // destination is valid as an address.
        d->textBox2->setText("1000001");
        d->textBox3->setText("0");
        d->button1OK->click();
        EXPECT_EQ(d->textBox4->text(), "(end > 0100 0000) Address Error!");
        d->button2Cancel->click();
    });
    ed.toolbCopy->click();
    EXPECT_EQ(UserBuff[0x10], 0x11);
    EXPECT_EQ(UserBuff[0x11], 0x22);
    EXPECT_EQ(line(ed.richTextData, 1).left(6), " 11 22");

    // Fill: a value other than 00 or FF keeps the dialog open; 00 fills.
    UserBuff[0x1000000] = 0x77;
    answerNext<buff_fill>([](buff_fill* d) {
        EXPECT_EQ(d->textBox1->text(), "FF");
        d->textBox1->setText("55");
        d->OK->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->labelStatus->text(), "Value: 00 or FF only!");
        d->textBox1->setText("00");
        d->OK->click();
    });
    ed.toolbFill->click();
    // The last byte of the main area; the next address is the marker set above.
    EXPECT_EQ(UserBuff[0xFFFFFF], 0x00);
    EXPECT_EQ(UserBuff[0x1000000], 0x77); // the main area only
    EXPECT_EQ(line(ed.richTextData, 1).left(6), " 00 00");
}

TEST_F(BufferEditor, ChineseCaptions)
{
    chip(0x1000);
    // Set before any window is created: nothing is shown in this test, so the captions must
    // already be in place after construction.
    wusb.languageFlag = 1;
    buff_edit ed;
    EXPECT_EQ(ed.windowTitle(), QString::fromUtf8("数据缓冲区"));
    EXPECT_EQ(ed.label1->text(), QString::fromUtf8("当前地址:"));
    EXPECT_EQ(ed.toolbGotoAddr->text(), QString::fromUtf8("定位"));
    buff_copy copy(0x1000);
    EXPECT_EQ(copy.windowTitle(), QString::fromUtf8("复制数据"));
    copy.button1OK->click(); // start = end
    EXPECT_EQ(copy.textBox4->text(), QString::fromUtf8("(开始地址 = 结束地址) 错误!"));
    buff_fill fill;
    EXPECT_EQ(fill.label2->text(), QString::fromUtf8("缓冲区全部数据设为 = 00/FF"));
    buff_goto go;
    EXPECT_EQ(go.label1->text(), QString::fromUtf8("地址（十六进制）："));
}

TEST_F(BufferEditor, ReadOnlyWhileACommandRuns)
{
    chip(0x1000);
    // A nonzero code counts as a running command. It is set before the editor exists, so the
    // editor has to open in View mode by itself.
    usb_send_func = 14;
    buff_edit ed;
    ed.show();
    EXPECT_EQ(ed.comboMode->currentIndex(), 1);
    EXPECT_FALSE(ed.comboMode->isEnabled());
    EXPECT_FALSE(ed.toolbCopy->isEnabled());
    EXPECT_FALSE(ed.toolbFill->isEnabled());
    // Goto only moves the page, so it stays available.
    EXPECT_TRUE(ed.toolbGotoAddr->isEnabled());
    EXPECT_EQ(ed.labelStatus->text(), "Operation running: the buffer is read only!");
    QTest::keyClicks(ed.richTextData, "00");
    EXPECT_EQ(UserBuff[0], 0xFF);
    // The mailbox empties: editing can be chosen again.
    usb_send_func = 0;
    // Nothing tells the editor that the command ended; it has to notice while the event loop runs,
    // hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ed.comboMode->isEnabled(); }, 2000));
    EXPECT_TRUE(ed.toolbFill->isEnabled());
    EXPECT_TRUE(ed.labelStatus->text().isEmpty());
    ed.comboMode->setCurrentIndex(0);
    QTest::keyClicks(ed.richTextData, "00");
    EXPECT_EQ(UserBuff[0], 0x00);
}

TEST_F(BufferEditor, MainWindowRecomputesTheChecksumAfterTheEditor)
{
    chip(0x1000);
    app::main w("TORVA-X2 [1GBIT] V4.47");
    w.userDataCheckSum();
    // 0x1000 bytes of 0xFF add up to 0xFF000.
    EXPECT_EQ(w.textBuffSum->text(), "000F F000H");
    EXPECT_TRUE(w.dataBufferToolStripMenuItem->isEnabled());
    EXPECT_TRUE(w.toolbBuff->isEnabled());
    // One digit replaces only the high half of byte 0, turning FF into 0F. The sum drops by 0xF0,
    // from 0xFF000 to 0xFEF10.
    answerNext<buff_edit>([](buff_edit* d) { QTest::keyClicks(d->richTextData, "0"); });
    w.dataBufferToolStripMenuItem->trigger();
    EXPECT_EQ(UserBuff[0], 0x0F);
    EXPECT_EQ(w.textBuffSum->text(), "000F EF10H");
    // The new editor starts at the high digit of byte 0 again, so F restores FF and the first sum.
    // This time it is opened from the toolbar button instead of the menu.
    answerNext<buff_edit>([](buff_edit* d) { QTest::keyClicks(d->richTextData, "F"); });
    w.toolbBuff->click();
    EXPECT_EQ(w.textBuffSum->text(), "000F F000H");
}

} // namespace
