// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Goto dialog: an address in the fixed field "  XXXX XXXX", typed digit by
// digit over the current one. OK leaves the address in gototempaddr for the
// editor; Cancel sends the editor to the start of its area.
#include "buffer/buff_edit_tools.h"

#include <QDialog>
#include <QLineEdit>

class QLabel;
class QPushButton;

// The entry field: every key goes to the digit rules, never straight into
// the text.
class GotoAddressEdit : public QLineEdit {
    Q_OBJECT
  public:
    GotoAddressEdit(buffedit::GotoField& field, QWidget* parent);
    void showField(); // text and the current digit selected

  signals:
    void changed();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void typeText(const QString& text);
    buffedit::GotoField& field_;
};

class buff_goto : public QDialog {
    Q_OBJECT
  public:
    explicit buff_goto(QWidget* parent = nullptr);
    uint32_t address() const { return field_.address(); }

    QLabel* label1 = nullptr;
    GotoAddressEdit* richTextBox1 = nullptr;
    QLineEdit* richTextBox2 = nullptr; // hidden: the last valid entry
    QPushButton *button1, *button2;

  private:
    buffedit::GotoField field_;
};
