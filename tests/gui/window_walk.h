// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every window of the program, made on demand, for the tests and pictures
// that go through all of them: contrast, keyboard, accessibility, screenshots.
// Also the two palettes they are tried under.
#include <QPalette>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace walk {

// The Fusion style's own light palette, and a dark one as desktop themes
// give it (the numbers of qt6ct's "darker" scheme).
QPalette lightPalette();
QPalette darkPalette();
// Fusion with the palette for the whole application.
void usePalette(const QPalette& p);

struct WindowMaker {
    QString name;
    // Made over owner (the main window), not yet shown.
    std::function<std::unique_ptr<QWidget>(QWidget* owner)> make;
};

// Every dialog the main window opens, with the settings record as it stands
// (a chip should be current). The main window itself is not among them.
std::vector<WindowMaker> everyDialog();

} // namespace walk
