// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/gui/partition_entry.h"

#include "common/wusb.h"
#include "ui/msgbox.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Builds the shared entry form for a partition's block range and passes what was typed to a table
// rule supplied by the subclass. On OK the table is taken from wusb, handed to store(), and
// written back only if the rule accepts it. The subclass's store() can fetch the typed values
// through input().
QString text(const NandText& t)
{
    return QString::fromUtf8(t.text(uiLanguage()));
}
} // namespace

PartitionEntryDialog::PartitionEntryDialog(QWidget* parent, const char* objectName, const NandText& title)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(text(title));
    auto* lay = new QGridLayout(this);
    const UiText names[3] = {
        {"Start Block", "开始块"}, {"Last Block", "最后一块"}, {"Used Blocks", "使用块大小"}};
    // Addresses of the member pointers, so the loop can fill them. The order must match names:
    // start, last, used.
    QLineEdit** boxes[3] = {&textBox1, &textBox2, &textBox3};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(L(names[i]), this);
        *boxes[i] = new QLineEdit(this);
        (*boxes[i])->setObjectName(QString("textBox%1").arg(i + 1));
        (*boxes[i])->setAccessibleName(L(names[i]));
        label->setBuddy(*boxes[i]);
        lay->addWidget(label, i, 0);
        lay->addWidget(*boxes[i], i, 1);
    }
    auto* base = new QGroupBox(this);
    auto* bl = new QHBoxLayout(base);
    // Both buttons have the same parent, which makes them exclusive. DEC starts checked, so
    // input() reports hex as false until the user switches.
    radioButton1 = new QRadioButton(L({"DEC", "十进制"}), base);
    radioButton1->setObjectName("radioButton1");
    radioButton2 = new QRadioButton(L({"HEX", "十六进制"}), base);
    radioButton2->setObjectName("radioButton2");
    radioButton1->setChecked(true);
    bl->addWidget(radioButton1);
    bl->addWidget(radioButton2);
    lay->addWidget(base, 3, 0, 1, 2);
    auto* row = new QHBoxLayout;
    button1 = new QPushButton(L({"OK", "确定"}), this);
    button1->setObjectName("button1");
    button1->setDefault(true);
    button2 = new QPushButton(L({"Cancel", "取消"}), this);
    button2->setObjectName("button2");
    row->addStretch();
    row->addWidget(button1);
    row->addWidget(button2);
    lay->addLayout(row, 4, 0, 1, 2);
    connect(button1, &QPushButton::clicked, this, [this] { button1_Click(); });
    connect(button2, &QPushButton::clicked, this, &QDialog::reject);
}

// Hands over the raw text without parsing or checking it; empty or malformed numbers are passed on
// as typed. The last value is true for HEX.
PartitionInput PartitionEntryDialog::input() const
{
    return {textBox1->text().toStdString(), textBox2->text().toStdString(), textBox3->text().toStdString(),
            radioButton2->isChecked()};
}

void PartitionEntryDialog::button1_Click()
{
    // The rule works on a local table, so whatever store() changes in it before refusing is not
    // written to wusb.
    partition_def table = nand_part_table(wusb);
    const PartitionCheck outcome = store(table);
    if (outcome == PartitionCheck::ok) {
        nand_set_part_table(wusb, table);
    } else if (const NandText* why = partitionCheckText(outcome)) {
        showMsgbox1(this, text(*why));
    }
    // Runs after a refusal too, so an Accepted result does not tell the caller that the table was
    // changed.
    accept();
}
