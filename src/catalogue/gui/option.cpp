// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/option.h"

#include "catalogue/derivation.h"
#include "catalogue/option_rules.h"
#include "common/wusb.h"
#include "ui/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Lets the user change the sound, buffer, check and erase options. Each change goes straight into
// wusb, and closing the dialog passes them on through option_store. The controls are first set
// from wusb, then connected, and reacting_ keeps changes made by the program from being taken for
// the user's. The order of idActions matters: an entry's index is both its place in the combo box
// and the value stored in wusb.idErrorAction.
const UiText idActions[3] = {{"Query", "总是询问"}, {"Abort", "终止操作"}, {"Conutinue", "继续操作"}};
const UiText chipErase{"Chip Erase", "全片擦除"};
const UiText nonBlankErase{"Non-Blank Erase", "非空擦除"};
} // namespace

option::option(QWidget* parent) : QDialog(parent)
{
    setObjectName("option");
    setWindowTitle(L({"Options", "选项"}));
    auto* lay = new QVBoxLayout(this);
    auto* general = new QGroupBox(L({"General Options", "通用设置"}), this);
    auto* gl = new QVBoxLayout(general);
    checkSPK = new QCheckBox(L({"Paly Sound", "声音提示"}), general);
    checkSPK->setObjectName("checkSPK");
    checkClearBuff =
        new QCheckBox(L({"Clera Data Buffer When device Changes", "芯片更改后清空缓冲区"}), general);
    checkClearBuff->setObjectName("checkClearBuff");
    gl->addWidget(checkSPK);
    gl->addWidget(checkClearBuff);
    lay->addWidget(general);
    auto* prog = new QGroupBox(L({"Programming Options", "烧录选项"}), this);
    auto* pl = new QGridLayout(prog);
    checkDevPins = new QCheckBox(L({"Pins Contact Check", "引脚接触不良检测"}), prog);
    checkDevPins->setObjectName("checkDevPins");
    checkDevId = new QCheckBox(L({"Device ID Check", "检查芯片ID"}), prog);
    checkDevId->setObjectName("checkDevId");
    labelDevid = new QLabel(L({"When ID Error", "当ID错误时"}), prog);
    comboDevId = new QComboBox(prog);
    comboDevId->setObjectName("comboDevId");
    for (const UiText& t : idActions)
        comboDevId->addItem(L(t));
    label2 = new QLabel(L({"Erase Option:", "擦除选项:"}), prog);
    comboBox1 = new QComboBox(prog);
    comboBox1->setObjectName("comboBox1");
    comboBox1->addItems({L(chipErase), L(nonBlankErase)});
    pl->addWidget(checkDevPins, 0, 0, 1, 2);
    pl->addWidget(checkDevId, 1, 0, 1, 2);
    pl->addWidget(labelDevid, 2, 0);
    pl->addWidget(comboDevId, 2, 1);
    pl->addWidget(label2, 3, 0);
    pl->addWidget(comboBox1, 3, 1);
    lay->addWidget(prog);
    auto* ok = new QPushButton("OK", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(ok, 0, Qt::AlignRight);

    checkSPK->setChecked(wusb.soundEnabled == 1);
    checkClearBuff->setChecked(wusb.clearBufferOnChipChange == 1);
    checkDevPins->setChecked(wusb.checkPinsEnable == 1);
    // One rule decides the states that depend on each other: whether the ID check is ticked and
    // which of the related controls can be used.
    OptionControls c = optionControlsFor(wusb.checkIdEnable, wusb.autoErase);
    checkDevId->setChecked(c.idCheckChecked);
    checkDevId->setEnabled(c.idCheckEnabled);
    labelDevid->setEnabled(c.idActionEnabled);
    comboDevId->setEnabled(c.idActionEnabled);
    comboBox1->setEnabled(c.eraseModeEnabled);
    showIdAction();
    // List position and stored value run opposite ways: eraseMode 1 is "Chip Erase" at index 0,
    // and any other value shows "Non-Blank Erase" at index 1.
    comboBox1->setCurrentIndex(wusb.eraseMode == 1 ? 0 : 1);

    // clicked fires for user clicks but not for setChecked, so the check boxes need no reacting_
    // guard.
    connect(checkSPK, &QCheckBox::clicked, this, [](bool on) { wusb.soundEnabled = on; });
    connect(checkClearBuff, &QCheckBox::clicked, this, [](bool on) { wusb.clearBufferOnChipChange = on; });
    connect(checkDevPins, &QCheckBox::clicked, this, [](bool on) { wusb.checkPinsEnable = on; });
    connect(checkDevId, &QCheckBox::clicked, this, [this](bool on) {
        wusb.checkIdEnable = on;
        // Remembers that the user touched this box, even if it ends up back at its old state; done
        // hands this to option_store.
        idCheckClicked_ = true;
        labelDevid->setEnabled(on);
        comboDevId->setEnabled(on);
        showIdAction();
    });
    connect(comboDevId, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // Unlike clicked, currentTextChanged also fires when the program changes the index, as
        // showIdAction does.
        if (!reacting_) return;
        // The text is matched against the same translated strings that filled the list, so
        // choosing the third entry stores 2.
        for (int i = 0; i < 3; ++i)
            if (text == L(idActions[i])) wusb.idErrorAction = uint8_t(i);
    });
    connect(comboBox1, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!reacting_) return;
        wusb.eraseMode = text == L(chipErase) ? 1 : 0;
    });
    // Set last, so nothing during construction can write to wusb through the combo boxes.
    reacting_ = true;
}

// Shows the stored action without storing it again. A value outside 0 to 2, say 7, appears as the
// first entry while wusb.idErrorAction stays 7 until the user picks something. The old flag is
// restored rather than set to true, because the constructor calls this before reacting_ is raised.
void option::showIdAction()
{
    bool was = reacting_;
    reacting_ = false;
    int a = wusb.idErrorAction;
    comboDevId->setCurrentIndex(a >= 0 && a <= 2 ? a : 0);
    reacting_ = was;
}

// accept and reject both end here, so OK, Escape and the window's close button all store the
// options. There is no way to cancel, as wusb already holds the changes.
void option::done(int r)
{
    option_store(idCheckClicked_);
    QDialog::done(r);
}
