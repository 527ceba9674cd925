// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/pins_read.h"
#include "ui/colours.h"

#include "catalogue/gui/pin_widget.h"
#include "catalogue/records.h"
#include "common/wusb.h"
#include "engine/event_lines.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the dialog that shows a pin result byte as a coloured chip drawing and records which
// button ended it. The constructor lays out the drawing, the legend and the buttons, then picks
// the drawing from the current device's chip type and the pins mode in wusb. Each button stores
// its number in readpinsBotton and closes with accept, so a caller tells the buttons apart by that
// global and not by the dialog's result code.
uint32_t readpinsBotton = 2;

pins_read::pins_read(uint8_t r, QWidget* parent) : QDialog(parent)
{
    setObjectName("pins_read");
    readpinsBotton = 2;
    setWindowTitle(L({"Read Pins", "读引脚"}));
    auto* g = new QGridLayout(this);
    drawing = new PinWidget(this);
    drawing->setObjectName("drawing");
    g->addWidget(drawing, 0, 0, 4, 1);
    noDrawing = new QLabel(
        L({"No pin-out drawing for MCU/MPU: pin states are not shown", "MCU/MPU 无引脚图：不显示引脚状态"}),
        this);
    noDrawing->setObjectName("noDrawing");
    noDrawing->setWordWrap(true);
    noDrawing->setMinimumWidth(260);
    g->addWidget(noDrawing, 0, 0, 4, 1);
    const struct {
        PinColour c;
        UiText t;
    } legend[] = {{PinColour::ok, {"OK", "正常"}},
                  {PinColour::shortCircuit, {"Short Circuit", "短路"}},
                  {PinColour::open, {"Open Circuit", "开路"}},
                  {PinColour::notUsed, {"Not User", "不使用"}}};
    // The legend stays a compact block beside the drawing.
    auto* legendBox = new QVBoxLayout;
    legendBox->addStretch();
    for (int i = 0; i < 4; ++i) {
        auto* swatch = new QLabel(this);
        swatch->setFixedSize(24, 12);
        swatch->setAutoFillBackground(true);
        QPalette sp = swatch->palette();
        sp.setColor(QPalette::Window, pinColour(legend[i].c));
        swatch->setPalette(sp);
        auto* row = new QHBoxLayout;
        row->addWidget(swatch);
        row->addWidget(new QLabel(L(legend[i].t), this));
        row->addStretch();
        legendBox->addLayout(row);
    }
    legendBox->addStretch();
    g->addLayout(legendBox, 0, 1, 4, 1);
    textLine = new QLabel(this);
    textLine->setObjectName("textLine");
    colourText(textLine, TextMeaning::Failure);
    QFont bold = textLine->font();
    bold.setBold(true);
    textLine->setFont(bold);
    g->addWidget(textLine, 4, 0);
    auto* buttons = new QHBoxLayout;
    button1 = new QPushButton(L({"ReTest", "重新测试"}), this);
    button2 = new QPushButton(L({"Cancel", "取消"}), this);
    button3 = new QPushButton(L({"Ignore", "忽略跳过"}), this);
    button1->setObjectName("button1");
    button2->setObjectName("button2");
    button3->setObjectName("button3");
    int code = 1;
    for (QPushButton* b : {button1, button2, button3}) {
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, code] {
            readpinsBotton = uint32_t(code);
            accept();
        });
        ++code;
    }
    g->addLayout(buttons, 5, 0, 1, 2);

    PinDrawing d = drawingFor(devi.chipType, wusb.pinsMode);
    drawing->setDrawing(d);
    drawing->setVisible(d != PinDrawing::none);
    noDrawing->setVisible(d == PinDrawing::none);
    if (d != PinDrawing::none) {
        drawing->setResult(r);
        if (drawing->result().notIc) textLine->setText(textOf(event_lines::notIc));
    }
}
