// SPDX-License-Identifier: GPL-3.0-or-later
// The NAND options dialog with its partition dialogs and the UID encryption
// dialog on the offscreen platform, and the main window's entries that open
// them: what they show in both languages, what reaches wusb, and the
// partition table as the emulated programmer receives it.
#include "gui_fixture.h"

#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "nand/gui/Nand_Add.h"
#include "nand/gui/Nand_Edit.h"
#include "nand/gui/Nand_options.h"
#include "nand/partitions.h"
#include "nand/vendor_tables.h"
#include "ui/msgbox.h"
#include "uid/gui/UIDencryption.h"
#include "uid/uid_derive.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using namespace guitest;

// Answers modal dialogs as they come up, each once, by the first handler
// that takes its type. A msgbox1 is always answered: its message is kept and
// OK pressed. Anything else is noted and closed so no test can hang.
class Modals {
  public:
    // Calls that open a modal dialog block the test body in a nested event loop. The timer keeps
    // firing in that loop, which is how poll() gets to answer a dialog while the test is still
    // inside click() or exec().
    Modals()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    // Wraps the typed handler in a predicate that tells poll() whether it took the dialog;
    // qobject_cast gives null for another type, so the search goes on. A handler stays registered
    // for later dialogs of its type and has to close the dialog itself, usually by a queued click,
    // or the blocked call does not return.
    template <typename T> void on(std::function<void(T*)> fn)
    {
        handlers_.push_back([fn](QWidget* w) {
            auto* d = qobject_cast<T*>(w);
            if (d) fn(d);
            return d != nullptr;
        });
    }
    // Message texts in the order they came up, and the titles of dialogs that no handler took.
    // Tests with a Modals end by expecting strays to be empty, which turns an unexpected dialog
    // into a failure instead of a hang.
    QStringList messages, strays;

  private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        // A dialog stays the active modal widget over many ticks, so without seen_ its handler
        // would run again every 10 ms. One that is not visible yet is left unmarked and looked at
        // again on the next tick.
        if (!w || !w->isVisible() || seen_.contains(w)) return;
        // Marked before a handler runs, so a tick that arrives while the handler processes events
        // does not answer the same dialog twice.
        seen_.insert(w);
        // A dialog on the stack comes back at the same address.
        QObject::connect(w, &QObject::destroyed, &timer_, [this, w] { seen_.remove(w); });
        if (auto* box = qobject_cast<msgbox1*>(w)) {
            messages << box->textBox1->text();
            // Queued rather than clicked here, so that poll() returns before the box closes. The
            // button is the context object: if it is destroyed first, the click is dropped.
            QTimer::singleShot(0, box->button1, &QPushButton::click);
            return;
        }
        for (auto& h : handlers_)
            if (h(w)) return;
        strays << w->windowTitle();
        QTimer::singleShot(0, w, &QWidget::close);
    }
    // Also the context of the destroyed connections made in poll(). They are cut when the timer
    // goes, so a dialog that outlives this object cannot call back into it.
    QTimer timer_;
    QSet<QWidget*> seen_;
    std::vector<std::function<bool(QWidget*)>> handlers_;
};

// Makes a Winbond SPI NAND chip the current one in wusb without going through the catalogue. The
// names are copied without a terminator, so the memset before them supplies the zeros; name has to
// be shorter than the deviceName field, as nothing checks its length.
void setWinbondNand(const char* name, uint32_t size)
{
    wusb.chipType = chipTypeSpiNand;
    std::memset(wusb.manufName, 0, sizeof wusb.manufName);
    std::memset(wusb.deviceName, 0, sizeof wusb.deviceName);
    std::memcpy(wusb.manufName, "Winbond", 7);
    std::memcpy(wusb.deviceName, name, std::strlen(name));
    wusb.chipSize = size;
    // Comes last so that it runs on a record that already has the type, names and size of the
    // chip.
    MXIC_Nand_To_Workdata();
}

// Lays the words out little-endian, as the partition files hold them: 200 becomes C8 00 00 00.
// Four words make one 16-byte entry.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws)
{
    std::vector<uint8_t> b;
    for (uint32_t w : ws)
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t(w >> (8 * k)));
    return b;
}

// A cell without an item reads as an empty string, so a row that was never filled and one that was
// cleared compare equal.
QStringList gridRow(QTableWidget* g, int row)
{
    QStringList out;
    for (int c = 0; c < 4; ++c)
        out << (g->item(row, c) ? g->item(row, c)->text() : QString());
    return out;
}

// Types start, last and used block count into an entry dialog and picks the number base. OK is
// queued, because this runs from a Modals handler, inside the dialog's own event loop; the click
// lands once the handler has returned.
void fill(PartitionEntryDialog* d, const QString& s, const QString& l, const QString& u, bool hex = false)
{
    d->textBox1->setText(s);
    d->textBox2->setText(l);
    d->textBox3->setText(u);
    (hex ? d->radioButton2 : d->radioButton1)->setChecked(true);
    QTimer::singleShot(0, d->button1, &QPushButton::click);
}

class NandUidDialogs : public ::testing::Test {
  protected:
    // The application object has to exist before a test builds a widget. The global state is
    // cleared before the chip is set, so the chip's NAND fields are what a test starts from: 128
    // MiB in blocks of 128 KiB, which gives the 1024 blocks the options dialog shows.
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir_.isValid());
        resetAll();
        partitions_reset();
        setWinbondNand("W25N01GV", 128u << 20);
    }
    // Takes things down in the reverse order of their use: the window first, then the USB side,
    // then the transport that refers to bus_, and last the folder the window ran in. A test that
    // opened no window passes through here with empty members.
    void TearDown() override
    {
        window_.reset();
        usb_send::usb_Colse();
        setUsbTransport(nullptr);
        run_.reset();
    }
    // The run folder's catalogue with W25N512GV current, that chip in the
    // emulated programmer's socket, and the window started and connected.
    std::shared_ptr<emu::Programmer> openConnectedWindow()
    {
        if (!run_.emplace().isValid()) return nullptr;
        chooseChip("Winbond", "W25N512GV");
        // A failed ASSERT inside chooseChip() leaves just that function, so the failure is picked
        // up here. This helper returns a value and cannot use ASSERT itself; callers assert on the
        // pointer instead.
        if (HasFatalFailure()) return nullptr;
        emu::ChipParams p;
        p.kind = emu::ChipKind::SpiNand;
        p.name = "W25N512GV";
        p.id = 0x20AAEF;
        p.size = 64u << 20;
        auto programmer = attachProgrammer(bus_, p);
        window_ = openMainWindow();
        // Processes events while waiting, so the window's own slots can run as the connection
        // comes up. After 10 seconds without one the caller gets null.
        if (!QTest::qWaitFor([] { return UsbConnectStatus == 1; }, 10000)) return nullptr;
        return programmer;
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string p = dir_.path().toStdString() + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    QTemporaryDir dir_;
    // The copy of the application directory a window runs in.
    std::optional<RunFolder> run_;
    std::unique_ptr<app::main> window_;
    // Declared last and therefore destroyed first; by then TearDown() has closed the window and
    // dropped the transport.
    emu::InProcessBus bus_;
};

} // namespace

// Reads the defaults that SetUp() left in wusb, then switches the ECC selector both ways. Its
// index is the value stored: 0 gives nandEccEnable 0 and shows groupBox3 in place of groupBox7,
// and 1 turns that round.
TEST_F(NandUidDialogs, OptionsShowTheFieldsAndSwitchOnChipEcc)
{
    Nand_options d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Nand Flash Options");
    EXPECT_EQ(d.comboBox1->currentText(), "Skip IB");
    EXPECT_FALSE(d.comboBox1->isEnabled());
    EXPECT_EQ(d.comboBox2->currentText(), "2048(2KB)");
    EXPECT_EQ(d.textBox10->text(), "64 Byte");
    EXPECT_EQ(d.textBox11->text(), "131072(128KByte)");
    // The page size again, in hexadecimal: 2048 is 800H. The next test sets 4096 and expects
    // 1000H.
    EXPECT_EQ(d.textBox4->text(), "800H");
    EXPECT_EQ(d.textBox5->text(), "00H");
    EXPECT_EQ(d.textBox2->text(), "1024");
    EXPECT_TRUE(d.checkBox1->isChecked() && d.checkBox2->isChecked());
    EXPECT_TRUE(d.groupBox1->isVisible());
    EXPECT_FALSE(d.groupBox6->isVisible());
    EXPECT_EQ(d.comboBox3->currentText(), "Enable");
    EXPECT_TRUE(d.groupBox7->isVisible());
    EXPECT_FALSE(d.groupBox3->isVisible());
    EXPECT_EQ(d.comboBox5->currentText(), "Ingoer and continue");

    d.comboBox3->setCurrentIndex(0);
    EXPECT_EQ(wusb.nandEccEnable, 0);
    EXPECT_TRUE(d.groupBox3->isVisible());
    EXPECT_FALSE(d.groupBox7->isVisible());
    EXPECT_EQ(d.textBox6->text(), "512");
    EXPECT_EQ(d.textBox7->text(), "2");
    d.comboBox3->setCurrentIndex(1);
    EXPECT_EQ(wusb.nandEccEnable, 1);

    // A display check box does not change its field from the keyboard.
    d.checkBox3->setFocus();
    // Space would toggle an ordinary check box. Here both the field and the check mark have to
    // stay as they were.
    QTest::keyClick(d.checkBox3, Qt::Key_Space);
    EXPECT_EQ(wusb.nandIgnoreBadOnErase, 1);
    EXPECT_TRUE(d.checkBox3->isChecked());
}

TEST_F(NandUidDialogs, OptionsWithoutChipEccAndInChinese)
{
    wusb.languageFlag = 1;
    // The value for a chip without a choice: the selector is disabled, holds no index and shows
    // its placeholder, and the groups stand as they do for 0. The fields are set before the dialog
    // is built, since it takes its texts and values from them.
    wusb.nandEccEnable = 2;
    wusb.nandProgPageSize = 4096;
    Nand_options d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Nand Flash 选项");
    EXPECT_EQ(d.label3->text(), "烧录时开启片内ECC");
    EXPECT_EQ(d.groupBox4->title(), "检查全是有效块的区域(boot block area)");
    EXPECT_FALSE(d.comboBox3->isEnabled());
    EXPECT_EQ(d.comboBox3->currentIndex(), -1);
    EXPECT_EQ(d.comboBox3->placeholderText(), "<None>");
    EXPECT_TRUE(d.groupBox3->isVisible());
    EXPECT_FALSE(d.groupBox7->isVisible());
    EXPECT_EQ(d.textBox4->text(), "1000H");
    EXPECT_EQ(d.button3->text(), "帮助-->>");
}

TEST_F(NandUidDialogs, HelpWidensTheDialogAndGivesBackItsPlace)
{
    Nand_options d;
    d.show();
    const QRect screen = d.screen()->availableGeometry();
    // 200 pixels to the left, as far as the screen lets it: from near its
    // left edge the dialog stops at that edge instead of leaving the screen.
    for (int x : {screen.left() + 40, screen.left() + 400}) {
        d.move(x, 100);
        // Lets the move take effect before the geometry is read as the place to come back to.
        QTest::qWait(10);
        // frameGeometry() includes the window frame and geometry() does not. The shift is checked
        // on the frame, which is what must stay on the screen; the return is checked on the inner
        // rectangle.
        const QRect before = d.geometry(), frame = d.frameGeometry();
        d.button3->click();
        EXPECT_EQ(d.width(), 1148);
        const int frameWidth = d.frameGeometry().width();
        // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 with
        // a frame 1148 wide, the right-hand limit is 1920 - 1148 = 772. A frame at 400 goes to
        // min(200, 772) = 200, and one at 40 would go to -160 and stops at 0. On a screen narrower
        // than the dialog the left edge wins.
        const int want =
            std::max(screen.left(), std::min(frame.left() - 200, screen.right() + 1 - frameWidth));
        EXPECT_EQ(d.frameGeometry().left(), want) << x;
        d.button3->click();
        EXPECT_EQ(d.geometry(), before);
    }
    const QRect before = d.geometry();
    d.button3->click();
    EXPECT_TRUE(d.groupHelp->isVisible());
    EXPECT_EQ(d.button3->text(), "<<--Help");
    ASSERT_EQ(d.helpPages->count(), 2);
    EXPECT_EQ(d.helpPages->tabText(0), "SKIP_IB Mode");
    EXPECT_EQ(d.helpPages->tabText(1), "Other");
    d.button3->click();
    EXPECT_EQ(d.geometry(), before);
    EXPECT_FALSE(d.groupHelp->isVisible());
    EXPECT_EQ(d.button3->text(), "Help-->>");
}

TEST_F(NandUidDialogs, PartitionFileOpenedShownAndSavedBack)
{
    // Mode 1 makes the dialog show the partition group in place of groupBox1, so it is set before
    // the dialog is built.
    wusb.nandBadBlockMode = 1;
    Modals modals;
    Nand_options d;
    d.show();
    EXPECT_TRUE(d.groupBox6->isVisible());
    EXPECT_FALSE(d.groupBox1->isVisible());
    EXPECT_FALSE(d.buttonEdit->isEnabled());
    EXPECT_EQ(d.dataGridView1->rowCount(), 8);
    // Two entries of four words: start, last, used and a fourth that the grid does not show. The 7
    // and 9 are there to see what becomes of that fourth word on saving.
    d.openPartitionFile(QString::fromStdString(file("two.bin", words({0, 100, 50, 7, 100, 200, 100, 9}))));
    EXPECT_EQ(gridRow(d.dataGridView1, 0), (QStringList{"0", "0(0x0000)", "100(0x0064)", "50(0x0032)"}));
    EXPECT_EQ(gridRow(d.dataGridView1, 1), (QStringList{"1", "100(0x0064)", "200(0x00C8)", "100(0x0064)"}));
    EXPECT_EQ(gridRow(d.dataGridView1, 2), (QStringList{"", "", "", ""}));
    EXPECT_TRUE(d.buttonEdit->isEnabled() && d.buttonDelete->isEnabled());

    const QString saved = dir_.path() + "/saved";
    // The name is given without an extension; the file is looked for below under the same name
    // with .bin added.
    d.savePartitionFile(saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.messages.size() == 1; }));
    EXPECT_EQ(modals.messages.last(), "Save partition Files = OK!");
    std::ifstream in((saved + ".bin").toStdString(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The three shown columns come back as they were read, while the fourth word is written as
    // 0xFFFFFFFF in place of 7 and 9.
    EXPECT_EQ(bytes, words({0, 100, 50, 0xFFFFFFFF, 100, 200, 100, 0xFFFFFFFF}));

    // One byte more than the grid's 8 rows of 16 bytes can hold. The refusal also empties the
    // table loaded before, so row 0 goes blank and Edit is disabled.
    d.openPartitionFile(QString::fromStdString(file("big.bin", std::vector<uint8_t>(129, 1))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.messages.size() == 2; }));
    EXPECT_EQ(modals.messages.last(), "partition >128 byte!");
    EXPECT_EQ(gridRow(d.dataGridView1, 0), (QStringList{"", "", "", ""}));
    EXPECT_FALSE(d.buttonEdit->isEnabled());
    d.buttonSave->click(); // nothing to save: said before any file chooser
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.messages.size() == 3; }));
    EXPECT_EQ(modals.messages.last(), "Not partition Files!");
    EXPECT_TRUE(modals.strays.isEmpty()) << modals.strays.join(", ").toStdString();
}

TEST_F(NandUidDialogs, AddEditAndDeleteThroughTheirDialogs)
{
    wusb.nandBadBlockMode = 1;
    Modals modals;
    Nand_options d;
    d.show();
    int adds = 0;
    // The second entry starts at 100, inside the first one's 0 to 150, and is refused. The third
    // starts at 150, exactly where the first ends, and is accepted: neighbours may share that
    // boundary number.
    const QStringList entries[] = {{"0", "150", "10"}, {"100", "200", "50"}, {"150", "200", "50"}};
    modals.on<Nand_Add>([&](Nand_Add* a) {
        EXPECT_EQ(a->windowTitle(), "Partition Table New");
        // The box turns what is typed into capitals.
        QTest::keyClicks(a->textBox1, "ab");
        EXPECT_EQ(a->textBox1->text(), "AB");
        // The counter moves on with each dialog opened, so the refused entry is used up too and
        // the third dialog gets the third entry.
        const QStringList& e = entries[adds++];
        fill(a, e[0], e[1], e[2]);
    });
    for (int i = 0; i < 3; ++i) {
        d.buttonADD->click();
        QTest::qWait(20);
    }
    ASSERT_EQ(adds, 3);
    EXPECT_EQ(modals.messages, QStringList{"select blocks is repeated!"});
    // The refused entry left no gap: the third one typed stands in row 1.
    EXPECT_EQ(gridRow(d.dataGridView1, 1), (QStringList{"1", "150(0x0096)", "200(0x00C8)", "50(0x0032)"}));

    // Edit the second entry in HEX: "a" reads as 0, so (a, 96, 1) is (0, 150, 1)
    // and meets the first entry.
    d.dataGridView1->setCurrentCell(1, 1);
    // The selection is counted from 1: grid row 1 gives 2, and 0 means that nothing is selected,
    // as the empty row at the end shows.
    EXPECT_EQ(nand_sel_num, 2);
    modals.on<Nand_Edit>([&](Nand_Edit* e) {
        EXPECT_EQ(e->windowTitle(), "Partition Table Edit");
        EXPECT_EQ(e->textBox1->text(), "150");
        fill(e, "a", "96", "1", true);
    });
    d.buttonEdit->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.messages.size() == 2; }));
    EXPECT_EQ(modals.messages.last(), "select blocks is repeated!");

    // Delete the first of the two.
    d.dataGridView1->setCurrentCell(0, 1);
    d.buttonDelete->click();
    // Start 150 in the one entry left shows two things: the refused edit did not change the second
    // entry, and deleting the first moved the second up to index 0.
    const partition_def t = nand_part_table(wusb);
    ASSERT_EQ(uint32_t(t.partCount), 1u);
    EXPECT_EQ(uint32_t(t.partStart[0]), 150u);
    EXPECT_EQ(gridRow(d.dataGridView1, 0), (QStringList{"0", "150(0x0096)", "200(0x00C8)", "50(0x0032)"}));
    // An empty row selects nothing, and Edit then closes at once.
    d.dataGridView1->setCurrentCell(5, 1);
    EXPECT_EQ(nand_sel_num, 0);
    Nand_Edit none(&d);
    EXPECT_EQ(none.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(modals.strays.isEmpty()) << modals.strays.join(", ").toStdString();
}

TEST_F(NandUidDialogs, PartitionDialogsInChinese)
{
    wusb.languageFlag = 1;
    Nand_Add a;
    EXPECT_EQ(a.windowTitle(), "分区表 新建");
    EXPECT_EQ(a.radioButton2->text(), "十六进制");
    EXPECT_EQ(a.button2->text(), "取消");
    Nand_Edit e;
    EXPECT_EQ(e.windowTitle(), "分区表 编辑");
}

TEST_F(NandUidDialogs, UidDialogSettingsAndTestButtons)
{
    UIDencryption d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "UIDsecureEncryption");
    EXPECT_TRUE(d.radioButton1->isChecked());
    EXPECT_TRUE(d.radioButton3->isChecked());
    EXPECT_FALSE(d.comboBox1->isEnabled() || d.richTextBox1->isEnabled() || d.checkBox1->isEnabled());
    EXPECT_EQ(d.textBox3->text(), "01 23 45 67 89 AB CD EF");

    d.radioButton2->click();
    // The indexes into uidSettings are written as a distance from 968, so this is byte 4; 973
    // gives byte 5 and 977 byte 9.
    EXPECT_EQ(wusb.uidSettings[972 - 968], 1);
    EXPECT_TRUE(d.comboBox1->isEnabled() && d.richTextBox1->isEnabled() && d.textBox1->isEnabled());
    d.radioButton4->click();
    EXPECT_EQ(wusb.uidSettings[977 - 968], 1);
    d.checkBox1->click();
    EXPECT_EQ(wusb.uidSettings[973 - 968], 1);
    // A choice made without a click (arrow keys) counts as well.
    d.radioButton3->setChecked(true);
    EXPECT_EQ(wusb.uidSettings[977 - 968], 0);
    d.radioButton4->click();

    d.richTextBox1->setPlainText("key");
    EXPECT_EQ(d.textBox4->text(), "3");
    d.button6->click(); // SHA256, whatever the key format says
    const QString sha = d.richTextBox2->toPlainText();
    // The 32 bytes of a SHA-256 digest at three characters a byte. The 48 characters of the next
    // algorithm are 16 bytes in the same form.
    EXPECT_EQ(sha.size(), 96);
    // Computes the digest again directly from the sample UID and the typed key, so the button is
    // compared with the derivation itself and not with a stored text.
    EXPECT_EQ(sha, QString::fromStdString(str_ge(sha256_encrypted(uidSampleUid, "key"))));
    d.button4->click();
    EXPECT_EQ(d.richTextBox2->toPlainText().size(), 48);
    d.richTextBox1->clear();
    d.button7->click(); // XORS without a key: nothing, and no failure
    EXPECT_EQ(d.richTextBox2->toPlainText(), "");
    d.button2->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(wusb.uidSettings[973 - 968], 1) << "OK keeps the settings";
}

TEST_F(NandUidDialogs, UidCancelPutsTheSettingsBackAndChineseTexts)
{
    wusb.languageFlag = 1;
    UIDencryption d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Uid安全加密");
    EXPECT_EQ(d.groupBox2->title(), "算法选项");
    EXPECT_EQ(d.button1->text(), "帮助(Help)");
    d.radioButton2->click();
    d.checkBox1->click();
    d.button3->click();
    // Zero stands for the settings from before the clicks, so this relies on SetUp() leaving the
    // block zero.
    for (uint8_t b : wusb.uidSettings)
        EXPECT_EQ(b, 0);
}

TEST_F(NandUidDialogs, LockQuestionDeclinedAndConfirmed)
{
    uid_set_enable(wusb, true);
    uid_set_lock(wusb, true);
    uid_set_key_is_hex(wusb, true);
    // A mark well away from the control bytes, so that a clear or a restore that covers just the
    // first few bytes would be noticed.
    wusb.uidSettings[100] = 0x42;
    const std::vector<uint8_t> before(wusb.uidSettings, wusb.uidSettings + 128);
    Modals modals;
    int asked = 0, shown = 0;
    bool answer = false;
    modals.on<msgbox2>([&](msgbox2* q) {
        ++asked;
        EXPECT_EQ(q->windowTitle(), "Encryption IS Lock!");
        EXPECT_TRUE(q->label1->text().contains("OK Clear"));
        // answer is captured by reference: the same handler declines in the first call with
        // button2 and confirms in the second with button1.
        QTimer::singleShot(0, answer ? q->button1 : q->button2, &QPushButton::click);
    });
    modals.on<UIDencryption>([&](UIDencryption* d) {
        ++shown;
        EXPECT_TRUE(d->radioButton1->isChecked());
        QTimer::singleShot(0, d->button2, &QPushButton::click);
    });
    // Declining returns false, opens no dialog and leaves the 128 bytes untouched.
    EXPECT_FALSE(openUidEncryption(nullptr));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(std::vector<uint8_t>(wusb.uidSettings, wusb.uidSettings + 128), before);

    answer = true;
    EXPECT_TRUE(openUidEncryption(nullptr));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(shown, 1);
    // The dialog was left with OK, which keeps its settings, so the zeros come from the confirmed
    // clear before it opened.
    for (uint8_t b : wusb.uidSettings)
        EXPECT_EQ(b, 0);
    EXPECT_TRUE(modals.strays.isEmpty()) << modals.strays.join(", ").toStdString();
}

// The whole road: the catalogue's SPI NAND chip in the window, a partition
// file opened in the options dialog from the menu, then a command: the
// programmer holds the table at offsets 444..579 of the record it received.
TEST_F(NandUidDialogs, PartitionTableReachesTheProgrammerByteForByte)
{
    auto programmer = openConnectedWindow();
    ASSERT_TRUE(programmer);
    ASSERT_TRUE(window_->nandFlashOptionsToolStripMenuItem->isEnabled());
    ASSERT_TRUE(window_->button1->isEnabled());

    const std::string table = file("table.bin", words({0, 100, 90, 1, 100, 1024, 800, 2, 1024, 2048, 5, 3}));
    wusb.nandBadBlockMode = 1;
    Modals modals;
    int opened = 0;
    modals.on<Nand_options>([&](Nand_options* d) {
        ++opened;
        d->openPartitionFile(QString::fromStdString(table));
        QTimer::singleShot(0, d->button1, &QPushButton::click);
    });
    window_->button1->click(); // the Setting tab's button opens it like the menu entry
    ASSERT_EQ(opened, 1);
    // The file holds the table entry by entry, the record column by column. After 4 zero bytes
    // come four columns of 8 words, at 4, 36, 68 and 100, and then the entry count at 132: 4 + 4 *
    // 32 + 4 = 136 bytes. The second entry thus has its start 100 at 8, its last 1024 at 40, its
    // used 800 at 72 and its fourth word 2 at 104.
    std::vector<uint8_t> expected(136, 0);
    const uint32_t starts[] = {0, 100, 1024}, lasts[] = {100, 1024, 2048}, used[] = {90, 800, 5};
    for (int i = 0; i < 3; ++i) {
        put_le32(expected.data() + 4 + 4 * i, starts[i]);
        put_le32(expected.data() + 36 + 4 * i, lasts[i]);
        put_le32(expected.data() + 68 + 4 * i, used[i]);
        put_le32(expected.data() + 100 + 4 * i, uint32_t(i + 1));
    }
    put_le32(expected.data() + 132, 3);

    // Emptied first, so that the wait below cannot be met by a TIME line from an earlier command.
    window_->richTextBox1->clear();
    window_->postCommand(funcReadId);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& l : window_->richTextBox1->lines())
                if (l.text.startsWith("TIME: ")) return true;
            return false;
        },
        30000));
    const std::vector<uint8_t> received = programmer->settings();
    // Fatal, because the fixed offsets below would read past the end of a shorter record.
    ASSERT_EQ(received.size(), sizeof(wusb_def));
    EXPECT_EQ(std::vector<uint8_t>(received.begin() + 444, received.begin() + 580), expected);
    EXPECT_EQ(received[432], 1) << "the mode travels with it";
    EXPECT_TRUE(modals.strays.isEmpty()) << modals.strays.join(", ").toStdString();
}

TEST_F(NandUidDialogs, EntriesRefuseWhileACommandRuns)
{
    ASSERT_TRUE(run_.emplace().isValid());
    window_ = openMainWindow();
    Modals modals;
    // Pretends that an erase is running; no command is posted and no programmer is attached. It
    // goes back to 0 before the checks, so the teardown does not meet a command that never ends.
    usb_send_func = funcErase;
    window_->richTextBox1->clear();
    window_->uidSecureEncryptionToolStripMenuItem_Click();
    // A disabled action ignores trigger(), so it is enabled by hand to reach the busy check behind
    // it.
    window_->nandFlashOptionsToolStripMenuItem->setEnabled(true);
    window_->nandFlashOptionsToolStripMenuItem->trigger();
    // Time for several ticks of Modals, so a dialog that opened in spite of the refusal would be
    // recorded as a stray.
    QTest::qWait(50);
    usb_send_func = 0;
    EXPECT_EQ(texts(*window_), (QStringList{"usb busy Sending!", "usb busy Sending!"}));
    EXPECT_TRUE(modals.strays.isEmpty()) << modals.strays.join(", ").toStdString();
}

TEST_F(NandUidDialogs, UidSelectorOfTheSettingTabWhileConnected)
{
    ASSERT_TRUE(openConnectedWindow());
    // Calls the periodic update by hand instead of waiting for its timer; the enabled states are
    // checked right after it.
    window_->timer1_Tick();
    ASSERT_TRUE(window_->comboBox4->isEnabled());
    ASSERT_TRUE(window_->button4->isEnabled());
    EXPECT_EQ(window_->comboBox4->currentText(), "Disable");
    // Qt sends activated for a user's choice and not for setCurrentIndex(), so the test emits it.
    // The emit leaves the shown index alone, so the text "Enable" below has to come from the
    // window's own slot.
    emit window_->comboBox4->activated(1);
    EXPECT_TRUE(uid_controls(wusb).enabled);
    EXPECT_EQ(window_->comboBox4->currentText(), "Enable");
    // Over a lock the selector changes nothing; the dialog's entry asks first.
    uid_set_lock(wusb, true);
    // Moves the index as a user's pick would before the signal goes out. With the lock set, the
    // slot has to bring the selector back to "Enable".
    window_->comboBox4->setCurrentIndex(0);
    emit window_->comboBox4->activated(0);
    EXPECT_TRUE(uid_controls(wusb).enabled);
    EXPECT_EQ(window_->comboBox4->currentText(), "Enable");
}
