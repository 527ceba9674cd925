// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chip information dialog: manufacturer with logo, part, package, size,
// voltage and the standard pin-out of the chip's family.
#include <QDialog>

class QLabel;
class PinWidget;

class info : public QDialog {
    Q_OBJECT
  public:
    explicit info(QWidget* parent = nullptr);
    QLabel *textManuf, *textType, *textPacking, *textSize, *textVolt, *pictureLogo;
    PinWidget* pinout;
    QLabel* noPinout; // shown in place of the pin-out for MCU/MPU
    int logoIndex = -1;
};
