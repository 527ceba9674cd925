// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The common body of Nand_Add and Nand_Edit: three block boxes, the number
// base and OK / Cancel. OK runs the table rule of the dialog, shows its one
// message when it refuses, and closes in every case.
#include "nand/partitions.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

class PartitionEntryDialog : public QDialog {
    Q_OBJECT
  public:
    QLineEdit *textBox1, *textBox2, *textBox3; // start, last, used
    QRadioButton *radioButton1, *radioButton2; // DEC, HEX
    QPushButton *button1, *button2;            // OK, Cancel
    PartitionInput input() const;

  protected:
    PartitionEntryDialog(QWidget* parent, const char* objectName, const NandText& title);
    // Applies the dialog's rule to the table of wusb.
    virtual PartitionCheck store(partition_def& table) = 0;

  private:
    void button1_Click();
};
