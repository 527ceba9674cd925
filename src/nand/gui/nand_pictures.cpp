// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/gui/nand_pictures.h"

#include "ui/texts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Paints the partition button icons and the two help pages with QPainter, so no image files are
// loaded. The constructor fixes which page a widget shows, and each paint event draws that page
// afresh. Columns are scaled from the current width, while vertical positions are fixed pixel
// offsets. Both pages share the arrow and box helpers and these colours. The helpers change or
// rely on the painter's pen and brush, so the order of pen settings around them matters.
const QColor good{70, 150, 90}, bad{210, 60, 50}, dataColour{60, 120, 200}, spare{230, 180, 60},
    ink{40, 40, 40};

// Draws with whatever pen the caller has set. The head is two 7-pixel strokes that start at the
// tip and run back towards the tail, turned 25 degrees to either side of the shaft.
void arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    QLineF back(to, from);
    for (double turn : {25.0, -25.0}) {
        QLineF head = back;
        head.setLength(7);
        head.setAngle(back.angle() + turn);
        p.drawLine(head);
    }
}

// The text is drawn in white, then the pen goes back to plain ink so that later captions stay
// visible on the white page. The brush is left at fill, and any special pen width the caller had
// is lost.
void box(QPainter& p, const QRectF& r, const QColor& fill, const QString& text)
{
    p.setBrush(fill);
    p.setPen(QPen(ink, 1));
    p.drawRect(r);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
    p.setPen(ink);
}

} // namespace

QIcon partitionIcon(PartitionIcon kind)
{
    // Shapes are laid out in a fixed 24 by 24 grid. The transparent fill is needed because a new
    // pixmap has undefined contents.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1));
    switch (kind) {
    case PartitionIcon::add:
        p.setBrush(good);
        p.drawRect(9, 3, 6, 18);
        p.drawRect(3, 9, 18, 6);
        // The second bar's outline cuts across the first one. This borderless fill, one pixel
        // inside the upright bar, covers those lines so that the two bars read as a single plus.
        p.setPen(Qt::NoPen);
        p.drawRect(10, 4, 4, 16);
        break;
    case PartitionIcon::edit: {
        p.setBrush(spare);
        QPolygonF pencil({{4, 20}, {6, 14}, {17, 3}, {21, 7}, {10, 18}});
        p.drawPolygon(pencil);
        // The dark tip reuses three corners of the pencil outline, so it must be changed together
        // with them.
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({{4, 20}, {6, 14}, {10, 18}}));
        break;
    }
    case PartitionIcon::remove:
        p.setPen(QPen(bad, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(5, 5, 19, 19);
        p.drawLine(19, 5, 5, 19);
        break;
    case PartitionIcon::open:
        p.setBrush(spare);
        p.drawRect(2, 8, 20, 13);
        p.drawRect(2, 5, 8, 3);
        break;
    case PartitionIcon::save:
        p.setBrush(dataColour);
        p.drawRect(3, 3, 18, 18);
        p.setBrush(Qt::white);
        p.drawRect(7, 3, 10, 7);
        p.drawRect(6, 14, 12, 7);
        break;
    }
    return QIcon(pm);
}

NandHelpPicture::NandHelpPicture(Page page, QWidget* parent) : QWidget(parent), page_(page)
{
    // The captions are only painted, so the accessible name is what tells a screen reader which
    // page this is.
    setAccessibleName(page == Page::skipBadBlocks
                          ? L({"Skip bad block programming", "坏块跳过烧录示意图"})
                          : L({"Block areas and bad block marker", "块区域与坏块标识示意图"}));
    setMinimumSize(360, 420);
}

void NandHelpPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(ink);
    if (page_ == Page::skipBadBlocks)
        paintSkipBadBlocks(p);
    else
        paintOtherOptions(p);
}

// The file's blocks go to the chip's valid blocks in order; an invalid block
// is passed over and the rest moves up by one.
void NandHelpPicture::paintSkipBadBlocks(QPainter& p)
{
    // Seven chip columns share the width left after a 30-pixel margin on both sides. At a width of
    // 360, cell is 300 / 7, about 42.9, and the boxes are 6 narrower to leave a gap.
    const double w = width(), cell = (w - 60) / 7;
    const double x0 = 30, fileY = 60, chipY = 230;
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(0, 8, w, 20), Qt::AlignCenter,
               L({"Skip IB (invalid block) programming", "坏块跳过烧录"}));
    p.setFont(font());
    p.drawText(QRectF(x0, fileY - 22, w, 18), Qt::AlignLeft,
               L({"Data file (block by block)", "数据文件(按块)"}));
    for (int i = 0; i < 5; ++i)
        box(p, QRectF(x0 + i * cell, fileY, cell - 6, 34), dataColour, QString("D%1").arg(i));
    p.drawText(QRectF(x0, chipY + 38, w, 18), Qt::AlignLeft, L({"NAND flash blocks", "NAND Flash 块"}));
    // Five data blocks and one bad block use six of the seven chip columns, so B6 stays free. The
    // notes below name B2, B3 and D2 in fixed text and must be changed along with this index.
    const int badBlock = 2;
    for (int i = 0; i < 7; ++i)
        box(p, QRectF(x0 + i * cell, chipY, cell - 6, 34), i == badBlock ? bad : good,
            i == badBlock ? QString("IB") : QString("B%1").arg(i));
    // Set after the boxes, since each box call puts the pen back to width 1.
    p.setPen(QPen(ink, 1.5));
    for (int i = 0; i < 5; ++i) {
        // Blocks before the bad one keep their index and the others shift by one: D1 goes to B1,
        // D2 to B3 and D4 to B5.
        const int target = i < badBlock ? i : i + 1;
        arrow(p, {x0 + i * cell + (cell - 6) / 2, fileY + 36},
              {x0 + target * cell + (cell - 6) / 2, chipY - 2});
    }
    p.setPen(ink);
    const QString notes[] = {
        L({"B2 is marked invalid (BBM byte 00H in its spare area).", "B2 为坏块(备用区的标识数据为 00H)。"}),
        L({"Its data (D2) goes to the next valid block, B3;", "本该写入 B2 的数据(D2)写入下一个有效块 B3,"}),
        L({"every later block moves up by one.", "其后的数据依次顺延一块。"}),
        L({"Reading and verifying skip the same blocks,", "读取和校验时跳过同样的坏块,"}),
        L({"so the data reads back in file order.", "数据按文件顺序读出。"}),
    };
    double y = chipY + 80;
    for (const QString& n : notes) {
        p.drawText(QRectF(x0 - 10, y, w - x0, 20), Qt::AlignLeft, n);
        y += 24;
    }
}

// The programming area and the boot block area as ranges of blocks, and
// where the bad block marker sits in a page.
void NandHelpPicture::paintOtherOptions(QPainter& p)
{
    const double w = width(), x0 = 20, barW = w - 40;
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(0, 8, w, 20), Qt::AlignCenter, L({"Block areas", "块区域"}));
    p.setFont(font());
    const int blocks = 16;
    const double cell = barW / blocks, barY = 70;
    for (int i = 0; i < blocks; ++i) {
        // Cells 0 and 1 are the boot area, 4 to 11 the programming area, and the rest grey. The
        // brace calls below repeat these limits.
        QColor fill = i < 2 ? spare : (i >= 4 && i < 12 ? dataColour : QColor(180, 180, 180));
        p.setBrush(fill);
        p.setPen(QPen(ink, 1));
        p.drawRect(QRectF(x0 + i * cell, barY, cell, 30));
    }
    // Marks the cells from "from" up to but not including "to", so 4 and 12 span cells 4 to 11.
    // The label box is 40 pixels wider on each side, which gives text longer than the range room
    // before it wraps.
    auto brace = [&](int from, int to, double y, const QString& text) {
        const double a = x0 + from * cell, b = x0 + to * cell;
        p.drawLine(QPointF(a, y), QPointF(b, y));
        p.drawLine(QPointF(a, y - 5), QPointF(a, y + 5));
        p.drawLine(QPointF(b, y - 5), QPointF(b, y + 5));
        p.drawText(QRectF(a - 40, y + 4, b - a + 80, 36), Qt::AlignHCenter | Qt::TextWordWrap, text);
    };
    // No label here: it would be drawn below the line, on top of the bar. The caption is painted
    // above it instead.
    brace(0, 2, barY - 12, QString());
    p.drawText(QRectF(x0 - 10, barY - 44, 160, 20), Qt::AlignLeft, L({"Boot Block Area", "Boot 块区域"}));
    brace(4, 12, barY + 44,
          L({"Programming Block Area: Start Block -> Last Block", "烧录区域: 开始块 -> 结束块"}));
    const QString notes[] = {
        L({"Check Boot Block: the boot area must hold valid blocks only.",
           "使能检查: boot 区域必须全是有效块。"}),
        L({"Erase && Blank Check Area: all blocks of the device,", "擦除和查空区域: 所有的块,"}),
        L({"or the programming area alone.", "或只是指定烧录的区域。"}),
        L({"Ignore invalid block on erase: bad blocks are not erased.", "不擦除坏块: 擦除时跳过坏块。"}),
        L({"A block whose blank check fails can be marked invalid.", "查空失败的块可以标注为坏块。"}),
    };
    double y = barY + 100;
    for (const QString& n : notes) {
        QString line = n;
        // Without the mnemonic flag, drawText would show both ampersands, so the pair is reduced
        // to one.
        line.replace("&&", "&");
        p.drawText(QRectF(x0, y, w - x0, 20), Qt::AlignLeft, line);
        y += 22;
    }

    // One page: main area, then the spare area whose first byte is the BBM.
    y += 16;
    p.setFont(bold);
    p.drawText(QRectF(0, y, w, 20), Qt::AlignCenter, L({"Bad Block Marker in a page", "页中的坏块标识"}));
    p.setFont(font());
    y += 30;
    const double mainW = barW * 0.72;
    box(p, QRectF(x0, y, mainW, 34), dataColour,
        L({"Main area 0 .. 7FFH (2048 bytes)", "主区 0 .. 7FFH (2048 字节)"}));
    box(p, QRectF(x0 + mainW, y, barW - mainW, 34), spare, L({"Spare", "备用区"}));
    // Painted after the spare box, because it covers that box's left edge. The arrow below points
    // up at the middle of this 8-pixel strip, hence the offset of 4.
    p.setBrush(bad);
    p.drawRect(QRectF(x0 + mainW, y, 8, 34));
    p.setPen(QPen(ink, 1.5));
    arrow(p, {x0 + mainW + 4, y + 70}, {x0 + mainW + 4, y + 38});
    p.setPen(ink);
    p.drawText(QRectF(x0, y + 74, w - x0, 40), Qt::AlignLeft | Qt::TextWordWrap,
               L({"BBM Location 800H (1000H for 4 KB pages); BBM Byte 00H = invalid block",
                  "标识位置 800H (4KB 页为 1000H); 标识数据 00H = 坏块"}));
}
