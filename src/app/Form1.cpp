// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "torva32_version.h"

#include "app/main.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

// Offers three programmer models and runs the main window under the caption of the one selected.
// OK hides the dialog and calls form_init(), which blocks in a nested event loop until that window
// closes; only then does accept() end the dialog. Exit rejects it without opening anything. A
// startFile must be set before form_init() runs, since it is read once there.
Form1::Form1(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form1");
    setWindowTitle("Model Select");
    auto* g = new QGridLayout(this);
    radioButton1 = new QRadioButton("TORVA-X1   [512MBIT]", this);
    radioButton2 = new QRadioButton("TORVA-X2 [1GBIT]", this);
    radioButton3 = new QRadioButton("TORVA-X3 [4GBIT]", this);
    const char* lines[3][2] = {
        {" Normal models can Program most NOR Flash", " 经济型可以烧录大部分512MBit以内 NOR Flash"},
        {" Advanced models can Program most NOR/NAND Flash",
         " 高级型可以烧录大部分1GBit以内 NOR /NAND Flash"},
        {" Luxury models can Program most NOR/NAND Flash", " 豪华型可以烧录大部分2GBit以内 NOR /NAND Flash"}};
    QRadioButton* radios[] = {radioButton1, radioButton2, radioButton3};
    for (int i = 0; i < 3; ++i) {
        // Each radio button spans two rows beside its English and Chinese lines: i = 2 takes rows
        // 4 and 5, so the buttons start at row 6.
        g->addWidget(radios[i], i * 2, 0, 2, 1);
        for (int k = 0; k < 2; ++k) {
            auto* e = new QLineEdit(QString::fromUtf8(lines[i][k]), this);
            e->setReadOnly(true);
            e->setAccessibleName(radios[i]->text().simplified() + (k ? " (Chinese)" : " (English)"));
            g->addWidget(e, i * 2 + k, 1);
        }
    }
    auto* ok = new QPushButton("OK", this);
    auto* exitButton = new QPushButton("Exit", this);
    g->addWidget(ok, 6, 0);
    g->addWidget(exitButton, 6, 1);
    connect(ok, &QPushButton::clicked, this, [this] {
        hide();
        form_init();
        accept();
    });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    radioButton2->setChecked(true);
}

QString Form1::selectedCaption() const
{
    if (radioButton1->isChecked()) return radioButton1->text();
    if (radioButton3->isChecked()) return radioButton3->text();
    return radioButton2->text();
}

void Form1::form_init()
{
    main_load_flag = 1;
    QString title = selectedCaption() + " V" TORVA32_VERSION;
    QByteArray narrow = title.toLocal8Bit();
    memset(TORVA32_ProjName, 0, sizeof TORVA32_ProjName);
    // Copies at most 127 bytes; the cleared last byte keeps the name terminated when a long title
    // is cut.
    strncpy(TORVA32_ProjName, narrow.constData(), sizeof TORVA32_ProjName - 1);
    app::main w(title);
    // The window lives on the stack, so Qt must not delete it when it closes.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    w.main_Load();
    // As a file dropped on the window: the extension says binary or HEX.
    if (!startFile.isEmpty()) w.loadFilePath(startFile, 3);
    QEventLoop loop;
    connect(&w, &app::main::windowClosed, &loop, &QEventLoop::quit);
    loop.exec();
}
