#include "ui/prompt_bridge.h"

#include "catalogue/gui/ReadID.h"
#include "catalogue/gui/pins_read.h"
#include "common/gbk.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QThread>

#include <functional>
#include <string>

namespace {

// Runs fn on the UI thread and waits for it; directly when already there.
void onUiThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

QWidget* owner() { return QApplication::activeWindow(); }

} // namespace

bool QtPrompts::confirmCoreUpdate(const VersionPrompt& p)
{
    bool yes = false;
    onUiThread([&] {
        std::string title = sysTochar(p.title), line1 = sysTochar(p.text), line2 = sysTochar(p.prompt);
        msgstr.title = title.c_str();
        msgstr.line1 = line1.c_str();
        msgstr.line2 = line2.c_str();
        yes = showMsgbox2(owner()) == 1;
        msgstr.title = msgstr.line1 = msgstr.line2 = nullptr;
    });
    return yes;
}

void QtPrompts::coreNotUpgradable(const VersionPrompt& p)
{
    onUiThread([&] {
        showMsgbox1(owner(), QString::fromStdString(p.title + "\n" + p.text + "\n" + p.prompt));
    });
}

uint8_t QtPrompts::idMismatch(uint32_t chipId, uint32_t /*libraryId*/)
{
    uint8_t answer = idAnswerEnd;
    onUiThread([&] {
        ReadID dlg(chipId, owner());
        if (!dlg.closesAtOnce()) dlg.exec();
        answer = msgstr.answer;
    });
    return answer;
}

uint8_t QtPrompts::pinFailure(uint8_t pinCode)
{
    uint8_t answer = pinsAnswerCancel;
    onUiThread([&] {
        pins_read dlg(pinCode, owner());
        dlg.exec();
        answer = uint8_t(readpinsBotton);
    });
    return answer;
}

void installQtPrompts()
{
    static QtPrompts prompts;
    setEnginePrompts(&prompts);
}
