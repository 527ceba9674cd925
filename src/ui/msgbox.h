// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two small message dialogs: msgbox1 shows one message with OK, msgbox2
// asks a two-line question with OK / Cancel and answers in msgstr.
#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

// The question of msgbox2. The texts are narrow (GBK) and belong to the asker.
struct msgData_def {
    const char* title = nullptr;
    const char* line1 = nullptr; // shown in red
    const char* line2 = nullptr; // shown in blue
    uint8_t answer = 0;          // 1 after OK, 0 otherwise
};
extern msgData_def msgstr;

class msgbox1 : public QDialog {
    Q_OBJECT
  public:
    // The caller puts the message into the window title before showing it.
    explicit msgbox1(QWidget* parent = nullptr);
    QLabel* textBox1 = nullptr;
    QPushButton* button1 = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
};

class msgbox2 : public QDialog {
    Q_OBJECT
  public:
    explicit msgbox2(QWidget* parent = nullptr);
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;
    QPushButton* button1 = nullptr; // OK
    QPushButton* button2 = nullptr; // Cancel

  protected:
    void showEvent(QShowEvent* e) override;
};

// Shows msgbox1 with the message, modal. UTF-8 text.
void showMsgbox1(QWidget* parent, const QString& message);
// Shows msgbox2 for msgstr, modal; returns msgstr.answer.
uint8_t showMsgbox2(QWidget* parent);
