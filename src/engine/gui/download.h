// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Offline download dialog: the stand-alone items, erase and control modes,
// ID check and buzzer, then the download of the chip image, the settings
// record and the security registers into the programmer, watched every 20 ms.
#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

class download : public QDialog {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void()> showLines;     // after the pre-operation check started the message list
        std::function<void()> openConfig;    // the register editor ("device Config "), by default
        std::function<void()> openSerialNum; // the serial number dialog, by default
    };
    explicit download(QWidget* parent = nullptr, Hooks hooks = {});

    void button2_Click();
    void timer1_Tick();
    bool downloading() const { return usb_download_start_flag == 1; }

    QListWidget* listBox1;
    QLabel *label2, *label9, *label3;
    QComboBox *comboBox1, *comboBox2;
    QCheckBox *checkBox1, *checkBox2;
    QPushButton *button1, *button2, *button3;
    QLabel *labelType, *labelManuf, *labelFile, *labelSum;
    QLineEdit *textBox3, *textBox4, *textBox1, *textBox2;
    QProgressBar* progressBar1;
    QTimer* timer1;

  protected:
    void done(int r) override;

  private:
    void download_Load();
    void fillTexts();
    void lockControls(bool running);
    void serialNumClicked();

    Hooks hooks_;
    uint8_t loadFalg = 0;
    uint8_t usb_download_start_flag = 0;
};
