// SPDX-License-Identifier: GPL-3.0-or-later
// The SPI speed dialog: the choices, their codes and the advice shown.
#include "catalogue_dialogs.h"
#include "ui/colours.h"

namespace {

using namespace guitest;

// Each case uses two dialogs: one opened on the stored code to see which button is checked, and
// one opened on a different code to see what a click writes and shows.
TEST_F(Dialogs, SpiSpeedChoicesWriteCodesAndAdvice)
{
    load("Winbond", "W25Q64JV");
    struct Case {
        const char* radio;
        uint16_t code;
        QColor colour;
        QStringList en;
    } cases[] = {
        {"radioFast",
         0x42A8,
         meaningOnBase(TextMeaning::Information),
         {"1:spi program at the fastest speed", "2: manually adjust the reasonable speed",
          "3: Some chips are not suitable for program", "at the fastest time, please use caution"}},
        {"radioNormal",
         0x21A8,
         meaningOnBase(TextMeaning::Success),
         {"1: spi normal speed program,", "2: manual adjustment of reasonable speed,",
          "3: some chips are not suitable for the ", "fastest speed program appropriate deceleration"}},
        {"radioSlow",
         0x1058,
         meaningOnBase(TextMeaning::Failure),
         {"1: The spi is program at a normal speed, ", "2: manually adjust a reasonable speed,",
          "3: some chips are not suitable for proper ", "deceleration of normal speed program"}},
    };
    for (const Case& c : cases) {
        // Opening checks the stored code's button and writes no advice.
        wusb.spiSpeedCode = c.code;
        spi_speed shown;
        EXPECT_TRUE(shown.findChild<QRadioButton*>(c.radio)->isChecked()) << c.radio;
        EXPECT_TRUE(shown.richTextBox1->toPlainText().isEmpty());

        // The sum is 0x5300, so fast starts from 0x1058, slow from 0x42A8 and normal from 0x3158.
        // The start always differs from the expected code, so the checks below pass only if the
        // click stores it.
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
    // The second click must replace the advice: the check expects the four new lines alone, not
    // eight.
    cn.radioSlow->click();
    EXPECT_EQ(advice(cn.richTextBox1), (QStringList{"1: SPI以最慢速度烧录", "2: 手动调整合理的速度",
                                                    "3: 有些芯片不适合正常", "速度烧录的适当降低速度"}));
    // The captions stay English in the Chinese dialog. The order matters as well, since the next
    // test picks Cancel by its index.
    QStringList buttons;
    for (QPushButton* b : cn.findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{"OK", "Cancel"}));
}

// Zero matches none of the three codes. Merely opening the dialog must select normal and write
// 0x21A8 to both wusb and fhead, before any click.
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
    // Index 1 is Cancel. The slow code set by the click must survive it, as the click already
    // wrote it.
    dlg.findChildren<QPushButton*>()[1]->click();
    EXPECT_EQ(uint16_t(wusb.spiSpeedCode), 0x1058);
}

} // namespace
