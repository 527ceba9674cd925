// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Painted pictures of the catalogue dialogs: the standard pin-out drawings
// (optionally coloured by a pin result) and the manufacturer logos.
#include "catalogue/pin_rules.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

QColor pinColour(PinColour c);

class PinWidget : public QWidget {
    Q_OBJECT
  public:
    explicit PinWidget(QWidget* parent = nullptr);
    void setDrawing(PinDrawing d);
    // Colours from a result; without one the pins are drawn neutral.
    void setResult(uint8_t result);
    PinDrawing drawing() const { return drawing_; }
    const PinResult& result() const { return result_; }
    QSize sizeHint() const override { return {300, 230}; }
    // Where pin i (package order) is drawn: its coloured bar.
    QRect barRect(int i) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    struct Geometry {
        int perSide, bodyW, bodyH, x0, y0;
    };
    Geometry geometry() const;
    PinDrawing drawing_ = PinDrawing::none;
    PinResult result_;
    bool coloured_ = false;
};

// Logo of the manufacturer table entry (or the no-logo picture for -1).
QPixmap paintManufLogo(int tableIndex, QSize size = {128, 64});
