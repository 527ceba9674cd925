// SPDX-License-Identifier: GPL-3.0-or-later
// Every window from the keyboard alone: Tab reaches every control once and
// comes back, Escape closes a dialog, the register editor's grids take the
// arrows and Return, the menus open with Alt and a letter in both languages,
// and the keys that change the chip ask first.
#include "desktop_fixture.h"

#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/usb_send.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

using namespace guitest;

// The stop a widget stands for: the widget its focus goes to; for a radio
// button of an exclusive group, the group (arrows move inside it).
QWidget* resolved(QWidget* w)
{
    while (w && w->focusProxy())
        w = w->focusProxy();
    if (auto* r = qobject_cast<QRadioButton*>(w); r && r->autoExclusive() && r->parentWidget())
        return r->parentWidget();
    return w;
}

QString nameOf(QWidget* w)
{
    if (!w) return "(none)";
    return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

// The controls of window that Tab should reach.
QSet<QWidget*> tabStops(QWidget* window)
{
    QSet<QWidget*> out;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        if (c->window() != window || !c->isVisibleTo(window) || !c->isEnabled()) continue;
        if (!(c->focusPolicy() & Qt::TabFocus)) continue;
        // An item view's viewport and editors belong to the view.
        if (qobject_cast<QAbstractItemView*>(c->parentWidget() ? c->parentWidget()->parentWidget() : nullptr))
            continue;
        out.insert(resolved(c));
    }
    return out;
}

class Keyboard : public Desktop {};

TEST_F(Keyboard, TabReachesEveryControlOnceAndComesBackAndEscapeCloses)
{
    for (uint8_t lang : {0, 1}) {
        wusb.languageFlag = lang;
        window_->LanguageSelectDisp(lang);
        forEachWindow([&](QWidget* w, const QString& name) {
            const QSet<QWidget*> stops = tabStops(w);
            QWidget* first = QApplication::focusWidget();
            if (!first || first->window() != w) {
                QTest::keyClick(w, Qt::Key_Tab);
                first = QApplication::focusWidget();
            }
            ASSERT_TRUE(first) << "nothing takes the focus";
            QList<QWidget*> visited{resolved(first)};
            for (int i = 0; i < 2 * stops.size() + 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* now = resolved(QApplication::focusWidget());
                ASSERT_TRUE(now && now->window() == w)
                    << "Tab left the window after " << nameOf(visited.back()).toStdString();
                // A label with links moves from link to link first.
                if (now == visited.back()) continue;
                if (now == visited.front()) break;
                EXPECT_FALSE(visited.contains(now))
                    << nameOf(now).toStdString() << " twice before coming back";
                visited << now;
            }
            EXPECT_EQ(resolved(QApplication::focusWidget()), visited.front()) << "Tab does not come back";
            for (QWidget* s : stops)
                EXPECT_TRUE(visited.contains(s)) << nameOf(s).toStdString() << " is never reached";
            for (QWidget* v : visited)
                EXPECT_TRUE(stops.contains(v))
                    << nameOf(v).toStdString() << " is reached but hidden or disabled";
            // Escape leaves every dialog (the tool window is not a dialog).
            if (auto* d = qobject_cast<QDialog*>(w)) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                EXPECT_FALSE(d->isVisible()) << name.toStdString() << " stays open after Escape";
            }
        });
    }
    wusb.languageFlag = 0;
}

TEST_F(Keyboard, RegisterEditorGridsTakeArrowsAndReturnOpensTheSelector)
{
    wusb.configRegCount = 3;
    wusb.configReg1 = wusb.configReg2 = wusb.configReg3 = 0;
    config2 dlg(window_.get());
    dlg.show();
    dlg.activateWindow();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->window() == &dlg);
    for (QComboBox* box : dlg.comboBox)
        EXPECT_FALSE(box->isVisible()) << "every selector starts hidden";

    // Each grid is one stop, and the buttons come after them.
    QList<QWidget*> order;
    QWidget* start = QApplication::focusWidget();
    for (int i = 0; i < 40; ++i) {
        order << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == start) break;
    }
    for (QWidget* w :
         {(QWidget*)dlg.dataGridView[0], (QWidget*)dlg.dataGridView[1], (QWidget*)dlg.dataGridView[2],
          (QWidget*)dlg.button1, (QWidget*)dlg.button2, (QWidget*)dlg.button3})
        EXPECT_EQ(order.count(w), 1) << nameOf(w).toStdString();
    EXPECT_LT(order.indexOf(dlg.dataGridView[2]), order.indexOf(dlg.button1));

    // Down twice in grid 2 and Return: the selector of bit S13 drops down.
    QTableWidget* grid = dlg.dataGridView[1];
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 2);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(dlg.isVisible()) << "Return closed the dialog";
    QComboBox* box = dlg.comboBox[10];
    EXPECT_TRUE(box->isVisible());
    // Its list is down, with the keyboard in it.
    QTRY_VERIFY(box->view()->isVisible());
    EXPECT_TRUE(QApplication::focusWidget() == box || QApplication::focusWidget() == box->view());
    // Choosing "1" from the list with the keyboard sets the bit.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(box->currentText(), "1");
    EXPECT_EQ(wusb.configReg2, 0x20);
    EXPECT_EQ(QApplication::focusWidget(), grid) << "the grid has the keyboard again";
    // Another row by keyboard: the selector left behind goes.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_FALSE(box->isVisible());
    dlg.close();
}

TEST_F(Keyboard, MenusOpenWithAltAndALetterInBothLanguages)
{
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    for (int lang : {0, 1}) {
        window_->LanguageSelectDisp(lang);
        QMenu* menus[] = {window_->fileToolStripMenuItem,       window_->editEToolStripMenuItem,
                          window_->programmerToolStripMenuItem, window_->deviceToolStripMenuItem,
                          window_->operateToolStripMenuItem,    window_->helpToolStripMenuItem,
                          window_->LanguageToolStripMenuItem};
        const char letters[] = {'F', 'E', 'P', 'D', 'O', 'H', 'L'};
        for (int i = 0; i < 7; ++i) {
            const QString title = menus[i]->title();
            EXPECT_TRUE(title.contains(QString("&") + letters[i], Qt::CaseInsensitive))
                << title.toStdString();
            // The entries of a menu have letters of their own, none twice.
            QSet<QChar> seen;
            for (QAction* a : menus[i]->actions()) {
                const qsizetype amp = a->text().indexOf('&');
                if (a->isSeparator() || amp < 0 || !a->isVisible()) continue;
                const QChar letter = a->text().at(amp + 1).toUpper();
                EXPECT_FALSE(seen.contains(letter)) << a->text().toStdString();
                seen.insert(letter);
            }
        }
        if (lang == 1) {
            EXPECT_EQ(window_->fileToolStripMenuItem->title(), "文件(&F)");
        }
        QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(window_->fileToolStripMenuItem->isVisible());
        EXPECT_EQ(window_->menuBar()->activeAction(), window_->fileToolStripMenuItem->menuAction());
        // The recent files are in the File menu too.
        EXPECT_TRUE(window_->fileToolStripMenuItem->actions().contains(window_->recentFilesAction));
        EXPECT_EQ(window_->recentFilesAction->menu(), window_->recentMenu);
        window_->fileToolStripMenuItem->close();
        QTRY_VERIFY(!window_->fileToolStripMenuItem->isVisible());
    }
    window_->LanguageSelectDisp(0);
}

TEST_F(Keyboard, KeysThatChangeTheChipAskFirst)
{
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    struct Case {
        Qt::Key key;
        bool asks;
        uint32_t code;
    } cases[] = {{Qt::Key_F6, true, funcErase},
                 {Qt::Key_F8, true, funcProgram},
                 {Qt::Key_F5, true, funcAutoProgram},
                 {Qt::Key_F7, false, funcBlank}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        for (bool yes : {false, true}) {
            if (!c.asks && !yes) continue;
            QString asked;
            uint32_t posted = 0;
            ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
                asked = box->text();
                EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                          box->button(QMessageBox::Cancel));
                box->button(yes ? QMessageBox::Ok : QMessageBox::Cancel)->click();
            });
            const uint32_t before = usb_send_func_bank.load();
            QApplication::setActiveWindow(window_.get());
            QTest::keyClick(window_.get(), c.key);
            posted = usb_send_func.load() ? usb_send_func.load() : usb_send_func_bank.load();
            EXPECT_EQ(answer.answered(), c.asks ? 1 : 0);
            EXPECT_TRUE(answer.strays().isEmpty());
            if (c.asks) {
                EXPECT_FALSE(asked.isEmpty());
            }
            if (yes) {
                EXPECT_EQ(posted, c.code) << "the command runs after OK";
                ASSERT_TRUE(waitFor([&] { return usb_send_idle() && window_->dispflag == 0; }));
            } else {
                EXPECT_EQ(usb_send_func.load(), 0u) << "Cancel posts nothing";
                EXPECT_EQ(usb_send_func_bank.load(), before);
            }
        }
    }
}

} // namespace
