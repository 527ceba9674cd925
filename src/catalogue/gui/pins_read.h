// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pin contact dialog: the chip's pin-out coloured by the pin result byte of
// the programmer, with ReTest / Cancel / Ignore.
#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;
class PinWidget;

extern uint32_t readpinsBotton; // 1 ReTest, 2 Cancel (also a frame close), 3 Ignore

class pins_read : public QDialog {
    Q_OBJECT
  public:
    pins_read(uint8_t pinResult, QWidget* parent = nullptr);
    PinWidget* drawing;
    QLabel* textLine;
    QLabel* noDrawing; // shown in place of the drawing for MCU/MPU
    QPushButton *button1, *button2, *button3;
};
