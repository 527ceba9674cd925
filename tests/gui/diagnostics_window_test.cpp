// SPDX-License-Identifier: GPL-3.0-or-later
// The window's diagnostics: the USB trace started, stopped and saved from
// the menu next to the programmer's entries, the log's warnings in the
// information window from another thread, the log saved, and the support
// bundle under Help.
#include "gui_fixture.h"

#include "common/log.h"
#include "engine/usb_send.h"
#include "link/usb_trace.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace guitest;

class DiagnosticsWindow : public WindowTest {
  protected:
    void TearDown() override
    {
        usbTraceStop();
        WindowTest::TearDown();
    }
    QAction* action(const char* name) { return window_->findChild<QAction*>(name); }
    std::string fileText(const QString& path)
    {
        std::ifstream in(path.toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(DiagnosticsWindow, TraceLogAndBundleFromTheMenus)
{
    attach(spiNorChip("chip", 0x1740EF, 8u << 20));
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    w.setDiagnosticsSavePathForTests([this](const QString& name) { return dir_.path() + "/" + name; });

    // The trace's entries sit in the programmer's menu.
    auto* trace = w.findChild<QMenu*>("usbTraceToolStripMenuItem");
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(w.programmerToolStripMenuItem->actions().contains(trace->menuAction()));
    // Each new entry has a letter of its own in its menu.
    for (QMenu* m : {w.programmerToolStripMenuItem, w.helpToolStripMenuItem}) {
        QString letters;
        for (const QAction* a : m->actions()) {
            const QString t = a->text();
            for (qsizetype i = t.indexOf('&'); i >= 0 && i + 1 < t.size(); i = t.indexOf('&', i + 2)) {
                EXPECT_FALSE(letters.contains(t[i + 1].toLower())) << t.toStdString();
                letters += t[i + 1].toLower();
            }
        }
    }
    EXPECT_TRUE(trace->title().contains('&')) << trace->title().toStdString();
    EXPECT_TRUE(action("saveLogToolStripMenuItem")->text().contains('&'));
    EXPECT_TRUE(action("supportBundleToolStripMenuItem")->text().contains('&'));
    QAction* start = action("usbTraceStartToolStripMenuItem");
    QAction* stop = action("usbTraceStopToolStripMenuItem");
    QAction* save = action("usbTraceSaveToolStripMenuItem");
    ASSERT_TRUE(start && stop && save);
    start->trigger();
    EXPECT_TRUE(usbTraceRunning());
    // The worker's connection and status polls go into it.
    QTRY_VERIFY_WITH_TIMEOUT(UsbConnectStatus.load() == 1 && usbTraceCurrent()->transfers() >= 4, 10000);
    stop->trigger();
    EXPECT_FALSE(usbTraceRunning());
    save->trigger();
    const std::string saved = fileText(dir_.path() + "/torva32-trace.pcapng");
    ASSERT_GT(saved.size(), 200u);
    EXPECT_EQ(saved.substr(0, 4), std::string("\x0a\x0d\x0d\x0a", 4)) << "a pcapng section header";
    EXPECT_TRUE(texts().contains("USB trace saved: " + dir_.path() + "/torva32-trace.pcapng"));

    // A warning from any thread joins the lines, in the warning colour.
    std::thread([] { logWarning(LogLayer::link, "a warning from the worker's side"); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(texts().contains("link: a warning from the worker's side"), 5000);
    for (const auto& l : w.richTextBox1->lines())
        if (l.text == "link: a warning from the worker's side") {
            EXPECT_EQ(l.meaning, TextMeaning::Warning);
        }

    action("saveLogToolStripMenuItem")->trigger();
    EXPECT_NE(fileText(dir_.path() + "/torva32.log").find("warning link: a warning from the worker's side"),
              std::string::npos);

    QAction* bundle = action("supportBundleToolStripMenuItem");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(w.helpToolStripMenuItem->actions().contains(bundle));
    bundle->trigger();
    const std::string gz = fileText(dir_.path() + "/torva32-support.tar.gz");
    ASSERT_GT(gz.size(), 100u);
    EXPECT_EQ(uint8_t(gz[0]), 0x1f);
    EXPECT_EQ(uint8_t(gz[1]), 0x8b);
    EXPECT_TRUE(texts().contains("Support bundle saved: " + dir_.path() + "/torva32-support.tar.gz"))
        << texts().join("|").toStdString();
}

} // namespace
