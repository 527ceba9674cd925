// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/pin_widget.h"

#include "catalogue/selection_rules.h"

#include <QPainter>

// Paints a chip package with pin bars coloured by the pin rules, and draws a picture for a
// manufacturer table entry. setDrawing chooses the package and returns to the neutral look, and
// setResult then colours it for one result byte; both store state and request a repaint, and
// paintEvent does the drawing. Positions are worked out from the current widget size whenever they
// are needed, so a resize leaves no stale layout. setDrawing has to come before setResult, because
// it drops the colours of an earlier result.
QColor pinColour(PinColour c)
{
    switch (c) {
    case PinColour::ok:
        return QColor(0, 180, 0);
    case PinColour::shortCircuit:
        return QColor(0, 0, 192);
    case PinColour::open:
        return QColor(220, 0, 0);
    case PinColour::notUsed:
        return QColor(160, 160, 160);
    }
    // Reached only by a value outside the enumerators above.
    return Qt::gray;
}

PinWidget::PinWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(260, 200);
}

void PinWidget::setDrawing(PinDrawing d)
{
    drawing_ = d;
    coloured_ = false;
    // paintEvent reads the colours of pins with a negative bit even before a result is set, so
    // result_ must already match the new drawing.
    result_ = colourPins(d, 0xFF);
    update();
}

void PinWidget::setResult(uint8_t r)
{
    result_ = colourPins(drawing_, r);
    coloured_ = true;
    update();
}

namespace {
constexpr int pitch = 22;
}

PinWidget::Geometry PinWidget::geometry() const
{
    Geometry g;
    // Eight pins give perSide 4 and a body 4 * 22 + 10 = 98 high; in a 300 x 230 widget it starts
    // at x 105, y 66.
    g.perSide = int(pinDefs(drawing_).size()) / 2;
    g.bodyW = 90;
    g.bodyH = g.perSide * pitch + 10;
    g.x0 = (width() - g.bodyW) / 2;
    g.y0 = (height() - g.bodyH) / 2;
    return g;
}

QRect PinWidget::barRect(int i) const
{
    Geometry g = geometry();
    if (i < 0 || i >= 2 * g.perSide) return {};
    bool leftSide = i < g.perSide;
    // Numbering runs down the left side and back up the right, so right-hand rows count backwards:
    // with perSide 4, index 4 is in row 3 at the bottom and index 7 in row 0 beside pin 1.
    int row = leftSide ? i : 2 * g.perSide - 1 - i;
    int y = g.y0 + 8 + row * pitch;
    return leftSide ? QRect(g.x0 - 26, y, 26, 10) : QRect(g.x0 + g.bodyW, y, 26, 10);
}

void PinWidget::paintEvent(QPaintEvent*)
{
    std::vector<PinDef> pins = pinDefs(drawing_);
    if (pins.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(50, 50, 50));
    p.drawRoundedRect(g.x0, g.y0, g.bodyW, g.bodyH, 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(g.x0 + 8, g.y0 + 8, 8, 8); // pin 1 mark
    p.setPen(Qt::white);
    QString title = drawing_ == PinDrawing::i2c         ? "24xx"
                    : drawing_ == PinDrawing::microwire ? "93xx"
                                                        : "25xx";
    p.drawText(QRect(g.x0, g.y0, g.bodyW, g.bodyH), Qt::AlignCenter, title);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < int(pins.size()); ++i) {
        bool leftSide = i < g.perSide;
        QRect bar = barRect(i);
        // Until a result is set, pins that have a result bit stay light grey, while those with a
        // negative bit already show their own colour.
        QColor c = coloured_ || pins[i].bit < 0 ? pinColour(result_.colours[i]) : QColor(200, 200, 200);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(c);
        p.drawRect(bar);
        p.setPen(Qt::black);
        QString label = QString("%1 %2").arg(pins[i].pin).arg(QString::fromStdString(pins[i].name));
        if (leftSide)
            p.drawText(QRect(0, bar.y() - 3, g.x0 - 30, 16), Qt::AlignRight | Qt::AlignVCenter, label);
        else
            p.drawText(QRect(g.x0 + g.bodyW + 30, bar.y() - 3, width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                       label);
    }
}

QPixmap paintManufLogo(int index, QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The sign is tested first, so manufLogoKey is not asked about a negative index.
    if (index < 0 || manufLogoKey(index) == "Not_128.ico") {
        p.setPen(QPen(QColor(150, 150, 150), 2, Qt::DashLine));
        p.drawRoundedRect(pm.rect().adjusted(2, 2, -2, -2), 8, 8);
        p.setPen(QColor(150, 150, 150));
        p.drawText(pm.rect(), Qt::AlignCenter, "NO LOGO");
        return pm;
    }
    // A colour of its own for each picture key, so the two GigaDevice
    // pictures and Macronix / MXIC differ.
    size_t h = std::hash<std::string>{}(manufLogoKey(index));
    // The remainder keeps the hue in the 0 to 359 that fromHsv accepts.
    QColor c = QColor::fromHsv(int(h % 360), 160, 170);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pm.rect().adjusted(2, 2, -2, -2), 8, 8);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(size.height() / 4);
    p.setFont(f);
    p.drawText(pm.rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromStdString(manufLogoName(index)));
    return pm;
}
