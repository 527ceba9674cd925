// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window on an SPI NOR chip with a connected programmer, and a way
// through it and every dialog, for the tests of the window's habits.
#include "gui_fixture.h"
#include "window_walk.h"

#include <QWidget>

#include <functional>

namespace guitest {

class Desktop : public WindowTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // fn(window, name) for the main window and then every dialog, each
    // shown and in front while fn runs.
    void forEachWindow(const std::function<void(QWidget*, const QString&)>& fn);
    // The widgets of w that are shown.
    static QList<QWidget*> shownWidgets(QWidget* w);
};

} // namespace guitest
