// torva32: the window program.
#include "app/Form1.h"
#include "ui/prompt_bridge.h"
#include "ui/qt_feedback.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

int main(int argc, char** argv)
{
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
    return 0;
}
