// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial number settings: on/off, width, address, step, quantity, byte
// order and the value bytes, which are written into the data buffer at the
// number's address as they are typed. Every change takes effect at once (the
// rules are in buffer/serial_rules.h); OK only checks, Cancel switches
// numbering off. While an operation runs the dialog shows the settings and
// changes nothing.
#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;
struct SerialMessages;

// Opens the dialog modally; afterwards wusb.serialNumEnable says whether
// numbering is on.
void openSerialNumberSettings(QWidget* parent);

class serial_num : public QDialog {
    Q_OBJECT
  public:
    explicit serial_num(QWidget* parent = nullptr);

    QCheckBox* checkNumEnable = nullptr;
    QComboBox* combNumSize = nullptr;
    QLineEdit* textSerialNumAddr = nullptr;
    QLineEdit* textBox1Step = nullptr;
    QLineEdit* textBoxQTY = nullptr;
    QComboBox* comboBox1 = nullptr;        // byte order
    std::array<QLineEdit*, 16> valueBox{}; // textBox17 .. textBox32
    // The column heading: "Address:", then the offsets 00 … 07 over the boxes.
    std::array<QLabel*, 9> columnHeading{};
    QLineEdit* textBox1 = nullptr; // address of the first row
    QLineEdit* textBox8 = nullptr; // address of the second row
    QLabel* labelFormat = nullptr;
    QLabel* labelData = nullptr;
    QTextEdit* richTextBox1 = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;

    void serial_num_Load();
    void buttonOK_Click();
    void buttonCancel_Click();
    bool readOnly() const { return readOnly_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void disAddrData();
    void enableByteBoxes();
    void enableParameters();
    void exampleLabels();
    void showMessages(const SerialMessages& m);
    void followMailbox();
    bool mayChange() const;

    QGroupBox* groupValue_ = nullptr;
    std::array<QLabel*, 8> captions_{};
    QLabel* labelExample_ = nullptr;
    QLabel* label4Byte_ = nullptr;
    bool loaded_ = false;
    bool filling_ = false;
    bool readOnly_ = false;
    QTimer* busyWatch_ = nullptr;
    // msgbox2 reads its texts from msgstr when it shows; they live here.
    std::string refusalTitle_, refusalLine1_, refusalLine2_;
};
