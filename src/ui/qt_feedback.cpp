// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt_feedback.h"

#include "common/feedback.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

#ifdef TORVA32_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

namespace {

// Connects the core's sound and message-box hooks to Qt. Both hooks pass their work to
// runOnUiThread, which calls it directly on the UI thread and otherwise posts it there. A sound is
// posted and forgotten, while a message box holds the asking thread until it is closed. Without an
// application object nothing is run.
void runOnUiThread(const std::function<void()>& fn, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // A blocking queued call to the thread it is made from would deadlock, so the UI thread calls
    // fn itself.
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void playWave(const std::string& path)
{
#ifdef TORVA32_HAVE_MULTIMEDIA
    QString file = QString::fromStdString(path);
    if (!QFileInfo::exists(file)) return;
    // The path is captured by value because playWave may return before the lambda runs. The map is
    // touched on the UI thread alone and needs no lock.
    runOnUiThread(
        [file] {
            // One effect per file, kept for the run; never waited on.
            static QHash<QString, QSoundEffect*> effects;
            // A new file's entry starts as null, which is what triggers the creation below.
            QSoundEffect*& fx = effects[file];
            if (!fx) {
                fx = new QSoundEffect(qApp);
                fx->setSource(QUrl::fromLocalFile(file));
            }
            fx->play();
        },
        false);
#else
    (void)path;
#endif
}

void showMessage(const std::string& text, const std::string& caption, int icon)
{
    // Capturing by reference works because the call waits: the arguments outlive the box.
    runOnUiThread(
        [&] {
            QMessageBox::Icon i = icon == 2   ? QMessageBox::Question
                                  : icon == 3 ? QMessageBox::Information
                                              : QMessageBox::Warning;
            QMessageBox box(i, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                            QApplication::activeWindow());
            box.exec();
        },
        true);
}

} // namespace

void installQtFeedback()
{
    setSoundPlayer(playWave);
    setMessageBoxHook(showMessage);
}
