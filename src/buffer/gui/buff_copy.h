// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copy dialog: copies [start, end) of the buffer to the object address. It
// stays open after OK, so several copies can follow; the status box shows
// the last outcome.
#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class buff_copy : public QDialog {
    Q_OBJECT
  public:
    // areaEnd: end (exclusive) of the area the editor shows; nothing beyond
    // it is read or written.
    explicit buff_copy(uint32_t areaEnd, QWidget* parent = nullptr);
    void button1OK_Click();

    QLabel *label1, *label2, *label3, *label4;
    QLineEdit *textBox1, *textBox2, *textBox3, *textBox4;
    QPushButton *button1OK, *button2Cancel;

  private:
    uint32_t areaEnd_;
};
