// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/buff_goto.h"

#include "buffer/buff_edit_model.h"
#include "buffer/gui/buff_dialog_parts.h"
#include "ui/texts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// An address field that overtypes one digit at a time, and the dialog around it. The field keeps
// no value of its own: keys, composed text and clicks change the shared GotoField, then showField
// copies its text back and selects the current digit. Typed text also emits changed, which the
// dialog uses to keep the hidden richTextBox2 in step. OK copies gototempaddr to
// NewbuffCurrentAddr; cancelling leaves the 0 set in the constructor.
GotoAddressEdit::GotoAddressEdit(buffedit::GotoField& field, QWidget* parent)
    : QLineEdit(parent), field_(field)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setDragEnabled(false);
    setAcceptDrops(false);
    showField();
}

void GotoAddressEdit::showField()
{
    setText(QString::fromLatin1(field_.text().c_str()));
    setSelection(field_.digit(), 1);
}

// Composed text can bring several characters, which go through the field one after the other
// before a single redraw. A character outside Latin-1 arrives there as 0.
void GotoAddressEdit::typeText(const QString& text)
{
    // A key that is not a hexadecimal digit is undone at once.
    for (QChar ch : text)
        field_.type(ch.toLatin1());
    showField();
    emit changed();
}

void GotoAddressEdit::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        field_.left();
        return showField();
    case Qt::Key_Right:
        field_.right();
        return showField();
    case Qt::Key_Home:
        field_.click(0);
        return showField();
    case Qt::Key_End:
        field_.click(int(field_.text().size()));
        return showField();
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // These keys are passed on so that the dialog can confirm, close or move the focus.
        e->ignore();
        return;
    default:
        break;
    }
    if (e->matches(QKeySequence::Copy)) return QLineEdit::keyPressEvent(e);
    QString t = e->text();
    if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier)) return typeText(t);
    e->ignore();
}

void GotoAddressEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (!e->commitString().isEmpty()) typeText(e->commitString());
    e->accept();
}

void GotoAddressEdit::mouseReleaseEvent(QMouseEvent* e)
{
    // The click gives a character position and the field turns it into a digit; the redraw then
    // replaces the selection left by the mouse press.
    field_.click(cursorPositionAt(e->position().toPoint()));
    showField();
}

// Dragging must not stretch the selection beyond the one current digit.
void GotoAddressEdit::mouseMoveEvent(QMouseEvent*) {}
void GotoAddressEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    mouseReleaseEvent(e);
}

void GotoAddressEdit::focusInEvent(QFocusEvent* e)
{
    // The base class selects the whole text when the focus comes by Tab, so the one-digit
    // selection is restored after it.
    QLineEdit::focusInEvent(e);
    showField();
}

void GotoAddressEdit::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
}

buff_goto::buff_goto(QWidget* parent) : QDialog(parent)
{
    setObjectName("buff_goto");
    setWindowTitle(L({"Goto Address", "定位地址"}));
    NewbuffCurrentAddr = 0;
    auto* lay = new QVBoxLayout(this);
    label1 = new QLabel(L({"address Hex:", "地址（十六进制）："}), this);
    label1->setObjectName("label1");
    richTextBox1 = new GotoAddressEdit(field_, this);
    richTextBox1->setObjectName("richTextBox1");
    label1->setBuddy(richTextBox1);
    richTextBox2 = new QLineEdit(QString::fromLatin1(field_.text().c_str()), this);
    richTextBox2->setObjectName("richTextBox2");
    richTextBox2->setVisible(false);
    connect(richTextBox1, &GotoAddressEdit::changed, this,
            [this] { richTextBox2->setText(richTextBox1->text()); });
    auto* row = new QHBoxLayout;
    row->addWidget(label1);
    row->addWidget(richTextBox1);
    lay->addLayout(row);
    lay->addLayout(okCancelRow(this, button1, "button1", button2, "button2"));
    connect(button1, &QPushButton::clicked, this, [this] {
        NewbuffCurrentAddr = gototempaddr;
        accept();
    });
    connect(button2, &QPushButton::clicked, this, &QDialog::reject);
    richTextBox1->setFocus();
}
