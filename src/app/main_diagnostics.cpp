// SPDX-License-Identifier: GPL-3.0-or-later
// The window's diagnostics: the USB trace (start, stop, save) next to the
// programmer's entries, saving the log, the support bundle under Help, and
// the log's warnings and errors shown in the information window.
#include "app/main.h"

#include "common/log.h"
#include "engine/diagnostics.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "link/usb_trace.h"
#include "torva32_version.h"

#include <QFileDialog>
#include <QMenu>
#include <QMetaObject>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>

namespace app {

namespace {

// The window the log's warnings go to; cleared before it goes.
std::atomic<main*> g_logWindow{nullptr};

// Gives the trace's size limit in bytes, read from the environment at each start. The whole value
// must be a decimal count of MiB from 1 to 4096: "64" gives 64 << 20 = 67108864 bytes, while
// "64M", "0" and "5000" fall back to the default.
size_t traceBound()
{
    if (const char* mib = std::getenv("TORVA32_TRACE_MIB")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(mib, &end, 10);
        if (end != mib && *end == 0 && n > 0 && n <= 4096) return size_t(n) << 20;
    }
    return defaultTraceBoundBytes;
}

// The letters the entries of m already use as mnemonics.
std::string takenMnemonics(const QMenu* m)
{
    std::string taken;
    for (const QAction* a : m->actions()) {
        const QString t = a->text();
        // A doubled ampersand is a literal one, and stepping by two skips both halves. In "Save &&
        // &Load" the pair at 5 is passed over and the search resumes at 7, so only "l" is taken.
        for (qsizetype i = t.indexOf('&'); i >= 0 && i + 1 < t.size(); i = t.indexOf('&', i + 2))
            if (t[i + 1] != '&') taken += char(t[i + 1].toLower().toLatin1());
    }
    return taken;
}

} // namespace

// Adds the trace submenu, the log entry and the support bundle entry, then routes log warnings to
// this window. The Programmer and Help menus must already exist, and entries added to them after
// this call are not considered when the letters here are picked.
void main::buildDiagnostics()
{
    std::map<const QMenu*, std::string> taken;
    auto letter = [&](const QMenu* m, const char* english) {
        // A menu is scanned once, when its first letter is asked for; later picks for it work on
        // the same stored string.
        if (!taken.count(m)) taken[m] = takenMnemonics(m);
        return pickMnemonic(english, taken[m]);
    };
    // The action starts without text and gets it through the caption's setter, so it follows the
    // language. The setter holds the pointer by value because it outlives this call.
    auto item = [&](QMenu* m, const char* name, UiText text, auto handler) {
        const char mnemonic = letter(m, text.en);
        QAction* a = m->addAction(QString());
        a->setObjectName(name);
        caption([a](const QString& s) { a->setText(s); }, text, mnemonic);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    // This letter comes from the Programmer menu's set, while the entries inside the submenu draw
    // on a set of their own, so the same letter may occur on both levels.
    const char traceLetter = letter(programmerToolStripMenuItem, "USB Trace");
    QMenu* trace = programmerToolStripMenuItem->addMenu(QString());
    trace->setObjectName("usbTraceToolStripMenuItem");
    caption([trace](const QString& s) { trace->setTitle(s); }, {"USB Trace", "USB跟踪"}, traceLetter);
    QAction* start = item(trace, "usbTraceStartToolStripMenuItem", {"Start", "开始"}, [this] {
        usbTraceStart(traceBound());
        richTextBox1->rich_msg_ok(uiLanguage() == 1 ? QString("USB跟踪已开始")
                                                    : QString("USB trace started"));
    });
    QAction* stop = item(trace, "usbTraceStopToolStripMenuItem", {"Stop", "停止"}, [this] {
        usbTraceStop();
        richTextBox1->rich_msg_ok(uiLanguage() == 1 ? QString("USB跟踪已停止")
                                                    : QString("USB trace stopped"));
    });
    QAction* save = item(trace, "usbTraceSaveToolStripMenuItem", {"Save...", "保存..."}, [this] {
        const QString path = diagnosticsSavePath("torva32-trace.pcapng", "pcapng (*.pcapng)");
        // An empty path means the dialog was cancelled, so nothing is written or reported.
        if (path.isEmpty()) return;
        std::string error;
        if (usbTraceSave(path.toStdString(), &error))
            richTextBox1->rich_msg_ok(
                (uiLanguage() == 1 ? QString("USB跟踪已保存: ") : QString("USB trace saved: ")) + path);
        else
            richTextBox1->rich_msg_ng(QString::fromStdString(error));
    });
    // What can be done now: start while none runs, stop while one does, save once one was recorded.
    connect(trace, &QMenu::aboutToShow, this, [start, stop, save] {
        start->setEnabled(!usbTraceRunning());
        stop->setEnabled(usbTraceRunning());
        save->setEnabled(usbTraceCurrent() != nullptr);
    });

    item(programmerToolStripMenuItem, "saveLogToolStripMenuItem", {"Save Log...", "保存日志..."}, [this] {
        const QString path = diagnosticsSavePath("torva32.log", "log (*.log *.txt)");
        if (path.isEmpty()) return;
        const std::string text = recentLogText();
        std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        // Closing before the test flushes the buffered text, so a write that fails only at that
        // point is still reported. A file that could not be opened ends in the same error branch.
        out.close();
        if (out)
            richTextBox1->rich_msg_ok((uiLanguage() == 1 ? QString("日志已保存: ") : QString("Log saved: ")) +
                                      path);
        else
            richTextBox1->rich_msg_ng(
                (uiLanguage() == 1 ? QString("无法保存日志: ") : QString("Cannot save the log: ")) + path);
    });

    item(helpToolStripMenuItem, "supportBundleToolStripMenuItem", {"Support Bundle...", "支持信息包..."},
         [this] {
             const QString path = diagnosticsSavePath("torva32-support.tar.gz", "tar.gz (*.tar.gz)");
             if (!path.isEmpty()) saveSupportBundle(path);
         });

    // The log's warnings and errors join the information window's lines,
    // from whichever thread logs them.
    g_logWindow.store(this);
    // Runs on the logging thread, so it touches no widget: it builds the text there and queues the
    // display to the window's thread. Levels with a higher value than warning are dropped.
    setLogListener([](const LogRecord& r) {
        if (r.level > LogLevel::warning) return;
        main* w = g_logWindow.load();
        if (!w) return;
        const QString text = QString::fromStdString(std::string(logLayerName(r.layer)) + ": " + r.text);
        const bool error = r.level == LogLevel::error;
        // The text is captured as a copy, because the record is only a reference during the
        // listener's call. With the window as context, Qt discards the queued call if the window
        // is destroyed first.
        QMetaObject::invokeMethod(
            w,
            [w, text, error] {
                // The window may have ended its diagnostics between the posting and this call, so
                // the pointer is compared again before the information window is used.
                if (g_logWindow.load() != w) return;
                if (error)
                    w->richTextBox1->rich_msg_ng(text);
                else
                    w->richTextBox1->rich_msg_ye(text);
            },
            Qt::QueuedConnection);
    });
}

void main::endDiagnostics()
{
    // Clearing the pointer first makes lines already queued for this window drop out. A repeated
    // call finds null and leaves the listener as it is.
    if (g_logWindow.exchange(nullptr) == this) setLogListener(nullptr);
}

// Asks for the target of all three save entries; the test hook replaces the dialog and receives
// just the suggested name.
QString main::diagnosticsSavePath(const QString& name, const QString& filter)
{
    if (diagnosticsSavePathForTests_) return diagnosticsSavePathForTests_(name);
    return QFileDialog::getSaveFileName(this, uiLanguage() == 1 ? QString("保存") : QString("Save"), name,
                                        filter);
}

bool main::saveSupportBundle(const QString& path)
{
    SupportBundleInput in;
    in.program = std::string("torva32 ") + torva32Version;
    in.qtVersion = qVersion();
    // The programmer's versions only when the link is free at once: the
    // window never waits for the worker.
    if (UsbConnectStatus.load() == 1 && usb_send_idle()) {
        usbLinkTry link;
        VersionsReply v;
        // The idle check above is only a snapshot, so the link must still be acquired. If that or
        // the read fails, the versions are left unset and the bundle is written without them.
        if (link.acquire() && readProgrammerVersions(v)) in.programmer = v;
    }
    in.log = recentLogText();
    // This is null when no trace was recorded, and the bundle is still attempted.
    in.trace = usbTraceCurrent();
    std::string error;
    if (!writeSupportBundle(path.toStdString(), in, error)) {
        richTextBox1->rich_msg_ng(QString::fromStdString(error));
        return false;
    }
    richTextBox1->rich_msg_ok(
        (uiLanguage() == 1 ? QString("支持信息包已保存: ") : QString("Support bundle saved: ")) + path);
    return true;
}

} // namespace app
