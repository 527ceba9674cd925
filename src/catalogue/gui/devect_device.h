// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Detection dialog: reads the chip's ID through the programmer and lists the
// SPI devices of the catalogue with that ID; a double-click makes one current.
#include <QDialog>

#include <cstdint>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class usbLinkTry;

extern uint32_t AutoDetectDeviceFlag; // 1: the window must refresh the device

class devect_device : public QDialog {
    Q_OBJECT
  public:
    explicit devect_device(QWidget* parent = nullptr);
    QLabel *labelStatus, *labelId;
    QListWidget* listBox1;
    QPushButton *buttonDetect, *buttonCancel;
    void detect();
    void listBox1_DoubleClick(QListWidgetItem* item);

  private:
    // Connection, an empty mailbox and the link (without waiting for the
    // worker), then the status query; false with the reason in the status.
    bool takeLink(usbLinkTry& link);
};
