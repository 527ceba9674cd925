// SPDX-License-Identifier: GPL-3.0-or-later
// The pin contact dialog: the drawings, their colours and buttons, and the
// pin read command against the emulated programmer.
#include "catalogue_dialogs.h"

namespace {

using namespace guitest;

const QColor green = pinColour(PinColour::ok), red = pinColour(PinColour::open),
             grey = pinColour(PinColour::notUsed);

// The colours the drawing shows, read back from its picture.
std::vector<QColor> paintedPins(pins_read& dlg)
{
    // barRect() gives widget coordinates, which paintedPins uses as pixel positions in the grabbed
    // image; the two agree at a device pixel ratio of 1.
    QImage img = dlg.drawing->grab().toImage();
    std::vector<QColor> out;
    for (int i = 0; i < int(pinDefs(dlg.drawing->drawing()).size()); ++i)
        out.push_back(img.pixelColor(dlg.drawing->barRect(i).center()));
    return out;
}

// Bit n of the result stands for pin n+1 on an eight-pin part, and a clear bit means open: 0xDB is
// 11011011, so pins 3 and 6 turn red. The SOP16 drawing places the same eight signals elsewhere,
// so the clear bit 6 of 0xBF lands on pin 1. A result of 8, the ground bit alone, means an empty
// socket and turns even that pin red.
TEST_F(Dialogs, PinResultsColourThePinsOfEachDrawing)
{
    const QColor G = green, R = red, N = grey;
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
        resetAll();
        load(c.maker, c.device);
        pins_read dlg(c.result);
        dlg.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(paintedPins(dlg), c.pins) << c.device << " " << int(c.result);
        EXPECT_EQ(dlg.textLine->text(), c.line) << c.device;
        EXPECT_TRUE(dlg.drawing->isVisible());
        EXPECT_FALSE(dlg.noDrawing->isVisible());
        EXPECT_EQ(dlg.windowTitle(), "Read Pins");
    }
}

// With ground on pin 5 an empty socket reads 16, bit 4 alone. The value 8 is then an ordinary
// result: bit 3 colours pin 4 green, the other seven pins are red and no message appears.
TEST_F(Dialogs, MicroWireEmptySocketIsSixteenAndChineseCaptions)
{
    // Microchip 93-series: ground is pin 5 (bit 4).
    AppPath = QDir::currentPath().toStdString();
    work_take_AppPath();
    ASSERT_NE(LoadDeviceFile(), 0u);
    std::string maker, device;
    // Both loops stop once device is filled, so the first MicroWire entry in catalogue order is
    // used.
    for (uint32_t mi = 0; mi < fhead.manufCount && device.empty(); ++mi) {
        manuf_def m;
        ASSERT_TRUE(catalogue_manuf_at(mi, m));
        for (uint32_t di = 0; di < m.deviceCount && device.empty(); ++di) {
            device_def d;
            ASSERT_TRUE(catalogue_device_at(m, di, d));
            // The comma operator keeps both assignments under the if, so maker and device come
            // from the same entry.
            if (d.chipType == chipTypeMicroWire) maker = m.manufName, device = d.deviceName;
        }
    }
    ASSERT_FALSE(device.empty());
    load(maker, device, 1);
    {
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

TEST_F(Dialogs, PinButtonsAnswerAndAFrameCloseIsCancel)
{
    load("Winbond", "W25Q64JV");
    struct Case {
        const char* button;
        uint32_t answer;
    } cases[] = {{"button1", 1}, {"button2", 2}, {"button3", 3}, {nullptr, 2}};
    for (const Case& c : cases) {
        // 99 is no button's answer, so a dialog that writes nothing fails the check.
        readpinsBotton = 99;
        ModalAnswerer<pins_read> answer([&](pins_read* d) {
            // With a null name nothing is clicked and the answerer closes the dialog as the frame
            // would. That must give 2, the same answer as button2.
            if (c.button) d->findChild<QPushButton*>(c.button)->click();
        });
        pins_read dlg(0xDB);
        dlg.exec();
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(readpinsBotton, c.answer) << (c.button ? c.button : "frame");
    }
}

TEST_F(Dialogs, McuShowsNoPinStateAndSaysSo)
{
    load("ATMEL", "ATtiny13A");
    pins_read dlg(0x00);
    // The children of a hidden dialog are not visible either, so without show() the check on the
    // drawing would pass for nothing.
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.drawing->isVisible());
    EXPECT_TRUE(dlg.noDrawing->isVisible());
    EXPECT_TRUE(dlg.noDrawing->text().contains("MCU/MPU"));
    EXPECT_TRUE(dlg.textLine->text().isEmpty());
    // The info window follows the same rule for an MCU: its pinout is hidden and the replacement
    // text is shown.
    info inf;
    inf.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(inf.pinout->isVisible());
    EXPECT_TRUE(inf.noPinout->isVisible());
}

TEST_F(Dialogs, PinReadCommandShowsTheProgrammersAnswer)
{
    load("Winbond", "W25Q64JV");
    fhead.checkPinsEnable = 1;
    storeAndReset();
    attachCatalogueChip("Winbond/W25Q64JV");
    programmer_->setPinCode(0xDB); // WP and CLK without contact
    // The settings, the chip and the pin code are in place before the window opens, so start-up
    // and the connection find them.
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    std::vector<QColor> shown;
    ModalAnswerer<pins_read> answer([&](pins_read* d) {
        // The colours are read before the click, because the click ends the dialog and the picture
        // with it.
        shown = paintedPins(*d);
        d->button3->click();
    });
    w.readPinsToolStripMenuItem_Click();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_TRUE(answer.strays().isEmpty()) << answer.strays().join("|").toStdString();
    const QColor G = green, R = red;
    EXPECT_EQ(shown, (std::vector<QColor>{G, G, R, G, G, R, G, G}));
    EXPECT_EQ(readpinsBotton, 3u);
}

} // namespace
