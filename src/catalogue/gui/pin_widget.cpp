#include "catalogue/gui/pin_widget.h"

#include "catalogue/selection_rules.h"

#include <QPainter>

QColor pinColour(PinColour c)
{
    switch (c) {
    case PinColour::ok: return QColor(0, 180, 0);
    case PinColour::shortCircuit: return QColor(0, 0, 192);
    case PinColour::open: return QColor(220, 0, 0);
    case PinColour::notUsed: return QColor(160, 160, 160);
    }
    return Qt::gray;
}

PinWidget::PinWidget(QWidget* parent) : QWidget(parent) { setMinimumSize(260, 200); }

void PinWidget::setDrawing(PinDrawing d)
{
    drawing_ = d;
    coloured_ = false;
    result_ = colourPins(d, 0xFF);
    update();
}

void PinWidget::setResult(uint8_t r)
{
    result_ = colourPins(drawing_, r);
    coloured_ = true;
    update();
}

void PinWidget::paintEvent(QPaintEvent*)
{
    std::vector<PinDef> pins = pinDefs(drawing_);
    if (pins.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int perSide = int(pins.size()) / 2;
    const int pitch = 22;
    const int bodyW = 90, bodyH = perSide * pitch + 10;
    const int x0 = (width() - bodyW) / 2, y0 = (height() - bodyH) / 2;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(50, 50, 50));
    p.drawRoundedRect(x0, y0, bodyW, bodyH, 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(x0 + 8, y0 + 8, 8, 8);  // pin 1 mark
    p.setPen(Qt::white);
    QString title = drawing_ == PinDrawing::i2c ? "24xx" : drawing_ == PinDrawing::microwire ? "93xx" : "25xx";
    p.drawText(QRect(x0, y0, bodyW, bodyH), Qt::AlignCenter, title);
    for (int i = 0; i < int(pins.size()); ++i) {
        bool leftSide = i < perSide;
        int row = leftSide ? i : int(pins.size()) - 1 - i;
        int y = y0 + 8 + row * pitch;
        QColor c = coloured_ || pins[i].bit < 0 ? pinColour(result_.colours[i]) : QColor(200, 200, 200);
        QRect bar = leftSide ? QRect(x0 - 26, y, 26, 10) : QRect(x0 + bodyW, y, 26, 10);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(c);
        p.drawRect(bar);
        p.setPen(Qt::black);
        QString label = QString("%1 %2").arg(pins[i].pin).arg(QString::fromStdString(pins[i].name));
        if (leftSide)
            p.drawText(QRect(0, y - 3, x0 - 30, 16), Qt::AlignRight | Qt::AlignVCenter, label);
        else
            p.drawText(QRect(x0 + bodyW + 30, y - 3, width(), 16), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

QPixmap paintManufLogo(int index, QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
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
