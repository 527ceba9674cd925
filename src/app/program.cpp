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

#include <cstdio>
#include <cstring>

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
    // The window takes no arguments of its own beyond these two; the rest
    // is Qt's (-platform, -style, ...).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("torva32 %s\n", torva32Version);
            return 0;
        }
        if (std::strcmp(argv[i], "--verbose") == 0) setUsbVerbose(true);
    }
    QApplication app(argc, argv);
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
    form.form_init();
    std::string traceError;
    if (!usbTraceFinish(&traceError)) std::fprintf(stderr, "torva32: %s\n", traceError.c_str());
    diagnosticsProgramEnd(logOptions.given || usbTraceCurrent() != nullptr);
    return 0;
}
