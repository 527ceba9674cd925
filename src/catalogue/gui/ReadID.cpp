// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/ReadID.h"
#include "ui/colours.h"

#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/routines.h"
#include "ui/msgbox.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// Shows the ID read from the chip beside the one in the current device record and lets the user
// choose how to go on. The constructor lays out the widgets, connects the three buttons, then
// fills in the IDs and sets the initial state. Each button stores its number in msgstr.answer and
// closes through accept, so the choice is read from there and not from the dialog's result code.
// The opener has to ask closesAtOnce before showing the dialog.
ReadID::ReadID(uint32_t chipId, QWidget* parent) : QDialog(parent), chipId_(chipId)
{
    setObjectName("ReadID");
    setWindowTitle(L({"Read ID", "读芯片ID"}));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(L({"Read chip ID：", "读芯片ID："}), this), 0, 0);
    textChipId = new QLabel(this);
    textChipId->setObjectName("textChipId");
    g->addWidget(textChipId, 0, 1);
    g->addWidget(new QLabel(L({"Librarb chip ID：", "芯片库ID："}), this), 1, 0);
    textLibId = new QLabel(this);
    textLibId->setObjectName("textLibId");
    g->addWidget(textLibId, 1, 1);
    auto* manual = new QGroupBox(L({"Manually Processing", "手动处理"}), this);
    auto* ml = new QGridLayout(manual);
    ml->addWidget(new QLabel(L({"Abort", "终止操作"}), manual), 0, 0);
    buttonEnd = new QPushButton(L({"END", "结束"}), manual);
    buttonEnd->setObjectName("buttonEnd");
    ml->addWidget(buttonEnd, 0, 1);
    ml->addWidget(new QLabel(L({"Conutinue", "继续操作"}), manual), 1, 0);
    buttonSkip = new QPushButton(L({"SKIP", "跳过"}), manual);
    buttonSkip->setObjectName("buttonSkip");
    ml->addWidget(buttonSkip, 1, 1);
    g->addWidget(manual, 2, 0, 1, 2);
    auto* save = new QGroupBox(L({"Manually Save To Library", "手动保存到芯片库"}), this);
    auto* sl = new QGridLayout(save);
    buttonSave = new QPushButton(L({"Save", "保存"}), save);
    buttonSave->setObjectName("buttonSave");
    sl->addWidget(buttonSave, 0, 0);
    g->addWidget(save, 3, 0, 1, 2);

    connect(buttonEnd, &QPushButton::clicked, this, [this] {
        msgstr.answer = 1;
        accept();
    });
    connect(buttonSkip, &QPushButton::clicked, this, [this] {
        msgstr.answer = 2;
        accept();
    });
    connect(buttonSave, &QPushButton::clicked, this, [this] {
        msgstr.answer = 3;
        store_read_id(chipId_);
        accept();
    });

    textLibId->setText(QString::fromStdString(decToHex(int32_t(uint32_t(devi.chipId)))));
    textChipId->setText(QString::fromStdString(decToHex(int32_t(chipId_))));
    // Preset to END, so closing the window without pressing a button ends the operation, and an
    // answer left by an earlier dialog cannot be taken for this one.
    msgstr.answer = 1;
    // This value marks a failed read, so there is no ID to compare or save. The constructor only
    // sets a flag, as the dialog is not on screen yet, and the answer stays 1.
    if (chipId_ == 0xFFFFFE) {
        buttonSave->setEnabled(false);
        closeAtOnce_ = true;
        return;
    }
    // Only a device without a catalogue ID takes the chip's.
    bool canSave = uint32_t(devi.chipId) == 0;
    buttonSave->setEnabled(canSave);
    if (canSave) colourButton(buttonSave, TextMeaning::Success);
}
