// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's start-up as an installed program does it, for the
// install test: opens the window (offscreen), prints the chip it shows and
// its information lines, and closes it the way a user does, which writes
// the catalogue back.
#include "app/main.h"
#include "catalogue/companion_files.h"
#include "ui/info_window.h"
#include "ui/qt_feedback.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installQtFeedback();
    app::main w("TORVA-X2 [1GBIT] V4.47");
    w.show();
    w.main_Load();
    QCoreApplication::processEvents();
    std::printf("chip: %s/%s\n", w.labManuf->text().toUtf8().constData(),
                w.labType->text().toUtf8().constData());
    for (const auto& l : w.richTextBox1->lines())
        std::printf("line: %s\n", l.text.toUtf8().constData());
    // Where the register description and the main core were read from.
    std::printf("config: %s %u\n", configFilePath().c_str(), unsigned(CfgFileLen));
    std::printf("core: %s\n", mainCoreFilePath().c_str());
    w.close();
    QCoreApplication::processEvents();
    return 0;
}
