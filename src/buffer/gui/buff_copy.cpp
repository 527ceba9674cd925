// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/buff_copy.h"
#include "ui/colours.h"

#include "buffer/buff_edit_tools.h"
#include "buffer/gui/buff_dialog_parts.h"
#include "engine/usb_send.h"
#include "ui/texts.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Gathers two source addresses and one object address as text, hands them unparsed to
// buffedit::copyRange and reports the outcome in a fourth, read-only box. The constructor builds
// the rows from parallel tables and connects OK to button1OK_Click, which never closes the dialog;
// Cancel rejects it. areaEnd_ is fixed at construction, while the addresses and the USB state are
// read afresh at each click.
buff_copy::buff_copy(uint32_t areaEnd, QWidget* parent) : QDialog(parent), areaEnd_(areaEnd)
{
    setObjectName("buff_copy");
    setWindowTitle(L({"Copy Data", "复制数据"}));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The tables hold the addresses of the members, so the loop fills them in. One index links all
    // three tables, the grid row and the object name: i = 2 gives label3 and textBox3 in row 2.
    QLabel** labels[4] = {&label1, &label2, &label3, &label4};
    QLineEdit** boxes[4] = {&textBox1, &textBox2, &textBox3, &textBox4};
    const UiText texts[4] = {{"Copy Start address Hex:", "复制开始地址（十六进制）："},
                             {"Copy End address Hex:", "复制结束地址（十六进制）："},
                             {"Object Start address Hex:", "目标开始地址（十六进制）："},
                             {"Status:", "消息:"}};
    for (int i = 0; i < 4; ++i) {
        *labels[i] = new QLabel(L(texts[i]), this);
        (*labels[i])->setObjectName(QString("label%1").arg(i + 1));
        *boxes[i] = new QLineEdit(i < 3 ? "0000 0000" : "", this);
        (*boxes[i])->setObjectName(QString("textBox%1").arg(i + 1));
        (*boxes[i])->setFont(fixed);
        (*labels[i])->setBuddy(*boxes[i]);
        grid->addWidget(*labels[i], i, 0);
        grid->addWidget(*boxes[i], i, 1);
    }
    textBox4->setReadOnly(true);
    textBox4->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(36, '0')));
    lay->addLayout(grid);
    lay->addLayout(okCancelRow(this, button1OK, "button1OK", button2Cancel, "button2Cancel"));
    connect(button1OK, &QPushButton::clicked, this, &buff_copy::button1OK_Click);
    connect(button2Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void buff_copy::button1OK_Click()
{
    buffedit::CopyResult r =
        buffedit::copyRange(textBox1->text().toStdString(), textBox2->text().toStdString(),
                            textBox3->text().toStdString(), areaEnd_, usb_send_idle());
    colourText(textBox4, r.copied ? TextMeaning::Success : TextMeaning::Failure);
    textBox4->setText(QString::fromStdString(r.status.text(uint8_t(uiLanguage()))));
}
