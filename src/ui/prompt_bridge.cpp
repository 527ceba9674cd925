// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/prompt_bridge.h"

#include "catalogue/gui/ReadID.h"
#include "catalogue/gui/pins_read.h"
#include "common/gbk.h"
#include "ui/msgbox.h"

#include "engine/progress.h"

#include <QApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Runs fn on the UI thread and waits for it; directly when already there.
// The worker waits for the UI thread, and the UI thread may be waiting for
// the worker to stop (closing the window joins it): a question the UI thread
// has not begun to show by the time the stop is asked for is dropped, and the
// caller keeps its default answer.
void onUiThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    struct Call {
        std::mutex mu;
        std::condition_variable cv;
        bool started = false, done = false, dropped = false;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        app,
        [call, &fn] {
            {
                std::lock_guard lock(call->mu);
                if (call->dropped) return;
                call->started = true;
            }
            fn();
            std::lock_guard lock(call->mu);
            call->done = true;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mu);
    while (!call->done) {
        if (!call->started && engine_stop_requested()) {
            call->dropped = true;
            return;
        }
        call->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
}

QWidget* owner()
{
    return QApplication::activeWindow();
}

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
    onUiThread(
        [&] { showMsgbox1(owner(), QString::fromStdString(p.title + "\n" + p.text + "\n" + p.prompt)); });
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
