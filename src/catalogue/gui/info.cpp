// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/info.h"
#include "ui/colours.h"

#include "catalogue/display_text.h"
#include "catalogue/gui/pin_widget.h"
#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/wusb.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

info::info(QWidget* parent) : QDialog(parent)
{
    setObjectName("info");
    setWindowTitle(L({"information", "信息"}));
    auto* g = new QGridLayout(this);
    auto row = [&](int r, UiText caption, QLabel*& value, const char* name) {
        g->addWidget(new QLabel(L(caption), this), r, 0);
        value = new QLabel(this);
        value->setObjectName(name);
        colourText(value, TextMeaning::Information);
        g->addWidget(value, r, 1);
    };
    row(0, {"Manufacturer:", "厂商:"}, textManuf, "textManuf");
    row(1, {"Type:", "型号:"}, textType, "textType");
    row(2, {"packing:", "封装:"}, textPacking, "textPacking");
    row(3, {"Size:", "大小:"}, textSize, "textSize");
    row(4, {"Work Volt:", "工作电压:"}, textVolt, "textVolt");
    pictureLogo = new QLabel(this);
    pictureLogo->setObjectName("pictureLogo");
    pictureLogo->setFixedSize(128, 64);
    g->addWidget(pictureLogo, 0, 2, 3, 1);
    g->addWidget(
        new QLabel(L({"Note: For other packages pins,", "注: 其它封装脚位，以下面的标准封装脚位为准"}), this),
        5, 0, 1, 3);
    g->addWidget(new QLabel(L({"the following standard package shall prevail", ""}), this), 6, 0, 1, 3);
    pinout = new PinWidget(this);
    pinout->setObjectName("pinout");
    g->addWidget(pinout, 7, 0, 1, 3);
    noPinout =
        new QLabel(L({"No standard pin-out for MCU/MPU devices", "MCU/MPU 器件无标准封装脚位图"}), this);
    noPinout->setObjectName("noPinout");
    noPinout->setAlignment(Qt::AlignCenter);
    g->addWidget(noPinout, 7, 0, 1, 3);
    auto* ok = new QPushButton("OK", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    g->addWidget(ok, 8, 2);

    QString manufName = fromNarrow(manuf.manufName, sizeof manuf.manufName);
    textManuf->setText(" " + manufName);
    logoIndex = manufLogoIndex(manufName.toStdString());
    pictureLogo->setPixmap(paintManufLogo(logoIndex, pictureLogo->size()));
    textType->setText(" " + fromNarrow(ret_Type_name(devi.deviceName).c_str()));
    textPacking->setText(" " + fromNarrow(ret_Type_packing(devi.deviceName).c_str()));
    textSize->setText(" " + QString::fromStdString(ret_flash_size(int32_t(uint32_t(devi.chipSize)))));
    textVolt->setText(" " + QString::fromStdString(ret_device_volt(wusb.voltageCode)) + "V");
    PinDrawing d = infoDrawingFor(devi.chipType, wusb.pinsMode);
    pinout->setDrawing(d);
    pinout->setVisible(d != PinDrawing::none);
    noPinout->setVisible(d == PinDrawing::none);
}
