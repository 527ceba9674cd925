// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/painted_icons.h"

#include <QPainter>

// Paints the window's pictures with QPainter onto transparent pixmaps made anew on each call. The
// chip picture takes its body colour and label from the step, and the tool icon takes its colour
// and shape from the kind. The two functions share no state, and a caller that wants to reuse a
// picture has to keep it.
QPixmap paintChipPicture(int step)
{
    QPixmap pm(96, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Steps other than 0 and 1 fall through to green, while the label below tests for exactly 2:
    // step 3 would be green but without "OK".
    QColor body = step == 0 ? QColor(40, 40, 40) : step == 1 ? QColor(0, 90, 160) : QColor(0, 140, 60);
    p.setBrush(body);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(24, 12, 48, 40, 4, 4);
    p.setBrush(QColor(190, 190, 190));
    // Four pins a side, 9 pixels apart, with tops at 16, 25, 34 and 43. The left ones end at x 24
    // and the right ones start at 72, which are the body's edges.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(14, 16 + i * 9, 10, 4);
        p.drawRect(72, 16 + i * 9, 10, 4);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(29, 17, 5, 5);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.drawText(QRect(24, 26, 48, 20), Qt::AlignCenter, step == 2 ? "OK" : "TORVA");
    return pm;
}

QIcon paintToolIcon(int kind)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colours[] = {{0, 120, 200}, {0, 150, 80},  {200, 120, 0}, {120, 60, 160},
                                     {60, 60, 60},  {0, 140, 140}, {180, 40, 40}, {90, 90, 200}};
    // The remainder wraps larger numbers into the eight colours: kind 9 draws the help shape in
    // the colour of kind 1.
    p.setBrush(colours[kind % 8]);
    p.setPen(QPen(Qt::black, 1));
    switch (kind) {
    case 0: // load: folder
        p.drawRect(3, 8, 18, 12);
        p.drawRect(3, 5, 8, 4);
        break;
    case 1: // save: disk
        p.drawRect(4, 4, 16, 16);
        p.setBrush(Qt::white);
        p.drawRect(7, 4, 10, 6);
        break;
    case 2: // buffer: hex grid
        p.drawRect(3, 3, 18, 18);
        // White only from here on, so the square's outline stays black. The grid lines fall at y
        // 8, 12 and 16.
        p.setPen(Qt::white);
        for (int i = 1; i < 4; ++i) {
            p.drawLine(3, 3 + i * 4 + 1, 21, 3 + i * 4 + 1);
        }
        break;
    case 3: // device: chip
        p.drawRect(7, 5, 10, 14);
        for (int i = 0; i < 3; ++i) {
            p.drawLine(3, 8 + i * 4, 7, 8 + i * 4);
            p.drawLine(17, 8 + i * 4, 21, 8 + i * 4);
        }
        break;
    case 4: // config: gear-ish
        p.drawEllipse(5, 5, 14, 14);
        p.setBrush(Qt::white);
        p.drawEllipse(9, 9, 6, 6);
        break;
    case 5: // info
        p.drawEllipse(3, 3, 18, 18);
        p.setPen(Qt::white);
        p.drawText(QRect(3, 3, 18, 18), Qt::AlignCenter, "i");
        break;
    case 6: // option: check
        p.drawRect(4, 4, 16, 16);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(7, 12, 11, 16);
        p.drawLine(11, 16, 17, 8);
        break;
    default: // help
        p.drawEllipse(3, 3, 18, 18);
        p.setPen(Qt::white);
        p.drawText(QRect(3, 3, 18, 18), Qt::AlignCenter, "?");
        break;
    }
    return QIcon(pm);
}
