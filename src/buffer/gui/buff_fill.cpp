// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/buff_fill.h"

#include "buffer/buff_edit_tools.h"
#include "buffer/gui/buff_dialog_parts.h"
#include "engine/usb_send.h"
#include "ui/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the small fill dialog and carries out its OK. The text goes as typed to
// buffedit::fillMainArea, together with whether the mailbox is idle, and the returned result
// decides what follows: a fill closes the dialog as accepted, a refusal is written into a status
// label that stays hidden until then.
buff_fill::buff_fill(QWidget* parent) : QDialog(parent)
{
    setObjectName("buff_fill");
    setWindowTitle(L({"Buffer Fill", "缓冲区填充"}));
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    label1 = new QLabel(L({"Velue:", "数值"}), this);
    label1->setObjectName("label1");
    textBox1 = new QLineEdit("FF", this);
    textBox1->setObjectName("textBox1");
    textBox1->setMaxLength(8);
    label1->setBuddy(textBox1);
    row->addWidget(label1);
    row->addWidget(textBox1);
    lay->addLayout(row);
    label2 = new QLabel(L({"Set Buffer All Data = 00/FF", "缓冲区全部数据设为 = 00/FF"}), this);
    label2->setObjectName("label2");
    lay->addWidget(label2);
    labelStatus = refusalLabel(this, "labelStatus");
    labelStatus->setVisible(false);
    lay->addWidget(labelStatus);
    // okCancelRow sets the OK and NG pointers, so it has to run before the connect calls that use
    // them.
    lay->addLayout(okCancelRow(this, OK, "OK", NG, "NG"));
    connect(OK, &QPushButton::clicked, this, &buff_fill::OK_Click);
    connect(NG, &QPushButton::clicked, this, &QDialog::reject);
    textBox1->selectAll();
}

void buff_fill::OK_Click()
{
    // The idle state is read at the click, since a command may have started or ended while the
    // dialog was open.
    buffedit::FillResult r = buffedit::fillMainArea(textBox1->text().toStdString(), usb_send_idle());
    if (r.filled) return accept();
    // Refused: the dialog stays open with the reason, nothing changed.
    labelStatus->setText(QString::fromStdString(r.status.text(uint8_t(uiLanguage()))));
    labelStatus->setVisible(true);
}
