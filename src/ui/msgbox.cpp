// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/msgbox.h"
#include "ui/colours.h"

#include "app/window_rules.h"
#include "common/feedback.h"
#include "ui/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds and runs two modal dialogs. One takes its message through its own window title, the other
// reads its question from the global msgstr and leaves the answer there. Both fill in their texts
// when shown, not when constructed, so msgstr must be set before showMsgbox2 is called and its
// strings must live until the dialog has appeared. As there is one msgstr, a second question asked
// while the first is open would overwrite its answer.
msgData_def msgstr;

namespace {
const UiText msgTitle{"Message !", "提示 !"};
}

msgbox1::msgbox1(QWidget* parent) : QDialog(parent)
{
    setObjectName("msgbox1");
    auto* lay = new QVBoxLayout(this);
    textBox1 = new QLabel(this);
    textBox1->setObjectName("textBox1");
    textBox1->setAlignment(Qt::AlignCenter);
    textBox1->setWordWrap(true);
    colourText(textBox1, TextMeaning::Information);
    textBox1->setMinimumWidth(300);
    button1 = new QPushButton("OK", this);
    button1->setObjectName("button1");
    lay->addWidget(textBox1);
    lay->addWidget(button1, 0, Qt::AlignCenter);
    connect(button1, &QPushButton::clicked, this, &QDialog::accept);
}

void msgbox1::showEvent(QShowEvent* e)
{
    // The message arrives in the title; it moves into the text box.
    if (textBox1->text().isEmpty()) textBox1->setText(windowTitle());
    // Comes after the copy above, which still needs the message in the title. On a later show the
    // filled text box keeps this fixed title from being taken for a message.
    setWindowTitle(L(msgTitle));
    spk(4);
    QDialog::showEvent(e);
}

msgbox2::msgbox2(QWidget* parent) : QDialog(parent)
{
    setObjectName("msgbox2");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* lay = new QVBoxLayout(this);
    label1 = new QLabel(this);
    label1->setObjectName("label1");
    label2 = new QLabel(this);
    label2->setObjectName("label2");
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    for (QLabel* l : {label1, label2}) {
        l->setFont(mono);
        // Plain text keeps characters such as < in a message from being read as markup.
        l->setTextFormat(Qt::PlainText);
        lay->addWidget(l);
    }
    colourText(label1, TextMeaning::Failure);
    colourText(label2, TextMeaning::Information);
    auto* row = new QHBoxLayout;
    button1 = new QPushButton("OK", this);
    button1->setObjectName("button1");
    colourButton(button1, TextMeaning::Success);
    button2 = new QPushButton("Cancel", this);
    button2->setObjectName("button2");
    colourButton(button2, TextMeaning::Information);
    row->addWidget(button1);
    row->addWidget(button2);
    lay->addLayout(row);
    // The answer is stored before accept ends the dialog's loop, so it is in place when
    // showMsgbox2 reads it.
    connect(button1, &QPushButton::clicked, this, [this] {
        msgstr.answer = 1;
        accept();
    });
    connect(button2, &QPushButton::clicked, this, [this] {
        msgstr.answer = 0;
        reject();
    });
}

void msgbox2::showEvent(QShowEvent* e)
{
    setWindowTitle(fromNarrow(msgstr.title));
    label1->setText(fromNarrow(centredLine(msgstr.line1 ? msgstr.line1 : "").c_str()));
    label2->setText(fromNarrow(centredLine(msgstr.line2 ? msgstr.line2 : "").c_str()));
    // Escape or the window's close button runs neither button's handler, so this 0 stands as the
    // answer and a 1 from an earlier question cannot carry over.
    msgstr.answer = 0;
    spk(4);
    QDialog::showEvent(e);
    if (parentWidget()) {
        QRect r = parentWidget()->frameGeometry();
        // Centres the dialog on its parent: with the parent's centre at (500, 400) and a 200 by
        // 100 dialog, whose own centre is (99, 49), the top left corner goes to (401, 351).
        move(r.center() - rect().center());
    }
}

void showMsgbox1(QWidget* parent, const QString& message)
{
    msgbox1 box(parent);
    box.setWindowTitle(message);
    box.exec();
}

uint8_t showMsgbox2(QWidget* parent)
{
    msgbox2 box(parent);
    box.exec();
    return msgstr.answer;
}
