// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_walk.h"

#include "app/Form1.h"
#include "app/main.h"
#include "buffer/gui/buff_copy.h"
#include "buffer/gui/buff_edit.h"
#include "buffer/gui/buff_fill.h"
#include "buffer/gui/buff_goto.h"
#include "buffer/gui/serial_num.h"
#include "catalogue/gui/ReadID.h"
#include "catalogue/gui/devect_device.h"
#include "catalogue/gui/info.h"
#include "catalogue/gui/option.h"
#include "catalogue/gui/pins_read.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/gui/spi_speed.h"
#include "combination/gui/combination.h"
#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/gui/download.h"
#include "engine/gui/updata.h"
#include "engine/gui/usbInstall.h"
#include "engine/web_update.h"
#include "nand/gui/Nand_Add.h"
#include "nand/gui/Nand_Edit.h"
#include "nand/gui/Nand_options.h"
#include "ui/msgbox.h"
#include "uid/gui/UIDencryption.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

namespace walk {

QPalette lightPalette()
{
    // The factory hands ownership to the caller. The palette is a value of its own, so the style
    // can be deleted before it is returned.
    QStyle* fusion = QStyleFactory::create("Fusion");
    QPalette p = fusion->standardPalette();
    delete fusion;
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    // The window grey of 53 lies between the shades set below, from Light at 80 down to Shadow at
    // 20, so raised and sunken edges still show on it.
    const QColor window(53, 53, 53), base(42, 42, 42), text(Qt::white), disabled(127, 127, 127);
    // setColor without a group sets the active, inactive and disabled colours together. The loop
    // for disabled text therefore has to stay after these calls, or they would overwrite it.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(35, 35, 35));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    // lighter(140) asks for 40 % more brightness to lift links off the dark base. As 218 × 1.4
    // passes 255, Qt stops at full brightness and lowers the saturation instead.
    p.setColor(QPalette::Link, QColor(42, 130, 218).lighter(140));
    p.setColor(QPalette::LinkVisited, QColor(170, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    return p;
}

void usePalette(const QPalette& p)
{
    // setStyle takes ownership of the style, so nothing is deleted here, unlike in lightPalette().
    // The style goes first because changing it may set the application's palette back.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(p);
}

namespace {
// Builds a T but returns it as a plain QWidget pointer, so the lambdas below share one return type
// whatever window they make.
template <typename T, typename... A> std::unique_ptr<QWidget> make(A&&... a)
{
    return std::make_unique<T>(std::forward<A>(a)...);
}

// Sample text for msgbox2, kept apart from the global msgstr so that it can be copied in afresh
// each time.
msgData_def question{"Question", "Line one in red", "line two in blue", 0};
} // namespace

std::vector<WindowMaker> everyDialog()
{
    // Pairs of a name and a maker. Nothing is built until a maker is called, so values such as
    // wusb.chipSize are read at that moment. The caller owns the window through the unique_ptr;
    // where o becomes its Qt parent, the window has to be destroyed before o, or it would be
    // deleted twice.
    return {
        {"Form1", [](QWidget*) { return make<Form1>(); }},
        {"msgbox1",
         [](QWidget* o) {
             // Built by hand and not with make(), because the title has to be set before the
             // pointer is handed on as a QWidget.
             auto d = std::make_unique<msgbox1>(o);
             d->setWindowTitle("A message");
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"msgbox2",
         [](QWidget* o) {
             // msgbox2 gets no text through its constructor, so the global has to be filled before
             // the box is made.
             msgstr = question;
             return make<msgbox2>(o);
         }},
        {"about",
         [](QWidget* o) {
             // The main window builds its own about box. For any other owner, or none, the cast
             // gives null and so does the maker, which the caller has to expect.
             auto* w = qobject_cast<app::main*>(o);
             return std::unique_ptr<QWidget>(w ? w->makeAboutBox().release() : nullptr);
         }},
        {"select_device", [](QWidget* o) { return make<select_device>(o); }},
        {"info", [](QWidget* o) { return make<info>(o); }},
        {"pins_read", [](QWidget* o) { return make<pins_read>(uint8_t(0xDB), o); }},
        {"devect_device", [](QWidget* o) { return make<devect_device>(o); }},
        {"ReadID", [](QWidget* o) { return make<ReadID>(0xEF4018u, o); }},
        {"option", [](QWidget* o) { return make<option>(o); }},
        {"spi_speed", [](QWidget* o) { return make<spi_speed>(o); }},
        {"download", [](QWidget* o) { return make<download>(o); }},
        {"updata",
         [](QWidget* o) {
             // The dialog takes its settings as an argument; only the site and the program's
             // version are filled in here. 447 is the number form of 4.47.
             WebUpdateConfig web;
             web.site = "https://www.vendrel.example";
             web.programVersion = 447;
             return make<updata>(web, o);
         }},
        {"usbInstall", [](QWidget* o) { return make<usbInstall>(o); }},
        {"buff_edit", [](QWidget* o) { return make<buff_edit>(o); }},
        {"buff_goto", [](QWidget* o) { return make<buff_goto>(o); }},
        {"buff_fill", [](QWidget* o) { return make<buff_fill>(o); }},
        {"buff_copy", [](QWidget* o) { return make<buff_copy>(uint32_t(wusb.chipSize), o); }},
        {"serial_num", [](QWidget* o) { return make<serial_num>(o); }},
        {"config2", [](QWidget* o) { return make<config2>(o); }},
        {"Nand_options", [](QWidget* o) { return make<Nand_options>(o); }},
        {"Nand_Add", [](QWidget* o) { return make<Nand_Add>(o); }},
        {"Nand_Edit", [](QWidget* o) { return make<Nand_Edit>(o); }},
        {"UIDencryption", [](QWidget* o) { return make<UIDencryption>(o); }},
        {"combination", [](QWidget*) { return make<combination>(); }},
    };
}

} // namespace walk
