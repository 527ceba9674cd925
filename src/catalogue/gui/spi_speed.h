// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SPI clock dialog: fast, normal or slow; the choice reaches wusb and the
// catalogue header at once.
#include <QDialog>

class QRadioButton;
class QTextEdit;

class spi_speed : public QDialog {
    Q_OBJECT
  public:
    explicit spi_speed(QWidget* parent = nullptr);
    QRadioButton *radioFast, *radioNormal, *radioSlow;
    QTextEdit* richTextBox1;
    void choose(int index);
};
