// SPDX-License-Identifier: GPL-3.0-or-later
// The window and every dialog through Qt's accessibility interface, as a
// screen reader meets them: every control has a name and a role, texts that
// change are told as they change, and views that take no input say so.
#include "desktop_fixture.h"

#include "common/wusb.h"
#include "engine/gui/download.h"
#include "engine/usb_send.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>

namespace {

using namespace guitest;

// Roles of things a user operates or reads as a control.
bool isControl(QAccessible::Role r)
{
    switch (r) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ProgressBar:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

QString nameOf(QObject* o)
{
    return o->objectName().isEmpty() ? QString(o->metaObject()->className()) : o->objectName();
}

class Accessibility : public Desktop {};

void walk(QAccessibleInterface* iface, QWidget* window, int depth = 0)
{
    if (!iface || depth > 40) return;
    QObject* o = iface->object();
    auto* w = qobject_cast<QWidget*>(o);
    const bool shown = !w || (w->isVisibleTo(window) && w->window() == window);
    if (shown && w && isControl(iface->role()) && !iface->state().invisible) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        EXPECT_FALSE(name.isEmpty()) << nameOf(o).toStdString() << " (role " << iface->role()
                                     << ") has no name";
        EXPECT_NE(name, "...") << nameOf(o).toStdString() << " is only named by its dots";
    }
    if (shown && w) {
        // A view that takes no input says it is read-only, not editable.
        // (Qt marks every line edit editable besides; text views it does not.)
        bool readOnly = false, textView = false;
        if (auto* e = qobject_cast<QLineEdit*>(w)) readOnly = e->isReadOnly();
        if (auto* e = qobject_cast<QTextEdit*>(w)) readOnly = textView = e->isReadOnly();
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            textView = true;
            readOnly = e->isReadOnly();
            EXPECT_TRUE(readOnly || e->focusPolicy() != Qt::NoFocus)
                << nameOf(o).toStdString() << " takes no input but is not read-only";
        }
        if (readOnly) {
            EXPECT_TRUE(iface->state().readOnly) << nameOf(o).toStdString();
        }
        if (readOnly && textView) {
            EXPECT_FALSE(iface->state().editable) << nameOf(o).toStdString() << " says it is editable";
        }
        // A label is read by its text: a fixed name would hide what it shows now.
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && l->pixmap().isNull()) {
            const QString text =
                QTextDocumentFragment::fromHtml(l->text()).toPlainText().remove('&').simplified();
            const QString name = iface->text(QAccessible::Name).remove('&').simplified();
            EXPECT_TRUE(name.contains(text) || (text.contains(name) && !name.isEmpty()))
                << nameOf(o).toStdString() << " shows \"" << text.toStdString() << "\" but is named \""
                << name.toStdString() << "\"";
        }
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), window, depth + 1);
}

TEST_F(Accessibility, EveryControlHasANameAndReadOnlyViewsSaySo)
{
    for (uint8_t lang : {0, 1}) {
        wusb.languageFlag = lang;
        window_->LanguageSelectDisp(lang);
        forEachWindow([](QWidget* w, const QString&) { walk(QAccessible::queryAccessibleInterface(w), w); });
    }
    wusb.languageFlag = 0;
}

// What a screen reader reads of a text that changes is what it shows now.
TEST_F(Accessibility, LiveTextsReportTheirCurrentText)
{
    auto accessible = [](QObject* w) { return QAccessible::queryAccessibleInterface(w); };
    // The connection line, the progress and the information window of the
    // main window while a command runs and after it.
    QLabel* status = window_->toolStripStatusLabel6;
    ASSERT_TRUE(waitFor([&] { return status->isVisible(); }));
    EXPECT_EQ(accessible(status)->text(QAccessible::Name), status->text());
    bool progressFollowed = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QAccessibleValueInterface* v = accessible(window_->toolStripProgressBar1)->valueInterface();
        progressFollowed =
            progressFollowed && v && v->currentValue().toInt() == window_->toolStripProgressBar1->value();
    });
    watch.start(5);
    ASSERT_TRUE(runCommand(funcReadChip));
    watch.stop();
    EXPECT_TRUE(progressFollowed);
    QAccessibleTextInterface* info = accessible(window_->richTextBox1)->textInterface();
    ASSERT_TRUE(info);
    const QString all = info->text(0, info->characterCount());
    EXPECT_TRUE(all.contains(texts().back())) << "the last line, as shown: " << texts().back().toStdString();

    // The offline download's status line is read by what it says now.
    download dlg(window_.get());
    dlg.show();
    for (const char* line : {"Serial Num = Enable ", "usb busy", "download start..."}) {
        dlg.label3->setText(line);
        EXPECT_EQ(accessible(dlg.label3)->text(QAccessible::Name), line);
    }
    dlg.close();
}

} // namespace
