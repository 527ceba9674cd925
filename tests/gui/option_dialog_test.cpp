// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: the settings, their enabling rules and where they go.
#include "catalogue_dialogs.h"

namespace {

using namespace guitest;

// Two flags drive the enabling: autoErase enables the ID check box and the erase list,
// checkIdEnable enables the action label and list. The cases are the four combinations of the two,
// so {1, 0} leaves the action list usable beside a grey ID box.
TEST_F(Dialogs, OptionsShowTheSettingsWithTheirEnablingRules)
{
    load("Winbond", "W25Q64JV");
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
        // The remaining three boxes have no columns of their own and borrow the two flags. The pin
        // check takes the inverse, so a box wired to a neighbour's setting fails in at least one
        // case.
        wusb.soundEnabled = c.idCheck;
        wusb.clearBufferOnChipChange = c.autoErase;
        wusb.checkPinsEnable = !c.idCheck;
        // Built after the settings are in place and not shown, so the checks see what construction
        // alone makes of wusb.
        option dlg;
        EXPECT_EQ(dlg.checkDevId->isChecked(), c.idChecked);
        EXPECT_EQ(dlg.checkDevId->isEnabled(), c.idEnabled);
        EXPECT_EQ(dlg.labelDevid->isEnabled(), c.actionEnabled);
        EXPECT_EQ(dlg.comboDevId->isEnabled(), c.actionEnabled);
        EXPECT_EQ(dlg.comboBox1->isEnabled(), c.eraseEnabled);
        EXPECT_EQ(dlg.comboDevId->currentText(), c.action);
        // The list order runs against the stored value: eraseMode 1 is entry 0, Chip Erase, and
        // eraseMode 0 is entry 1.
        EXPECT_EQ(dlg.comboBox1->currentText(), c.erase);
        EXPECT_EQ(dlg.checkSPK->isChecked(), c.idCheck == 1);
        EXPECT_EQ(dlg.checkClearBuff->isChecked(), c.autoErase == 1);
        EXPECT_EQ(dlg.checkDevPins->isChecked(), c.idCheck == 0);
        // Opening changes nothing.
        EXPECT_EQ(wusb.idErrorAction, c.idAction);
        EXPECT_EQ(wusb.eraseMode, c.eraseMode);
    }
}

TEST_F(Dialogs, OptionChangesTakeEffectAtOnceAndReachTheHeaderOnClose)
{
    load("Winbond", "W25Q64JV");
    wusb.checkIdEnable = 1;
    // The ID box is enabled only with autoErase on, and click() does nothing on a disabled button,
    // so the checkDevId clicks below depend on this. The I2C test sets it for the same reason.
    wusb.autoErase = 1;
    wusb.soundEnabled = 0;
    wusb.clearBufferOnChipChange = 0;
    wusb.checkPinsEnable = 0;
    wusb.idErrorAction = 0;
    wusb.eraseMode = 1;
    // None of the steps below sets a value of 9, so a 9 seen inside the dialog shows that fhead is
    // untouched, and the 1 and 2 expected later must have been written at the close.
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
    EXPECT_EQ(fhead.checkIdEnable, 1);
    EXPECT_EQ(fhead.idErrorAction, 2);
    EXPECT_EQ(fhead.eraseMode, 0);
}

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
    // The stored numbers must not depend on the language: entry 0 here gives action 0, and entry 0
    // of the erase list gives eraseMode 1.
    dlg.comboDevId->setCurrentIndex(0);
    EXPECT_EQ(wusb.idErrorAction, 0);
    EXPECT_EQ(dlg.comboDevId->currentText(), "总是询问");
    dlg.comboBox1->setCurrentIndex(0);
    EXPECT_EQ(wusb.eraseMode, 1);
    QStringList groups;
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
        groups << g->title();
    EXPECT_EQ(groups, (QStringList{"通用设置", "烧录选项"}));
}

// For an I2C chip wusb.checkIdEnable is a derived 0 while fhead keeps the stored 1. Closing the
// dialog must not copy that 0 over the 1 unless the user clicked the box, or the next SPI chip
// would run without its ID check.
TEST_F(Dialogs, OptionsWithAnI2cEepromCurrentKeepTheStoredIdCheck)
{
    load("ST", "M24C02");
    fhead.checkIdEnable = 1;
    fhead_devive_manuf_to_wusb(); // the derivation turns the ID check off for I2C
    ASSERT_EQ(wusb.checkIdEnable, 0);
    wusb.autoErase = 1;
    {
        option dlg;
        EXPECT_FALSE(dlg.checkDevId->isChecked());
        dlg.show();
        dlg.close();
    }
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
    wusb.autoErase = 1;
    {
        option dlg;
        dlg.show();
        // Two clicks take the value from 0 to 1 and back to 0. The dialog closes with the same 0
        // as in the first block, yet now it is stored: having clicked is what counts, not the
        // final value.
        dlg.checkDevId->click();
        dlg.checkDevId->click();
        dlg.close();
    }
    EXPECT_EQ(fhead.checkIdEnable, 0);
}

} // namespace
