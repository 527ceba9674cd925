// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/spi_speed.h"
#include "ui/colours.h"

#include "catalogue/option_rules.h"
#include "ui/texts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
const UiText advice[3][4] = {{{"1:spi program at the fastest speed", "1: SPI以最快速度烧录"},
                              {"2: manually adjust the reasonable speed", "2: 手动调整合理的速度"},
                              {"3: Some chips are not suitable for program", "3: 有些芯片不适合最快"},
                              {"at the fastest time, please use caution", "速度烧录的，请慎用！ "}},
                             {{"1: spi normal speed program,", "1: SPI以正常速度烧录"},
                              {"2: manual adjustment of reasonable speed,", "2: 手动调整合理的速度"},
                              {"3: some chips are not suitable for the ", "3: 有些芯片不适合最快"},
                              {"fastest speed program appropriate deceleration", "速度烧录的适当降低速度"}},
                             {{"1: The spi is program at a normal speed, ", "1: SPI以最慢速度烧录"},
                              {"2: manually adjust a reasonable speed,", "2: 手动调整合理的速度"},
                              {"3: some chips are not suitable for proper ", "3: 有些芯片不适合正常"},
                              {"deceleration of normal speed program", "速度烧录的适当降低速度"}}};
const TextMeaning colours[3] = {TextMeaning::Information, TextMeaning::Success, TextMeaning::Failure};
} // namespace

spi_speed::spi_speed(QWidget* parent) : QDialog(parent)
{
    setObjectName("spi_speed");
    setWindowTitle(L({"SPI Speed Setting", "SPI速度设置"}));
    auto* lay = new QVBoxLayout(this);
    radioFast = new QRadioButton(L({"Fast Speed", "最快烧录速度"}), this);
    radioNormal = new QRadioButton(L({"Normal Speed", "正常烧录速度"}), this);
    radioSlow = new QRadioButton(L({"Slow Speed", "最慢烧录速度"}), this);
    radioFast->setObjectName("radioFast");
    radioNormal->setObjectName("radioNormal");
    radioSlow->setObjectName("radioSlow");
    QRadioButton* radios[] = {radioFast, radioNormal, radioSlow};
    for (int i = 0; i < 3; ++i) {
        lay->addWidget(radios[i]);
        connect(radios[i], &QRadioButton::clicked, this, [this, i] { choose(i); });
    }
    richTextBox1 = new QTextEdit(this);
    richTextBox1->setObjectName("richTextBox1");
    richTextBox1->setReadOnly(true);
    richTextBox1->setAccessibleName(L({"Advice", "说明"}));
    lay->addWidget(richTextBox1);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    row->addWidget(ok);
    row->addWidget(cancel);
    lay->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    radios[spi_speed_open()]->setChecked(true);
}

void spi_speed::choose(int i)
{
    spi_speed_choose(i);
    richTextBox1->clear();
    QTextCharFormat f;
    f.setForeground(meaningOnBase(colours[i], richTextBox1->palette()));
    QTextCursor c(richTextBox1->document());
    for (int k = 0; k < 4; ++k) {
        if (k) c.insertBlock();
        c.insertText(L(advice[i][k]), f);
    }
}
