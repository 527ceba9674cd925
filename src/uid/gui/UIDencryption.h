// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "UIDsecureEncryption": the on/off, key-format and lock settings of UID
// encryption (they reach wusb at once) and four test buttons that show what
// the additional key derives from the sample UID. Cancel puts the settings
// back as they were when the dialog opened.
#include "common/wusb.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

class UIDencryption : public QDialog {
    Q_OBJECT
  public:
    explicit UIDencryption(QWidget* parent = nullptr);

    QGroupBox *groupBox1, *groupBox2;
    QRadioButton *radioButton1, *radioButton2, *radioButton3, *radioButton4;
    QComboBox *comboBox1, *comboBox2;
    QLabel *label1, *label2, *label3, *label4, *label5, *label6, *label7, *label8;
    QLineEdit *textBox1, *textBox2, *textBox3, *textBox4;
    QTextEdit *richTextBox1, *richTextBox2;
    QCheckBox* checkBox1;
    QPushButton *button1, *button2, *button3, *button4, *button5, *button6, *button7;

    // The key box's text as the digests take it (narrow code page bytes).
    std::string keyBytes() const;

  protected:
    void reject() override;

  private:
    void applyEnabling();
    void showDerivation(int mode);
    uint8_t settingsOnOpen_[sizeof(wusb_def::uidSettings)];
};

// The UID encryption entry: when the settings are locked, asks "Encryption IS
// Lock!" first; OK clears the whole settings block (encryption off, lock
// released) and opens the dialog, Cancel leaves everything as it was.
// Returns whether the dialog was shown.
bool openUidEncryption(QWidget* parent);
