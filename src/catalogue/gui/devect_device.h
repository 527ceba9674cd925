// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Detection dialog: reads the chip's ID through the programmer and lists the
// SPI devices of the catalogue with that ID; a double-click makes one current.
#include <QDialog>

#include <cstdint>
#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class usbLinkTry;
struct FrontEndLine;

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
    // The precheck's hold on the link, taken without waiting for the worker.
    std::function<bool()> linkTaker(usbLinkTry& link);
    // The status text for a refused precheck.
    void showRefusal(uint32_t precheck, const FrontEndLine& why);
    bool linkRefused_ = false; // the last precheck found the link held elsewhere
};
