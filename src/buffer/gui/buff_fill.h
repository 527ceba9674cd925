// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fill dialog: sets the whole main memory area of the buffer to 00 or FF.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class buff_fill : public QDialog {
    Q_OBJECT
  public:
    explicit buff_fill(QWidget* parent = nullptr);
    void OK_Click();

    QLabel *label1, *label2, *labelStatus;
    QLineEdit* textBox1 = nullptr;
    QPushButton *OK, *NG;
};
