// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// USB access set-up on Linux: installs the udev rule that lets the logged-in
// user open the programmer (or, when the package installed it, has udev read
// it again), checks the access of the connected programmer, and steps
// through seven pages that explain the set-up.
#include "engine/usb_access.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;

class usbInstall : public QDialog {
    Q_OBJECT
  public:
    explicit usbInstall(QWidget* parent = nullptr);

    void button1_Click();
    void button2_Click();
    void button3_Click();
    int page() const { return page_; }
    bool installing() const { return process_ != nullptr; }

    QPushButton *button1, *button2, *button3;
    QLineEdit* textBox1;
    QLabel* pictureBox1;
    QLabel* labelRule; // what the first button will do
    // Where the access check looks (tests point it at a model tree).
    QString sysfsDevices = "/sys/bus/usb/devices";
    QString devRoot = "/dev/bus/usb";
    // Where the rule comes from; call showPlan() after a change.
    UsbRuleSources ruleSources;
    void showPlan();
    const UsbRulePlan& plan() const { return plan_; }

  protected:
    void done(int r) override;

  private:
    void runCommand(size_t index);
    void showResult(bool ok, const QString& detail = {});
    void showPage();

    QProcess* process_ = nullptr;
    int page_ = 0;
    UsbRulePlan plan_;
};
