// SPDX-License-Identifier: GPL-3.0-or-later
// torva32: the window program.
#include "app/Form1.h"
#include "ui/prompt_bridge.h"
#include "ui/qt_feedback.h"

#include "common/log.h"
#include "engine/diagnostics.h"
#include "link/transport.h"
#include "link/usb_trace.h"
#include "torva32_version.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <cstring>

namespace {

const char usage[] = "usage: torva32 [--verbose] [FILE]\n"
                     "       torva32 -h|--help | -V|--version\n"
                     "\n"
                     "The window program of the torva32 USB memory-chip programmer (USB 0483:1499).\n"
                     "FILE, a binary or Intel HEX file, is loaded into the buffer at start.\n"
                     "\n"
                     "  --verbose      print the USB library's errors on standard error\n"
                     "  -V, --version  print the program's version\n"
                     "  -h, --help     this text\n";
const char usageEnd[] = "\nQt's own options (-platform, -style, ...) are taken as well. See torva32(1).\n";

// The window icon: the desktop's themed one, else the same picture drawn
// here (the theme's copy is SVG, which needs an image plug-in).
QIcon windowIcon()
{
    QIcon themed = QIcon::fromTheme("org.torva32.torva32");
    if (!themed.isNull() && !themed.availableSizes().isEmpty()) return themed;
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 128.0, size / 128.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#2f6f3e"));
        p.drawRoundedRect(8, 20, 112, 92, 10, 10);
        p.setBrush(QColor("#e8e2cf"));
        p.drawRoundedRect(26, 38, 64, 58, 4, 4);
        p.setBrush(QColor("#c0c6cc"));
        for (int y = 48; y <= 78; y += 10) {
            p.drawRect(34, y, 8, 5);
            p.drawRect(74, y, 8, 5);
        }
        p.setBrush(QColor("#1e1e24"));
        p.drawRoundedRect(40, 44, 36, 44, 3, 3);
        p.setBrush(QColor("#9aa3ab"));
        p.drawRoundedRect(94, 62, 30, 22, 3, 3);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    // The log and trace options of every program; Qt never sees them.
    LogOptions logOptions;
    std::string error;
    if (!takeLogOptions(argc, argv, logOptions, error) || !applyLogOptions(logOptions, error)) {
        std::fprintf(stderr, "torva32: %s\n", error.c_str());
        return 2;
    }
    usbTraceStartForProgram(logOptions.trace);
    // Answered before Qt starts, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("torva32 %s\n", torva32Version);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs(logOptionsHelp(), stdout);
            std::fputs(usageEnd, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // What Qt left: our options and the file to load.
    QString startFile;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--verbose") {
            setUsbVerbose(true);
        } else if (a == "--") {
            if (i + 1 < args.size()) startFile = args[i + 1];
            break;
        } else if (a.startsWith('-')) {
            std::fprintf(stderr, "torva32: unknown option %s (see torva32 --help)\n",
                         a.toLocal8Bit().constData());
            return 2;
        } else if (startFile.isEmpty()) {
            startFile = a;
        } else {
            std::fprintf(stderr, "torva32: one file at a time (see torva32 --help)\n");
            return 2;
        }
    }
    QApplication::setApplicationName("torva32");
    QApplication::setApplicationVersion(torva32Version);
    // Docks and task bars (Wayland above all) match the window to its desktop entry.
    QGuiApplication::setDesktopFileName("org.torva32.torva32");
    QApplication::setWindowIcon(windowIcon());
    // Chinese captions need a CJK font; WenQuanYi Micro Hei is the one we ship with.
    if (QFontDatabase::families().contains("WenQuanYi Micro Hei")) {
        QFont f = QApplication::font();
        f.setFamilies({f.family(), "WenQuanYi Micro Hei"});
        QApplication::setFont(f);
    }
    installQtFeedback();
    installQtPrompts();
    // The model window opens the main window at once; the program ends with it.
    Form1 form;
    form.startFile = startFile;
    form.form_init();
    std::string traceError;
    if (!usbTraceFinish(&traceError)) std::fprintf(stderr, "torva32: %s\n", traceError.c_str());
    diagnosticsProgramEnd(logOptions.given || usbTraceCurrent() != nullptr);
    return 0;
}
