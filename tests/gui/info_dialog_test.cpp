// SPDX-License-Identifier: GPL-3.0-or-later
// The device information dialog.
#include "catalogue_dialogs.h"

namespace {

using namespace guitest;

// Loads one chip and opens the information dialog on it twice, changing the global settings record
// in between, to compare the title, values and captions in both languages.
TEST_F(Dialogs, InformationShowsTheCurrentDeviceInBothLanguages)
{
    load("Winbond", "W25Q128JV [SOP16]");
    wusb.voltageCode = 0; // any unknown code reads 3.3 V
    {
        info dlg;
        dlg.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.windowTitle(), "information");
        EXPECT_EQ(dlg.textManuf->text(), " Winbond");
        // The device name is split for display: "W25Q128JV [SOP16]" gives the type in front of the
        // bracket and the package inside it, which also selects the 16-pin drawing.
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
    wusb.languageFlag = 1;
    wusb.voltageCode = 18;
    // This dialog is never shown, so its constructor alone has to fill in the texts from the
    // record as changed above.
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

} // namespace
