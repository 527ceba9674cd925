// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_fixture.h"

#include "engine/usb_send.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>

namespace guitest {

// Opens the window on a W25Q64JV with the same chip in the emulated programmer. The window's tick
// is called by hand after the connection flag turns 1, so tests start without waiting for the
// timer.
void Desktop::SetUp()
{
    WindowTest::SetUp();
    chooseChip("Winbond", "W25Q64JV");
    attach(catalogueChip("W25Q64JV"));
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 1; }));
    w.timer1_Tick();
}

void Desktop::TearDown()
{
    // The contrast test ends on the dark palette, so the light one is put back first.
    walk::usePalette(walk::lightPalette());
    WindowTest::TearDown();
}

void Desktop::forEachWindow(const std::function<void(QWidget*, const QString&)>& fn)
{
    auto showAndRun = [&](QWidget* w, const QString& name) {
        w->show();
        w->activateWindow();
        QApplication::setActiveWindow(w);
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        SCOPED_TRACE(name.toStdString());
        fn(w, name);
    };
    // The main window once per tab, so the controls of every tab are shown.
    for (int tab = 0; tab < window_->tabControl1->count(); ++tab) {
        window_->tabControl1->setCurrentIndex(tab);
        showAndRun(window_.get(), tab == 0 ? QString("main") : QString("main, tab %1").arg(tab + 1));
    }
    window_->tabControl1->setCurrentIndex(0);
    for (const walk::WindowMaker& m : walk::everyDialog()) {
        std::unique_ptr<QWidget> d = m.make(window_.get());
        // A maker may return no dialog; that entry is passed over.
        if (!d) continue;
        showAndRun(d.get(), m.name);
        d->close();
        QCoreApplication::processEvents();
    }
}

QList<QWidget*> Desktop::shownWidgets(QWidget* w)
{
    QList<QWidget*> out{w};
    // Widgets on hidden tabs drop out here, which is why forEachWindow visits each tab. The
    // window() test leaves out children that are windows of their own.
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c->isVisibleTo(w) && c->window() == w) out << c;
    return out;
}

} // namespace guitest
