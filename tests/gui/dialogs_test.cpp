// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue dialogs on the offscreen platform: pin contacts, device
// information, detection and the ID-mismatch dialog against the in-process
// emulated programmer, options, SPI speed and the device selection dialog.
// The emulator headers name a member emit: before any Qt header.
#include "emulator/chip.h"
#include "emulator/chip_catalogue.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "link/protocol.h"

#include "app/main.h"
#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "catalogue/gui/ReadID.h"
#include "catalogue/gui/devect_device.h"
#include "catalogue/gui/info.h"
#include "catalogue/gui/option.h"
#include "catalogue/gui/pin_widget.h"
#include "catalogue/gui/pins_read.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/gui/spi_speed.h"
#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/msgbox.h"
#include "ui/prompt_bridge.h"

#include <QApplication>
#include <atomic>
#include <thread>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Qt allows one QApplication per process, so each test asks here and the first call creates it. It
// is never deleted, which keeps it out of the teardown of static objects at exit.
QApplication* testApp()
{
    // QApplication holds a reference to argc and keeps using argv, so both must live as long as it
    // does. Plain locals would dangle once this function returned.
    static int argc = 1;
    static char name[] = "gui_dialogs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return a;
}

// Answers every modal dialog of type T that comes up while it lives, by fn,
// and closes it if fn left it open. Any other modal dialog is closed and
// noted, so an unexpected question can never hang a test.
template <typename T> class ModalAnswerer {
  public:
    // Must be alive before the call that opens the dialog. exec() blocks the test inside its own
    // event loop, and the timer firing in that loop is what gets the dialog answered.
    explicit ModalAnswerer(std::function<void(T*)> fn) : fn_(std::move(fn))
    {
        // The lambda captures this without a context object. That holds because timer_ is a
        // member: it stops with the answerer, so no tick can reach a destroyed one.
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    int answered() const { return answered_; }
    const QStringList& strays() const { return strays_; }

  private:
    void poll()
    {
        // fn_ may run an event loop of its own, for instance through waitFor. This guard keeps a
        // tick inside that loop from answering the same dialog twice or closing one that fn_ is
        // still working on.
        if (busy_) return;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        busy_ = true;
        if (auto* d = qobject_cast<T*>(w)) {
            // Counted before fn_ runs, so a dialog still counts as answered when an ASSERT inside
            // fn_ returns early.
            ++answered_;
            fn_(d);
            // A button clicked by fn_ has usually hidden the dialog already. Otherwise close()
            // acts like the window frame's close button, which the cases with a null button name
            // rely on.
            if (d->isVisible()) d->close();
        } else {
            // The title is the trace a test prints when a question came up that it did not expect.
            // It is recorded before the dialog goes away.
            strays_ << w->windowTitle();
            w->close();
        }
        busy_ = false;
    }
    std::function<void(T*)> fn_;
    QTimer timer_;
    int answered_ = 0;
    bool busy_ = false;
    QStringList strays_;
};

// Runs the event loop until cond holds or timeoutMs passed.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events. qWait processes events between the tests, which lets timers and calls
    // queued by the worker thread make progress.
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// Puts the globals of the engine, link, catalogue, buffers and wusb back to their start state,
// since they outlive each test. It also drops the installed prompts, so Qt prompts have to be
// installed again after it.
void resetAll()
{
    engine_reset();
    link_reset();
    catalogue_reset();
    buffer_reset();
    wusb_reset();
    msgstr = {};
}

// Offset of a device record in the loaded image.
uint32_t deviceOffset(const std::string& maker, const std::string& device)
{
    // Device records of one manufacturer lie back to back, so index 3 is at firstDeviceOffset + 3
    // * sizeof(device_def). 0 means the name was not found; it cannot be a device, because the
    // image begins with the header.
    uint32_t mi = 0, di = 0;
    if (!catalogue_find(maker, device, mi, di)) return 0;
    manuf_def m;
    if (!catalogue_manuf_at(mi, m)) return 0;
    return uint32_t(m.firstDeviceOffset) + di * uint32_t(sizeof(device_def));
}

// Patches the ID in the loaded image alone: devi and wusb keep what they had, and the file changes
// only with storeAndReset. The offset is not checked, so it must come from a record that exists.
void setRecordId(uint32_t offset, uint32_t id)
{
    device_def d;
    // The record is copied out and back because a byte offset into the image gives no promise of
    // alignment for device_def.
    std::memcpy(&d, device_buff + offset, sizeof d);
    d.chipId = id;
    std::memcpy(device_buff + offset, &d, sizeof d);
}

// One entry per paragraph, blank ones included. An empty document still has one block and would
// give a list holding one empty string, so emptiness is tested through toPlainText instead.
QStringList advice(QTextEdit* e)
{
    QStringList out;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// Samples the first character only; the rest of the advice is taken to share its colour.
QColor adviceColour(QTextEdit* e)
{
    QTextCursor c(e->document()->begin());
    // A text cursor reports the format of the character before it, so it steps past the first
    // character to read that one's colour.
    c.movePosition(QTextCursor::Right);
    return c.charFormat().foreground().color();
}

// Texts in row order, so comparing the result also checks sorting, and an index found in it can
// serve as a row number.
QStringList items(QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// A real double-click: the view wants the press of the first click on the
// same item before the double-click event.
void doubleClick(QListWidget* l, int row)
{
    // visualItemRect is relative to the viewport, so a row scrolled out of view would put the
    // clicks outside it. The row must exist, because item() returns null for any other.
    l->scrollToItem(l->item(row));
    QRect r = l->visualItemRect(l->item(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
}

// A run folder with the built application directory and the catalogue loaded.
class Dialogs : public ::testing::Test {
  protected:
    // Each test works in its own copy of the application directory, so it can save the catalogue
    // or delete files without touching the built one. Relative paths such as device/torva32.dev
    // resolve there once the current directory has changed.
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir_.isValid());
        fs::copy(TORVA32_APPDIR, dir_.path().toStdString(), fs::copy_options::recursive);
        old_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        // Resets before installing the prompts, as a reset would remove them again.
        resetAll();
        installQtPrompts();
    }
    void TearDown() override
    {
        // The order matters. Destroying the window joins its worker thread, so nothing uses the
        // link when it is closed and the transport is dropped. The transport was built on bus_,
        // which is a member and lives until after this function.
        window_.reset();
        usb_send::usb_Colse();
        setUsbTransport(nullptr);
        setEnginePrompts(nullptr);
        resetAll();
        // Leaves the run folder before dir_ deletes it; Windows refuses to remove the current
        // directory of a process.
        QDir::setCurrent(old_);
    }
    // Loads the run folder's catalogue and makes maker/device current, with
    // wusb derived from it.
    void load(const std::string& maker, const std::string& device, uint8_t language = 0)
    {
        // Taken from the current directory, which SetUp made the run folder, and set on each load
        // because a test may have reset the globals since the last one.
        AppPath = QDir::currentPath().toStdString();
        work_take_AppPath();
        // LoadDeviceFile reports failure with 0, the reverse of SaveDeviceFile below. A failed
        // ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(LoadDeviceFile(), 0u);
        uint32_t mi = 0, di = 0;
        ASSERT_TRUE(catalogue_find(maker, device, mi, di)) << maker << "/" << device;
        ASSERT_TRUE(catalogue_select(mi, di));
        // The language goes into the header before the derivation and into wusb after it, so both
        // agree. The dialogs take their captions from wusb.languageFlag.
        fhead.languageFlag = language;
        fhead_devive_manuf_to_wusb();
        wusb.languageFlag = language;
    }
    // Stores the loaded catalogue (with any change made to it) for the window.
    void storeAndReset()
    {
        // Header settings changed in fhead go to disk too. The reset then empties memory, so what
        // the window shows later has come from the file.
        ASSERT_EQ(SaveDeviceFile(), 0u);
        resetAll();
    }
    // Tests attach the programmer before calling this, so the window finds it while starting. The
    // USB connection comes up later on the worker, which is why they then wait for
    // UsbConnectStatus.
    app::main& open()
    {
        installQtPrompts(); // a reset put back the default answers
        window_ = std::make_unique<app::main>("TORVA-X2 [1GBIT] V4.47");
        window_->show();
        window_->main_Load();
        return *window_;
    }
    // programmer_ is shared with the bus, so a test can set pin codes, script faults and read the
    // transfer log of the very device the application is talking to.
    void attach(const emu::ChipParams& p)
    {
        programmer_ = std::make_shared<emu::Programmer>();
        programmer_->insertChip(emu::Chip::create(p));
        bus_.addDevice(0x0483, 0x1499, programmer_);
        setUsbTransport(std::make_unique<emu::InProcessTransport>(bus_));
    }
    // Reads the catalogue on disk in the run folder. A test that stores a changed record must
    // therefore build its chip first, or the emulated chip takes over the change.
    emu::ChipParams catalogueChip(const std::string& name)
    {
        emu::ChipParams p;
        std::string error;
        // An EXPECT, because gtest allows the fatal ASSERT only in functions returning void. On
        // failure the error is reported and default parameters come back.
        EXPECT_TRUE(emu::chipFromCatalogue(dir_.path().toStdString(), name, p, &error)) << error;
        return p;
    }
    void attachCatalogueChip(const std::string& name) { attach(catalogueChip(name)); }
    // Reads the log view of the open window, so open() must have run.
    QStringList lines() const
    {
        QStringList out;
        for (const auto& l : window_->richTextBox1->lines())
            out << l.text;
        return out;
    }
    // Posts one command and pumps events until its closing "TIME: " line appears, or gives up
    // after 60 seconds with false. Because events keep running, a ModalAnswerer can answer
    // questions the command raises.
    bool runCommand(uint32_t code)
    {
        // Cleared first, or the "TIME: " line of an earlier command would end the wait at once. It
        // also leaves just this command's lines for the checks that follow.
        window_->richTextBox1->clear();
        window_->postCommand(code);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            QTest::qWait(20);
            for (const QString& s : lines())
                if (s.startsWith("TIME: ")) return true;
        }
        return false;
    }

    QTemporaryDir dir_;
    QString old_;
    std::unique_ptr<app::main> window_;
    emu::InProcessBus bus_;
    std::shared_ptr<emu::Programmer> programmer_;
};

// ---------------------------------------------------------------------------
// Pin contacts
// ---------------------------------------------------------------------------

const QColor green = pinColour(PinColour::ok), red = pinColour(PinColour::open),
             grey = pinColour(PinColour::notUsed);

// The colours the drawing shows, read back from its picture.
std::vector<QColor> paintedPins(pins_read& dlg)
{
    // Element i belongs to pin i + 1. The bar centres are sampled in the order of pinDefs, so the
    // expected vectors can be read as pin lists.
    QImage img = dlg.drawing->grab().toImage();
    std::vector<QColor> out;
    for (int i = 0; i < int(pinDefs(dlg.drawing->drawing()).size()); ++i)
        out.push_back(img.pixelColor(dlg.drawing->barRect(i).center()));
    return out;
}

// Checks the pixels actually painted rather than the state behind them, so a wrong mapping from
// bit to pin shows up as a wrong colour.
TEST_F(Dialogs, PinResultsColourThePinsOfEachDrawing)
{
    const QColor G = green, R = red, N = grey;
    // A set bit means contact. 0xDB is 1101 1011 with bits 2 and 5 clear, so pins 3 and 6 are red;
    // 0xF8 has bits 0 to 2 clear, so pins 1 to 3 are. On the 16-pin package 0xBF clears bit 6,
    // which is drawn at pin 1, and the unused pins stay grey. The value 8, ground contact alone,
    // means an empty SPI socket and turns all pins red.
    struct Case {
        const char* maker;
        const char* device;
        uint8_t result;
        std::vector<QColor> pins;
        const char* line;
    } cases[] = {
        {"Winbond", "W25Q64JV", 255, {G, G, G, G, G, G, G, G}, ""},
        {"Winbond", "W25Q64JV", 8, {R, R, R, R, R, R, R, R}, "Not IC!"},
        {"Winbond", "W25Q64JV", 0xDB, {G, G, R, G, G, R, G, G}, ""},
        {"ST", "M24C02", 0xF8, {R, R, R, G, G, G, G, G}, ""},
        {"Winbond", "W25Q128JV [SOP16]", 0xBF, {R, G, N, N, N, N, G, G, G, G, N, N, N, N, G, G}, ""},
        {"Winbond", "W25N01GV", 0xDB, {G, G, R, G, G, R, G, G}, ""},
    };
    for (const Case& c : cases) {
        // Starts each case from clean globals, as the current device decides which drawing the
        // dialog picks in its constructor.
        resetAll();
        load(c.maker, c.device);
        pins_read dlg(c.result);
        dlg.show();
        // Lets layout and painting happen before the picture is grabbed.
        QCoreApplication::processEvents();
        EXPECT_EQ(paintedPins(dlg), c.pins) << c.device << " " << int(c.result);
        EXPECT_EQ(dlg.textLine->text(), c.line) << c.device;
        EXPECT_TRUE(dlg.drawing->isVisible());
        EXPECT_FALSE(dlg.noDrawing->isVisible());
        EXPECT_EQ(dlg.windowTitle(), "Read Pins");
    }
}

// The same number means different things per chip type. For MicroWire ground is bit 4, so 16 is
// the empty socket and 8 is an ordinary partial contact.
TEST_F(Dialogs, MicroWireEmptySocketIsSixteenAndChineseCaptions)
{
    // Microchip 93-series: ground is pin 5 (bit 4).
    AppPath = QDir::currentPath().toStdString();
    work_take_AppPath();
    ASSERT_NE(LoadDeviceFile(), 0u);
    std::string maker, device;
    // Finds the first MicroWire device, type 4, instead of naming one. Both loops test
    // device.empty(), so the first hit ends them together.
    for (uint32_t mi = 0; mi < fhead.manufCount && device.empty(); ++mi) {
        manuf_def m;
        ASSERT_TRUE(catalogue_manuf_at(mi, m));
        for (uint32_t di = 0; di < m.deviceCount && device.empty(); ++di) {
            device_def d;
            ASSERT_TRUE(catalogue_device_at(m, di, d));
            if (d.chipType == 4) maker = m.manufName, device = d.deviceName;
        }
    }
    // Without such a device the rest would test nothing, so the test stops here.
    ASSERT_FALSE(device.empty());
    load(maker, device, 1);
    {
        // 8 sets bit 3 alone: pin 4 is green, the others red, and no "no chip" line appears,
        // unlike the SPI case with the same value.
        pins_read dlg(8);
        dlg.show();
        QCoreApplication::processEvents();
        const QColor G = green, R = red;
        EXPECT_EQ(paintedPins(dlg), (std::vector<QColor>{R, R, R, G, R, R, R, R}));
        EXPECT_TRUE(dlg.textLine->text().isEmpty());
        EXPECT_EQ(dlg.windowTitle(), "读引脚");
        EXPECT_EQ(dlg.button1->text(), "重新测试");
        EXPECT_EQ(dlg.button2->text(), "取消");
        EXPECT_EQ(dlg.button3->text(), "忽略跳过");
    }
    // 16 sets bit 4 alone, ground contact only, which is reported as no chip. All eight pins turn
    // red, pin 5 with them.
    pins_read dlg(16);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(paintedPins(dlg), std::vector<QColor>(8, red));
    EXPECT_EQ(dlg.textLine->text(), "无芯片!");
    QStringList legend;
    for (QLabel* l : dlg.findChildren<QLabel*>())
        legend << l->text();
    for (const char* t : {"正常", "短路", "开路", "不使用"})
        EXPECT_TRUE(legend.contains(t)) << t;
}

// Closing by the frame must give the same answer as the cancel button, 2, so the caller never sees
// a missing answer.
TEST_F(Dialogs, PinButtonsAnswerAndAFrameCloseIsCancel)
{
    load("Winbond", "W25Q64JV");
    struct Case {
        const char* button;
        uint32_t answer;
    } cases[] = {{"button1", 1}, {"button2", 2}, {"button3", 3}, {nullptr, 2}};
    for (const Case& c : cases) {
        // 99 is no valid answer, so a dialog that stores nothing cannot pass by leaving an old
        // value behind.
        readpinsBotton = 99;
        // With a null button the callback does nothing and the answerer closes the dialog itself.
        ModalAnswerer<pins_read> answer([&](pins_read* d) {
            if (c.button) d->findChild<QPushButton*>(c.button)->click();
        });
        pins_read dlg(0xDB);
        dlg.exec();
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(readpinsBotton, c.answer) << (c.button ? c.button : "frame");
    }
}

// A result of 0x00 would paint every pin as open if it were drawn. For an MCU the drawing is
// hidden instead and a text stands in its place, in the pin dialog and in the information dialog
// alike.
TEST_F(Dialogs, McuShowsNoPinStateAndSaysSo)
{
    load("ATMEL", "ATtiny13A");
    pins_read dlg(0x00);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.drawing->isVisible());
    EXPECT_TRUE(dlg.noDrawing->isVisible());
    EXPECT_TRUE(dlg.noDrawing->text().contains("MCU/MPU"));
    EXPECT_TRUE(dlg.textLine->text().isEmpty());
    info inf;
    inf.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(inf.pinout->isVisible());
    EXPECT_TRUE(inf.noPinout->isVisible());
}

// Takes the whole path from the menu command through the worker and the emulated programmer to the
// painted pins, where the tests above hand the result straight to the dialog.
TEST_F(Dialogs, PinReadCommandShowsTheProgrammersAnswer)
{
    load("Winbond", "W25Q64JV");
    // Set in the header before storing, so the window reads it back from the file with the rest of
    // the settings.
    fhead.checkPinsEnable = 1;
    storeAndReset();
    attachCatalogueChip("Winbond/W25Q64JV");
    programmer_->setPinCode(0xDB); // WP and CLK without contact
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    std::vector<QColor> shown;
    ModalAnswerer<pins_read> answer([&](pins_read* d) {
        // Read while the dialog is open; once the menu handler returns, the dialog has been
        // closed.
        shown = paintedPins(*d);
        d->button3->click();
    });
    w.readPinsToolStripMenuItem_Click();
    EXPECT_EQ(answer.answered(), 1);
    // An unexpected question would have been closed silently by the answerer, so its title is
    // checked here.
    EXPECT_TRUE(answer.strays().isEmpty()) << answer.strays().join("|").toStdString();
    const QColor G = green, R = red;
    EXPECT_EQ(shown, (std::vector<QColor>{G, G, R, G, G, R, G, G}));
    EXPECT_EQ(readpinsBotton, 3u);
}

// ---------------------------------------------------------------------------
// Information
// ---------------------------------------------------------------------------

TEST_F(Dialogs, InformationShowsTheCurrentDeviceInBothLanguages)
{
    // The catalogue name carries the package: "W25Q128JV [SOP16]" is shown as type W25Q128JV and
    // packing SOP16, each with a leading space, and selects the 16-pin drawing.
    load("Winbond", "W25Q128JV [SOP16]");
    wusb.voltageCode = 0; // any unknown code reads 3.3 V
    {
        info dlg;
        dlg.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.windowTitle(), "information");
        EXPECT_EQ(dlg.textManuf->text(), " Winbond");
        EXPECT_EQ(dlg.textType->text(), " W25Q128JV");
        EXPECT_EQ(dlg.textPacking->text(), " SOP16");
        EXPECT_EQ(dlg.textVolt->text(), " 3.3V");
        EXPECT_EQ(dlg.pinout->drawing(), PinDrawing::spi16);
        EXPECT_TRUE(dlg.pinout->isVisible());
        EXPECT_FALSE(dlg.noPinout->isVisible());
        QStringList captions;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            captions << l->text();
        for (const char* t :
             {"Manufacturer:", "Type:", "Size:", "packing:", "Work Volt:", "Note: For other packages pins,",
              "the following standard package shall prevail"})
            EXPECT_TRUE(captions.contains(t)) << t;
    }
    // Set directly, without a new derivation. The texts are fixed when a dialog is built, so the
    // second one is read without being shown.
    wusb.languageFlag = 1;
    wusb.voltageCode = 18;
    info dlg;
    EXPECT_EQ(dlg.windowTitle(), "信息");
    EXPECT_EQ(dlg.textVolt->text(), " 1.8V");
    QStringList captions;
    for (QLabel* l : dlg.findChildren<QLabel*>())
        captions << l->text();
    for (const char* t :
         {"厂商:", "型号:", "大小:", "封装:", "工作电压:", "注: 其它封装脚位，以下面的标准封装脚位为准"})
        EXPECT_TRUE(captions.contains(t)) << t;
}

// ---------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------

TEST_F(Dialogs, DetectionListsSpiDevicesSharingTheIdAndCommitsTheDoubleClickedOne)
{
    // The current device differs from the chip in the socket, so a committed detection can be told
    // from one that changed nothing.
    load("Winbond", "W25Q64JV");
    // An I2C and an MCU record that happen to carry the same ID are not listed.
    setRecordId(deviceOffset("ST", "M24C02"), 0x1840EF);
    // 0x1840EF is the ID of the inserted chip. Without a filter on the chip type these two records
    // would join the list.
    setRecordId(deviceOffset("ATMEL", "ATtiny13A"), 0x1840EF);
    storeAndReset();
    attachCatalogueChip("Winbond/W25Q128JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    QStringList listed;
    QString status, id, opening;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        opening = d->labelStatus->text();
        EXPECT_EQ(d->labelId->text(), "0000 0000");
        // Detection finishes within the click, so the list and labels can be read on the next
        // lines.
        d->buttonDetect->click();
        listed = items(d->listBox1);
        status = d->labelStatus->text();
        id = d->labelId->text();
        // Row 3 is the SOP16 variant. Its 16 pins differ from the 8 of the starting device, which
        // lets wusb.pinsMode prove the derivation below.
        doubleClick(d->listBox1, 3);
    });
    w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_TRUE(answer.strays().isEmpty()) << answer.strays().join("|").toStdString();
    EXPECT_EQ(opening, "usb connect = ok!");
    EXPECT_EQ(status, "usb connect = ok!");
    // The ID is shown as two 16-bit halves, high one first: 0x1840EF gives 0018 and 40EF.
    EXPECT_EQ(id, "0018 40EF");
    EXPECT_EQ(listed, (QStringList{"W25Q128BV", "W25Q128FV", "W25Q128JV", "W25Q128JV [SOP16]"}));
    EXPECT_STREQ(devi.deviceName, "W25Q128JV [SOP16]");
    EXPECT_EQ(wusb.pinsMode, 16); // the window derived the new device
    EXPECT_EQ(AutoDetectDeviceFlag, 0u);
    // The header lies at the start of the image. The choice has to reach that copy too, not just
    // fhead, since the image holds the catalogue as a whole.
    fhead_def stored;
    std::memcpy(&stored, device_buff, sizeof stored);
    EXPECT_EQ(uint32_t(stored.currDeviceOffset), deviceOffset("Winbond", "W25Q128JV [SOP16]"));
}

// Choosing by name must compare whole names. A prefix match on FM25G02 would stop at FM25G02B,
// which comes first, and commit a chip with another ID.
TEST_F(Dialogs, DetectedNameThatBeginsAnEarlierNameSelectsTheListedDevice)
{
    // FM25G02 is listed for its ID; FM25G02B, another chip, comes first.
    load("Fudan Microelect", "FM25G02");
    storeAndReset();
    attachCatalogueChip("Fudan Microelect/FM25G02");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    QStringList listed;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        d->buttonDetect->click();
        listed = items(d->listBox1);
        // Guarded because an empty list has no row 0 to click. The comparison of listed below then
        // reports the failure.
        if (!listed.isEmpty()) doubleClick(d->listBox1, 0);
    });
    w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    EXPECT_EQ(listed, QStringList{"FM25G02"});
    EXPECT_STREQ(devi.deviceName, "FM25G02");
    // The ID is checked along with the name, as it tells the two similarly named records apart.
    EXPECT_EQ(uint32_t(devi.chipId), 0xF2A1u);
}

// Detects three times in one dialog: once to install the application, once to learn which exchange
// carries the JEDEC read, and once with the reply to that exchange dropped.
TEST_F(Dialogs, FailedJedecReadFallsBackToTheManufacturerDeviceRead)
{
    load("Winbond", "W25Q64JV");
    storeAndReset();
    emu::ChipParams p = catalogueChip("Winbond/W25Q128JV");
    p.id90 = 0x44BF; // answers the 0x90 read like an SST25VF040
    attach(p);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    // Without the worker's connection poll the exchanges of one detection
    // are the same every time, so a fault can be aimed at the JEDEC read: its
    // reply is dropped, the read times out.
    usb_send::usb_Colse();
    // Closing the link above ended the polling, so the connection is made by hand and the status
    // it would have reported is set by hand.
    ASSERT_TRUE(cusb.Connent());
    UsbConnectStatus = 1;
    QString first, faulted, status;
    QStringList listed;
    uint64_t jedec = 0;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        d->buttonDetect->click(); // installs the application first
        first = d->labelId->text();
        // Script set, then detection: the second and third runs begin alike, so the exchange
        // number read from the log of one points at the same exchange in the other. The log is
        // cleared to drop the entries of the first run.
        ASSERT_TRUE(programmer_->setFaultScript(""));
        programmer_->clearLog();
        d->buttonDetect->click();
        for (const auto& e : programmer_->transferLog())
            if (e.kind == emu::TransferLogEntry::Command && e.chipOp == opReadID_9F) jedec = e.exchange;
        // Inside the callback an ASSERT leaves the lambda only. The answerer then closes the
        // dialog, so the test ends instead of hanging.
        ASSERT_GT(jedec, 0u);
        ASSERT_TRUE(programmer_->setFaultScript("drop@" + std::to_string(jedec)));
        d->buttonDetect->click();
        faulted = d->labelId->text();
        status = d->labelStatus->text();
        listed = items(d->listBox1);
    });
    w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(first, "0018 40EF");
    // The fallback read gives 16 bits, so the high half is shown as 0000 and the search finds the
    // SST25VF040 by 0x44BF, although the chip is still the Winbond one.
    EXPECT_EQ(faulted, "0000 44BF");
    EXPECT_EQ(status, "usb connect = ok!");
    EXPECT_EQ(listed, QStringList{"SST25VF040"});
    EXPECT_STREQ(devi.deviceName, "W25Q64JV"); // closed without a choice
}

// No programmer is attached and no window opened. The dialog runs alone, and neither a failed
// detection nor Cancel may alter the header.
TEST_F(Dialogs, DetectionWithoutProgrammerOrCancelledChangesNothing)
{
    load("Winbond", "W25Q64JV", 1);
    // A full copy for a byte comparison, which also catches a change to a field this test does not
    // name.
    fhead_def before = fhead;
    AutoDetectDeviceFlag = 0;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        EXPECT_EQ(d->windowTitle(), "型号检测");
        EXPECT_EQ(d->labelStatus->text(), "usb未连接!");
        d->buttonDetect->click();
        EXPECT_EQ(d->labelStatus->text(), "usb未连接!");
        EXPECT_EQ(d->listBox1->count(), 0);
        EXPECT_EQ(d->buttonDetect->text(), "检测");
        EXPECT_EQ(d->buttonCancel->text(), "取消");
        d->buttonCancel->click();
    });
    devect_device dlg;
    dlg.exec();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(AutoDetectDeviceFlag, 0u);
    EXPECT_EQ(std::memcmp(&before, &fhead, sizeof before), 0);
}

// ---------------------------------------------------------------------------
// ID mismatch
// ---------------------------------------------------------------------------

TEST_F(Dialogs, ReadIdOffersSaveOnlyWithoutCatalogueIdAndClosesOnAFailedRead)
{
    // The record holds 0x1740EF while the chip reads 0x1640EF. Save stays disabled because a known
    // catalogue ID must not be overwritten by that of a different chip.
    load("Winbond", "W25Q64JV");
    {
        ReadID dlg(0x1640EF);
        EXPECT_EQ(dlg.textChipId->text(), "0016 40EF");
        EXPECT_EQ(dlg.textLibId->text(), "0017 40EF");
        EXPECT_FALSE(dlg.buttonSave->isEnabled());
        EXPECT_FALSE(dlg.closesAtOnce());
        // Building the dialog already stores 1, the answer for ending the operation, so closing it
        // without a button ends the operation as well.
        EXPECT_EQ(msgstr.answer, 1);
    }
    // A record without an ID is the one case where Save is offered.
    devi.chipId = 0;
    {
        ReadID dlg(0x1740EF);
        EXPECT_TRUE(dlg.buttonSave->isEnabled());
        EXPECT_EQ(dlg.textLibId->text(), "0000 0000");
    }
    // Set to another answer first, so the return to 1 is seen to come from the constructor.
    msgstr.answer = 3;
    // 0xFFFFFE stands for a failed read. The dialog asks to be closed at once and Save stays off,
    // even though the record still has no ID, so such a value cannot be stored.
    ReadID failed(0xFFFFFE);
    EXPECT_TRUE(failed.closesAtOnce());
    EXPECT_FALSE(failed.buttonSave->isEnabled());
    EXPECT_EQ(msgstr.answer, 1);

    wusb.languageFlag = 1;
    ReadID cn(0x1740EF);
    EXPECT_EQ(cn.windowTitle(), "读芯片ID");
    QStringList captions;
    for (QLabel* l : cn.findChildren<QLabel*>())
        captions << l->text();
    for (QGroupBox* g : cn.findChildren<QGroupBox*>())
        captions << g->title();
    for (const char* t : {"读芯片ID：", "芯片库ID：", "手动处理", "终止操作", "继续操作", "手动保存到芯片库"})
        EXPECT_TRUE(captions.contains(t)) << t;
    EXPECT_EQ(cn.buttonEnd->text(), "结束");
    EXPECT_EQ(cn.buttonSkip->text(), "跳过");
    EXPECT_EQ(cn.buttonSave->text(), "保存");
}

// Runs a blank check with the wrong chip inserted. End and a frame close stop before the check,
// while Skip goes on to it.
TEST_F(Dialogs, IdMismatchAnswersEndAndSkipTheOperation)
{
    load("Winbond", "W25Q64JV");
    fhead.checkIdEnable = 1;
    fhead.idErrorAction = 0; // ask
    storeAndReset();
    attachCatalogueChip("Winbond/W25Q32JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    // Confirms that the setting survived the file and the derivation; otherwise no question would
    // be asked and the answerer would wait in vain.
    ASSERT_EQ(wusb.checkIdEnable, 1);
    struct Case {
        const char* button;
        bool goesOn;
    } cases[] = {{"buttonEnd", false}, {"buttonSkip", true}, {nullptr, false}};
    for (const Case& c : cases) {
        QString shownId;
        // A new answerer for each case, so its count starts at zero and must end at one question
        // per command.
        ModalAnswerer<ReadID> answer([&](ReadID* d) {
            shownId = d->textChipId->text();
            EXPECT_FALSE(d->buttonSave->isEnabled());
            if (c.button) d->findChild<QPushButton*>(c.button)->click();
        });
        ASSERT_TRUE(runCommand(funcBlank));
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(shownId, "0016 40EF");
        // The exclamation mark in this log text is the full-width character; an ASCII one would
        // never match.
        EXPECT_EQ(lines().contains("Read ID = Fail！"), !c.goesOn) << lines().join("|").toStdString();
        // Either result line proves that the blank check was reached. Which of the two appears
        // does not matter here.
        bool blankRan = lines().contains("Blank OK!") || lines().contains("Blank Fail!");
        EXPECT_EQ(blankRan, c.goesOn) << lines().join("|").toStdString();
    }
}

// Follows a learned ID through the places that hold it: devi, the two halves in wusb and the file
// on disk.
TEST_F(Dialogs, SaveStoresTheChipIdSoTheNextOperationPassesTheCheck)
{
    emu::ChipParams chip = catalogueChip("Winbond/W25Q64JV"); // before the record loses its ID
    load("Winbond", "W25Q64JV");
    // Kept from before the reset and used again at the end to find the same record in the saved
    // file.
    const uint32_t offset = fhead.currDeviceOffset;
    setRecordId(offset, 0);
    fhead.checkIdEnable = 1;
    fhead.idErrorAction = 0;
    storeAndReset();
    attach(chip);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    // Makes sure the window loaded the record without its ID. With an ID present Save would be
    // disabled.
    ASSERT_EQ(uint32_t(devi.chipId), 0u);
    ModalAnswerer<ReadID> answer([&](ReadID* d) {
        EXPECT_TRUE(d->buttonSave->isEnabled());
        d->buttonSave->click();
    });
    ASSERT_TRUE(runCommand(funcBlank));
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_FALSE(lines().contains("Read ID = Fail！")) << lines().join("|").toStdString();
    EXPECT_EQ(uint32_t(devi.chipId), 0x1740EFu);
    // 0x1740EF is split into the low half 0x40EF and the high half 0x0017. The check of the next
    // command has to see the new ID without the device being selected again.
    EXPECT_EQ(wusb.chipIdLow, 0x40EF);
    EXPECT_EQ(wusb.chipIdHigh, 0x0017);
    // The file on disk holds the ID in that device's record.
    std::ifstream f("device/torva32.dev", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> file((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GE(file.size(), offset + sizeof(device_def));
    device_def stored;
    std::memcpy(&stored, file.data() + offset, sizeof stored);
    EXPECT_EQ(uint32_t(stored.chipId), 0x1740EFu);
    // The name shows that the offset really points at this device's record and that the rest of it
    // was left intact.
    EXPECT_STREQ(stored.deviceName, devi.deviceName);

    ASSERT_TRUE(runCommand(funcBlank));
    EXPECT_EQ(answer.answered(), 1); // no second question
    EXPECT_FALSE(lines().contains("Read ID = Fail！")) << lines().join("|").toStdString();
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

TEST_F(Dialogs, OptionsShowTheSettingsWithTheirEnablingRules)
{
    load("Winbond", "W25Q64JV");
    // The rows spell out the enabling rules. The ID check box and the erase choice follow
    // autoErase; the action on a wrong ID follows the ID check. With idCheck 1 and autoErase 0 the
    // box is ticked but grey while the action can still be chosen. Actions 0, 1 and 2 are entries
    // in that order, and eraseMode 1 is chip erase.
    struct Case {
        uint8_t idCheck, autoErase, idAction, eraseMode;
        bool idChecked, idEnabled, actionEnabled, eraseEnabled;
        const char* action;
        const char* erase;
    } cases[] = {
        {1, 1, 0, 1, true, true, true, true, "Query", "Chip Erase"},
        {1, 0, 1, 0, true, false, true, false, "Abort", "Non-Blank Erase"},
        {0, 1, 2, 0, false, true, false, true, "Conutinue", "Non-Blank Erase"},
        {0, 0, 0, 1, false, false, false, false, "Query", "Chip Erase"},
    };
    for (const Case& c : cases) {
        wusb.checkIdEnable = c.idCheck;
        wusb.autoErase = c.autoErase;
        wusb.idErrorAction = c.idAction;
        wusb.eraseMode = c.eraseMode;
        // The remaining boxes borrow the case's two switches, with the pin check inverted, so a
        // box bound to the wrong setting fails in some row.
        wusb.soundEnabled = c.idCheck;
        wusb.clearBufferOnChipChange = c.autoErase;
        wusb.checkPinsEnable = !c.idCheck;
        option dlg;
        EXPECT_EQ(dlg.checkDevId->isChecked(), c.idChecked);
        EXPECT_EQ(dlg.checkDevId->isEnabled(), c.idEnabled);
        EXPECT_EQ(dlg.labelDevid->isEnabled(), c.actionEnabled);
        EXPECT_EQ(dlg.comboDevId->isEnabled(), c.actionEnabled);
        EXPECT_EQ(dlg.comboBox1->isEnabled(), c.eraseEnabled);
        EXPECT_EQ(dlg.comboDevId->currentText(), c.action);
        EXPECT_EQ(dlg.comboBox1->currentText(), c.erase);
        EXPECT_EQ(dlg.checkSPK->isChecked(), c.idCheck == 1);
        EXPECT_EQ(dlg.checkClearBuff->isChecked(), c.autoErase == 1);
        EXPECT_EQ(dlg.checkDevPins->isChecked(), c.idCheck == 0);
        // Opening changes nothing.
        EXPECT_EQ(wusb.idErrorAction, c.idAction);
        EXPECT_EQ(wusb.eraseMode, c.eraseMode);
    }
}

// Settings live in two places: a click writes wusb at once, and the header fhead follows when the
// dialog closes.
TEST_F(Dialogs, OptionChangesTakeEffectAtOnceAndReachTheHeaderOnClose)
{
    load("Winbond", "W25Q64JV");
    wusb.checkIdEnable = 1;
    wusb.autoErase = 1;
    wusb.soundEnabled = 0;
    wusb.clearBufferOnChipChange = 0;
    wusb.checkPinsEnable = 0;
    wusb.idErrorAction = 0;
    wusb.eraseMode = 1;
    // 9 is a marker no control can produce, so any early write to the header would show.
    fhead.soundEnabled = fhead.checkIdEnable = fhead.idErrorAction = 9;
    ModalAnswerer<option> answer([](option* d) {
        d->checkSPK->click();
        EXPECT_EQ(wusb.soundEnabled, 1);
        d->checkClearBuff->click();
        EXPECT_EQ(wusb.clearBufferOnChipChange, 1);
        d->checkDevPins->click();
        EXPECT_EQ(wusb.checkPinsEnable, 1);
        d->comboDevId->setCurrentIndex(2);
        EXPECT_EQ(wusb.idErrorAction, 2);
        // The list runs opposite to the code: entry 1 is erase mode 0, non-blank erase, and entry
        // 0 is mode 1, chip erase.
        d->comboBox1->setCurrentIndex(1);
        EXPECT_EQ(wusb.eraseMode, 0);
        d->checkDevId->click(); // off: the action goes grey and keeps its value
        EXPECT_EQ(wusb.checkIdEnable, 0);
        EXPECT_FALSE(d->comboDevId->isEnabled());
        EXPECT_FALSE(d->labelDevid->isEnabled());
        EXPECT_EQ(d->comboDevId->currentText(), "Conutinue");
        d->checkDevId->click();
        EXPECT_EQ(wusb.checkIdEnable, 1);
        EXPECT_TRUE(d->comboDevId->isEnabled());
        EXPECT_EQ(fhead.soundEnabled, 9); // nothing stored before closing
        // closed by the answerer, as by the frame
    });
    option dlg;
    dlg.exec();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(fhead.soundEnabled, 1);
    EXPECT_EQ(fhead.clearBufferOnChipChange, 1);
    EXPECT_EQ(fhead.checkPinsEnable, 1);
    // The box was clicked off and on again, so it ends as it began and the 9 is replaced by 1.
    EXPECT_EQ(fhead.checkIdEnable, 1);
    EXPECT_EQ(fhead.idErrorAction, 2);
    EXPECT_EQ(fhead.eraseMode, 0);
}

// Starts from the second entry of both lists, so choosing the first is a real change and fires the
// signal that writes wusb.
TEST_F(Dialogs, OptionsCaptionsInChinese)
{
    load("Winbond", "W25Q64JV", 1);
    wusb.idErrorAction = 1;
    wusb.eraseMode = 0;
    wusb.checkIdEnable = 1;
    wusb.autoErase = 1;
    option dlg;
    EXPECT_EQ(dlg.windowTitle(), "选项");
    EXPECT_EQ(dlg.checkSPK->text(), "声音提示");
    EXPECT_EQ(dlg.checkClearBuff->text(), "芯片更改后清空缓冲区");
    EXPECT_EQ(dlg.checkDevPins->text(), "引脚接触不良检测");
    EXPECT_EQ(dlg.checkDevId->text(), "检查芯片ID");
    EXPECT_EQ(dlg.labelDevid->text(), "当ID错误时");
    EXPECT_EQ(dlg.label2->text(), "擦除选项:");
    EXPECT_EQ(dlg.comboDevId->currentText(), "终止操作");
    EXPECT_EQ(dlg.comboBox1->currentText(), "非空擦除");
    dlg.comboDevId->setCurrentIndex(0);
    EXPECT_EQ(wusb.idErrorAction, 0);
    EXPECT_EQ(dlg.comboDevId->currentText(), "总是询问");
    dlg.comboBox1->setCurrentIndex(0);
    EXPECT_EQ(wusb.eraseMode, 1);
    QStringList groups;
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
        groups << g->title();
    // findChildren returns the boxes in the order they were created, so this list depends on the
    // construction order in the dialog.
    EXPECT_EQ(groups, (QStringList{"通用设置", "烧录选项"}));
}

// The derived check can be off merely because of the chip type. Writing that back on closing would
// switch the check off for SPI chips as well, so the stored value changes only if the user used
// the box.
TEST_F(Dialogs, OptionsWithAnI2cEepromCurrentKeepTheStoredIdCheck)
{
    load("ST", "M24C02");
    fhead.checkIdEnable = 1;
    fhead_devive_manuf_to_wusb(); // the derivation turns the ID check off for I2C
    ASSERT_EQ(wusb.checkIdEnable, 0);
    // Enables the ID check box, which follows autoErase.
    wusb.autoErase = 1;
    {
        option dlg;
        EXPECT_FALSE(dlg.checkDevId->isChecked());
        dlg.show();
        dlg.close();
    }
    // The box was shown off and not clicked, so the stored 1 survives.
    EXPECT_EQ(fhead.checkIdEnable, 1);
    // Then an SPI chip is checked again.
    uint32_t mi = 0, di = 0;
    ASSERT_TRUE(catalogue_find("Winbond", "W25Q64JV", mi, di));
    ASSERT_TRUE(catalogue_select(mi, di));
    fhead_devive_manuf_to_wusb();
    EXPECT_EQ(wusb.checkIdEnable, 1);
    // What the user sets in the dialog is stored.
    ASSERT_TRUE(catalogue_find("ST", "M24C02", mi, di));
    ASSERT_TRUE(catalogue_select(mi, di));
    fhead_devive_manuf_to_wusb();
    // Set again after the derivation, because click() has no effect on a disabled button.
    wusb.autoErase = 1;
    {
        option dlg;
        dlg.show();
        // Two clicks take the box from off to on and back. It ends with the value it opened with,
        // yet it was used, so the 0 is stored this time.
        dlg.checkDevId->click();
        dlg.checkDevId->click();
        dlg.close();
    }
    EXPECT_EQ(fhead.checkIdEnable, 0);
}

// ---------------------------------------------------------------------------
// SPI speed
// ---------------------------------------------------------------------------

TEST_F(Dialogs, SpiSpeedChoicesWriteCodesAndAdvice)
{
    // Unlike the options, a speed choice is written to wusb and to the header on the click itself,
    // before any button closes the dialog.
    load("Winbond", "W25Q64JV");
    struct Case {
        const char* radio;
        uint16_t code;
        QColor colour;
        QStringList en;
    } cases[] = {
        {"radioFast",
         0x42A8,
         QColor(0, 0, 230),
         {"1:spi program at the fastest speed", "2: manually adjust the reasonable speed",
          "3: Some chips are not suitable for program", "at the fastest time, please use caution"}},
        {"radioNormal",
         0x21A8,
         QColor(0, 160, 0),
         {"1: spi normal speed program,", "2: manual adjustment of reasonable speed,",
          "3: some chips are not suitable for the ", "fastest speed program appropriate deceleration"}},
        {"radioSlow",
         0x1058,
         QColor(220, 0, 0),
         {"1: The spi is program at a normal speed, ", "2: manually adjust a reasonable speed,",
          "3: some chips are not suitable for proper ", "deceleration of normal speed program"}},
    };
    for (const Case& c : cases) {
        // Opening checks the stored code's button and writes no advice.
        wusb.spiSpeedCode = c.code;
        spi_speed shown;
        EXPECT_TRUE(shown.findChild<QRadioButton*>(c.radio)->isChecked()) << c.radio;
        EXPECT_TRUE(shown.richTextBox1->toPlainText().isEmpty());

        // The two outer codes add up to 0x5300. Subtracting gives 0x1058 for fast, 0x42A8 for slow
        // and 0x3158 for normal, so the starting value differs from the expected one in each case.
        wusb.spiSpeedCode = 0x1058 + 0x42A8 - c.code; // another code
        spi_speed dlg;
        dlg.findChild<QRadioButton*>(c.radio)->click();
        EXPECT_EQ(uint16_t(wusb.spiSpeedCode), c.code);
        EXPECT_EQ(uint16_t(fhead.spiSpeedCode), c.code);
        EXPECT_EQ(advice(dlg.richTextBox1), c.en) << c.radio;
        EXPECT_EQ(adviceColour(dlg.richTextBox1), c.colour) << c.radio;
    }
    wusb.languageFlag = 1;
    spi_speed cn;
    EXPECT_EQ(cn.windowTitle(), "SPI速度设置");
    EXPECT_EQ(cn.radioFast->text(), "最快烧录速度");
    EXPECT_EQ(cn.radioNormal->text(), "正常烧录速度");
    EXPECT_EQ(cn.radioSlow->text(), "最慢烧录速度");
    cn.radioFast->click();
    EXPECT_EQ(advice(cn.richTextBox1), (QStringList{"1: SPI以最快速度烧录", "2: 手动调整合理的速度",
                                                    "3: 有些芯片不适合最快", "速度烧录的，请慎用！ "}));
    cn.radioSlow->click();
    EXPECT_EQ(advice(cn.richTextBox1), (QStringList{"1: SPI以最慢速度烧录", "2: 手动调整合理的速度",
                                                    "3: 有些芯片不适合正常", "速度烧录的适当降低速度"}));
    QStringList buttons;
    for (QPushButton* b : cn.findChildren<QPushButton*>())
        buttons << b->text();
    // OK comes first and Cancel second in creation order; the next test picks Cancel by this
    // position.
    EXPECT_EQ(buttons, (QStringList{"OK", "Cancel"}));
}

// A stored code of 0 is replaced on opening. This is the one case here in which the dialog writes
// a speed without a click.
TEST_F(Dialogs, SpiSpeedOfZeroOpensAsNormalAndStoresIt)
{
    load("Winbond", "W25Q64JV");
    wusb.spiSpeedCode = 0;
    fhead.spiSpeedCode = 0;
    spi_speed dlg;
    EXPECT_TRUE(dlg.radioNormal->isChecked());
    EXPECT_EQ(uint16_t(wusb.spiSpeedCode), 0x21A8);
    EXPECT_EQ(uint16_t(fhead.spiSpeedCode), 0x21A8);
    // Cancel keeps a change made by a click.
    dlg.radioSlow->click();
    dlg.findChildren<QPushButton*>()[1]->click();
    EXPECT_EQ(uint16_t(wusb.spiSpeedCode), 0x1058);
}

// ---------------------------------------------------------------------------
// Device selection
// ---------------------------------------------------------------------------

class Selection : public Dialogs {
  protected:
    // Takes its snapshot after load has made W25Q64JV current. Every "nothing changed" check
    // compares against this state.
    void SetUp() override
    {
        Dialogs::SetUp();
        load("Winbond", "W25Q64JV");
        image_.assign(device_buff, device_buff + deviceBuffSize);
        fhead_ = fhead;
        devi_ = devi;
    }
    // Compares the header, the current record and the whole image byte by byte. The dialog's
    // scratch choice in sfhead, smanuf and sdevi is left out on purpose: browsing moves it, and
    // only OK may carry it over.
    bool unchanged() const
    {
        return std::memcmp(&fhead_, &fhead, sizeof fhead) == 0 &&
               std::memcmp(&devi_, &devi, sizeof devi) == 0 &&
               std::memcmp(image_.data(), device_buff, deviceBuffSize) == 0;
    }
    std::vector<uint8_t> image_;
    fhead_def fhead_;
    device_def devi_;
};

// The dialog opens as if the current name had been searched, listing that one device, but ISfind
// stays 0 and the box is armed for the first real input.
TEST_F(Selection, OpensOnTheCurrentDeviceWithItsData)
{
    select_device dlg;
    EXPECT_EQ(dlg.textSearch->text(), "W25Q64JV");
    EXPECT_EQ(items(dlg.listManuf), QStringList{"Winbond"});
    EXPECT_EQ(items(dlg.listDev), QStringList{"W25Q64JV"});
    EXPECT_EQ(dlg.listManuf->currentRow(), 0);
    EXPECT_EQ(dlg.listDev->currentRow(), 0);
    EXPECT_TRUE(dlg.radioSPI->isChecked());
    EXPECT_EQ(dlg.textBox1->text(), "8");
    EXPECT_EQ(dlg.textBox2->text(), "3.3");
    EXPECT_EQ(dlg.textBox3->text(), "0017 40EF");
    EXPECT_EQ(dlg.textTotalManuf->text(), QString::number(uint32_t(fhead.manufCount)));
    EXPECT_EQ(dlg.textTotalDevice->text(), QString::number(uint32_t(fhead.deviceCount)));
    EXPECT_EQ(dlg.textCurrentManuf->text(), QString::number(uint32_t(fhead.currManufIndex)));
    EXPECT_EQ(dlg.textCurrentDevice->text(), QString::number(uint32_t(fhead.currDeviceIndex)));
    EXPECT_EQ(ISfind, 0u);
    EXPECT_EQ(DevSelupPower, 1u);
    EXPECT_EQ(manufLogoKey(dlg.logoIndex), "WINBOND.ico");
    // OK at once commits the current device again.
    dlg.button1->click();
    EXPECT_EQ(devSelButton, 1u);
    // Committing the same device again must reproduce the same bytes, including the indexes in the
    // header.
    EXPECT_TRUE(unchanged());
}

TEST_F(Selection, CaptionsInBothLanguages)
{
    struct Case {
        uint8_t lang;
        QStringList want;
    } cases[] = {
        {0,
         {"select_device", "Search", "Type", "Manufacturer", "Device", "manuf total", "device total",
          "current manuf index", "current device index", "pins mode:", "voltage:", "device ID:", "OK",
          "Cancel"}},
        {1,
         {"器件选择", "查找", "类型", "厂商", "器件", "厂商总数", "器件总数", "当前厂商引索", "当前器件引索",
          "引脚模式:", "工作电压:", "器件ID:", "确定", "取消"}},
    };
    for (const Case& c : cases) {
        wusb.languageFlag = c.lang;
        select_device dlg;
        // The texts are gathered as title, group boxes, labels and buttons. Within a kind they
        // follow creation order, so the expected lists depend on how the dialog is built.
        QStringList got{dlg.windowTitle()};
        for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
            got << g->title();
        // Empty labels are skipped, as they have no caption to check.
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (!l->text().isEmpty()) got << l->text();
        got << dlg.button1->text() << dlg.button2->text();
        EXPECT_EQ(got, c.want);
        QStringList radios;
        for (QRadioButton* r : dlg.findChildren<QRadioButton*>())
            radios << r->text();
        EXPECT_EQ(radios, (QStringList{"ALL", "SPI NOR FLASH", "SPI NAND FLASH", "I2C EEPROM", "MicroWire",
                                       "MCU/MPU"}));
    }
}

// A search works in two stages: at once one device per manufacturer, then a pass driven by timer2
// that lists all matches of the first manufacturer. After a search the box ignores input for about
// a second, with DevSelupPower at 0 meanwhile.
TEST_F(Selection, SearchRearmsAfterASecondAndShowsTheFirstManufacturersMatchesLater)
{
    select_device dlg;
    dlg.show();
    dlg.textSearch->setText("25q128");
    EXPECT_EQ(ISfind, 1u);
    // The dialog opened with the SPI type chosen; searching widens the type to all.
    EXPECT_TRUE(dlg.radioALL->isChecked());
    // One device per manufacturer at first, manufacturers sorted.
    QStringList makers = items(dlg.listManuf);
    ASSERT_GE(makers.size(), 2);
    QStringList sorted = makers;
    sorted.sort();
    EXPECT_EQ(makers, sorted);
    EXPECT_EQ(dlg.listDev->count(), makers.size());
    EXPECT_TRUE(items(dlg.listManuf).contains("Winbond"));
    EXPECT_EQ(DevSelupPower, 0u);
    // The manufacturer pass then lists all matches of the first one.
    const QString first = makers.front();
    // timer2 stops when the manufacturer pass is done. Reading the device list earlier would show
    // the first stage.
    ASSERT_TRUE(waitFor([&] { return !dlg.timer2->isActive(); }));
    QStringList devs = items(dlg.listDev);
    ASSERT_FALSE(devs.isEmpty());
    for (const QString& d : devs)
        EXPECT_TRUE(d.toUpper().contains("25Q128")) << d.toStdString();
    EXPECT_EQ(dlg.listDev->currentRow(), 0);
    EXPECT_EQ(QString(sdevi.deviceName), devs.front());
    EXPECT_EQ(QString(smanuf.manufName), first);
    // Two groups of four hex digits and a space make nine characters.
    EXPECT_EQ(dlg.textBox3->text().size(), 9);
    EXPECT_EQ(dlg.textCurrentDevice->text(), QString::number(uint32_t(sfhead.currDeviceIndex)));

    // Within the second a change starts no search; the text is searched
    // when the box is armed again.
    ASSERT_EQ(DevSelupPower, 0u);
    // The ASSERT before this guards the premise: on a slow run the second might be over already,
    // and the text would then be searched at once.
    dlg.textSearch->setText("W25Q64J");
    EXPECT_EQ(items(dlg.listDev), devs);
    // The wait below ends when this manufacturer leaves the list. Winbond matches the new text as
    // well and would never leave it.
    ASSERT_NE(first, "Winbond");
    ASSERT_TRUE(waitFor([&] { return !items(dlg.listManuf).contains(first); }, 3000));
    EXPECT_EQ(DevSelupPower, 0u); // that search re-arms the box for another second
    EXPECT_TRUE(items(dlg.listManuf).contains("Winbond"));
    for (const QString& d : items(dlg.listDev))
        EXPECT_TRUE(d.contains("W25Q64J")) << d.toStdString();

    // OK commits the choice the dialog shows, with its own indexes.
    ASSERT_TRUE(waitFor([&] { return !dlg.timer2->isActive(); }));
    // Copied before the click, so the committed device is compared with what the dialog showed at
    // that moment.
    std::string chosen = sdevi.deviceName;
    dlg.button1->click();
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_EQ(std::string(devi.deviceName), chosen);
    EXPECT_EQ(uint32_t(fhead.currDeviceOffset), deviceOffset(manuf.manufName, chosen));
}

// A text that is too long gives empty lists, and with no manufacturer found the second pass is not
// started.
TEST_F(Selection, TooLongSearchTextFindsNothing)
{
    select_device dlg;
    dlg.textSearch->setText(QString(24, 'W'));
    EXPECT_EQ(dlg.listManuf->count(), 0);
    EXPECT_EQ(dlg.listDev->count(), 0);
    EXPECT_FALSE(dlg.timer2->isActive());
}

TEST_F(Selection, SearchIgnoresLetterCaseAndEmptyListsCommitNothing)
{
    for (const char* text : {"attiny85", "ATTINY85", "ATtiny85"}) {
        // A new dialog for each spelling, because one that has just searched would ignore the next
        // text for a second.
        select_device dlg;
        dlg.textSearch->setText(text);
        EXPECT_TRUE(items(dlg.listDev).contains("ATtiny85")) << text;
        EXPECT_TRUE(dlg.button1->isEnabled());
    }
    select_device dlg;
    dlg.show();
    // A partial text picks a device; the full text then finds nothing.
    dlg.textSearch->setText("ATtiny8");
    ASSERT_FALSE(items(dlg.listDev).isEmpty());
    // Waits until the box is armed, so the next text is searched immediately and the lists can be
    // checked right after it.
    ASSERT_TRUE(waitFor([&] { return DevSelupPower == 1; }, 3000));
    dlg.textSearch->setText("ATtiny8zz");
    EXPECT_EQ(dlg.listManuf->count(), 0);
    EXPECT_EQ(dlg.listDev->count(), 0);
    EXPECT_FALSE(dlg.button1->isEnabled());
    QTest::keyClick(dlg.textSearch, Qt::Key_Return);
    // Calls the handler directly, since a disabled button swallows clicks. The handler itself has
    // to refuse an empty list, or the device picked by the earlier partial text would be
    // committed.
    dlg.button1_Click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(devSelButton, 0u);
    EXPECT_TRUE(unchanged());
}

TEST_F(Selection, ChineseTypedIntoTheSearchBoxSearches)
{
    select_device dlg;
    dlg.show();
    // Selects the name the dialog opened with, so the committed text replaces it rather than being
    // inserted beside it.
    dlg.textSearch->selectAll();
    dlg.textSearch->setFocus();
    // keyClicks cannot type CJK: commit it as an input method would.
    QInputMethodEvent commit;
    commit.setCommitString("存储");
    QCoreApplication::sendEvent(dlg.textSearch, &commit);
    EXPECT_EQ(dlg.textSearch->text(), "存储");
    EXPECT_EQ(ISfind, 1u);
    // No catalogue name holds these characters.
    EXPECT_EQ(dlg.listManuf->count(), 0);
    EXPECT_EQ(dlg.listDev->count(), 0);
}

TEST_F(Selection, TypeFilterListsOnlyThatTypeAndOkStillCommitsTheEarlierChoice)
{
    select_device dlg;
    dlg.show();
    dlg.radioQuad->click();
    EXPECT_EQ(ISfind, 0u);
    EXPECT_TRUE(dlg.textSearch->text().isEmpty());
    QStringList makers = items(dlg.listManuf);
    ASSERT_FALSE(makers.isEmpty());
    for (const QString& m : makers) {
        // Makes the manufacturer current in the scratch state, 0 meaning found. deviceNamesOfType
        // then lists that manufacturer's devices, so each one shown must have at least one of type
        // 2.
        ASSERT_EQ(find_manuf_index_addr(m.toStdString()), 0u);
        EXPECT_FALSE(deviceNamesOfType(2).empty()) << m.toStdString();
    }
    // The scans moved the scratch choice here, not the dialog: start again.
    select_device again;
    again.show();
    again.radioQuad->click();
    // Choosing a type refills the lists without choosing a device. The earlier choice stays, and
    // OK commits it although the list no longer shows it.
    EXPECT_STREQ(sdevi.deviceName, "W25Q64JV");
    QStringList nand;
    for (const std::string& d : deviceNamesOfType(2))
        nand << QString::fromStdString(d);
    EXPECT_FALSE(nand.isEmpty());
    EXPECT_EQ(items(again.listDev), nand);
    again.button1->click();
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_STREQ(devi.deviceName, "W25Q64JV");
}

TEST_F(Selection, ManufacturerAndDeviceClicksUnderAFilterShowWhatOkCommits)
{
    select_device dlg;
    dlg.show();
    dlg.radioQuad->click();
    int row = int(items(dlg.listManuf).indexOf("Winbond"));
    // Row -1 means not found and has no item to click, so the test stops here.
    ASSERT_GE(row, 0);
    QTest::mouseClick(dlg.listManuf->viewport(), Qt::LeftButton, {},
                      dlg.listManuf->visualItemRect(dlg.listManuf->item(row)).center());
    QStringList devs = items(dlg.listDev);
    ASSERT_GE(devs.size(), 2);
    EXPECT_EQ(dlg.listDev->currentRow(), 0);
    // Clicking a manufacturer chooses its first device as well, so what the fields show and what
    // OK would commit stay the same.
    EXPECT_EQ(QString(sdevi.deviceName), devs.front());
    EXPECT_EQ(dlg.textBox1->text(), QString::number(sdevi.pinsMode));
    QTest::mouseClick(dlg.listDev->viewport(), Qt::LeftButton, {},
                      dlg.listDev->visualItemRect(dlg.listDev->item(1)).center());
    EXPECT_EQ(QString(sdevi.deviceName), devs[1]);
    EXPECT_EQ(dlg.textCurrentDevice->text(), QString::number(uint32_t(sfhead.currDeviceIndex)));
    // Both clicks moved the scratch choice and nothing else.
    EXPECT_TRUE(unchanged());
    dlg.button1->click();
    EXPECT_EQ(QString(devi.deviceName), devs[1]);
    EXPECT_EQ(devi.chipType, 2);
}

// A double-click acts as OK: the dialog closes as accepted, devSelButton becomes 1 and the choice
// is written to the header in the image.
TEST_F(Selection, DoubleClickCommitsAndCloses)
{
    ModalAnswerer<select_device> answer([](select_device* d) {
        d->radioALL->click();
        // After a type change no manufacturer is highlighted: a double-click
        // on a device does nothing until one is clicked.
        doubleClick(d->listDev, 0);
        EXPECT_TRUE(d->isVisible());
        int maker = int(items(d->listManuf).indexOf("Winbond"));
        ASSERT_GE(maker, 0);
        d->listManuf->scrollToItem(d->listManuf->item(maker));
        QTest::mouseClick(d->listManuf->viewport(), Qt::LeftButton, {},
                          d->listManuf->visualItemRect(d->listManuf->item(maker)).center());
        int row = int(items(d->listDev).indexOf("W25Q128JV"));
        ASSERT_GE(row, 0);
        doubleClick(d->listDev, row);
        // Already hidden here, so the answerer has nothing left to close and exec returns the
        // result of the double-click.
        EXPECT_FALSE(d->isVisible());
    });
    select_device dlg;
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_STREQ(devi.deviceName, "W25Q128JV");
    fhead_def stored;
    std::memcpy(&stored, device_buff, sizeof stored);
    EXPECT_EQ(uint32_t(stored.currDeviceOffset), deviceOffset("Winbond", "W25Q128JV"));
}

// The two ways out differ in devSelButton, 2 for Cancel and 0 for the frame, but neither may
// commit anything.
TEST_F(Selection, CancelAndFrameCloseChangeNothing)
{
    struct Case {
        bool cancel;
        uint32_t result;
    } cases[] = {{true, 2}, {false, 0}};
    for (const Case& c : cases) {
        ModalAnswerer<select_device> answer([&](select_device* d) {
            // Searches first, so a scratch choice exists that could be committed by mistake.
            d->textSearch->setText("MX25");
            // Runs the event loop inside the callback; the answerer's guard keeps it from handling
            // the dialog again meanwhile.
            EXPECT_TRUE(waitFor([&] { return !d->timer2->isActive(); }));
            if (c.cancel) d->button2->click();
        });
        select_device dlg;
        dlg.exec();
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(devSelButton, c.result);
        EXPECT_TRUE(unchanged());
    }
}

} // namespace

// Closing the window joins the worker on the UI thread; a question the worker
// puts at that moment must not wait for a UI thread that will not come back.
TEST(PromptBridge, AQuestionNotYetShownIsDroppedWhenTheStopIsAsked)
{
    testApp();
    // A declaration inside a function refers to the innermost enclosing namespace. The test must
    // therefore stay outside the unnamed namespace for this to name the global flag.
    extern std::atomic<bool> engineStopping;
    QtPrompts prompts;
    // -1 is no answer, so it shows whether the worker is still waiting.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = prompts.pinFailure(0x08); });
    // The UI thread does not run events here, as when it sits in the join.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer.load(), -1) << "the question waits for the UI thread";
    engineStopping.store(true);
    // Returns only if the waiting question notices the flag; otherwise the test would hang here,
    // as the window would when closing.
    worker.join();
    // Cleared after the join, so the worker cannot miss it and later tests do not start in the
    // stopping state.
    engineStopping.store(false);
    EXPECT_EQ(answer.load(), pinsAnswerCancel);
    // The dropped call never opens its dialog later.
    QCoreApplication::processEvents();
    // Any call still queued for this thread has had its chance to run by now, and a dialog it
    // opened would be the active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
