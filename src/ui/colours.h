// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colours by meaning. Each meaning has the hue it has always had (green for
// success, red for failure, yellow-green for warnings, blue for chip
// information); its lightness is adapted to the background it is drawn on so
// that the text keeps at least 4.5:1 contrast under light and dark palettes.
#include <QColor>
#include <QPalette>

class QPushButton;
class QWidget;

enum class TextMeaning { Success, Failure, Warning, Information };

// The lowest contrast a coloured text may have against its background.
inline constexpr double minimumTextContrast = 4.5;

// WCAG relative luminance and contrast ratio (1 … 21).
double relativeLuminance(const QColor& c);
double contrastRatio(const QColor& a, const QColor& b);

// colour with its hue and saturation kept and its lightness moved just far
// enough (towards black or white, whichever side can reach it) to give at
// least minimumTextContrast (or minimum, when given) against background.
QColor readableOn(const QColor& colour, const QColor& background, double minimum = 0);
// The meaning's colour for a text on background.
QColor meaningColour(TextMeaning m, const QColor& background);
// The meaning's colour for a text on the base (text entry) colour of palette.
QColor meaningOnBase(TextMeaning m, const QPalette& palette = {});

// Colours the text of w (its foreground role) by meaning against its
// background role, and again whenever its palette or style changes.
void colourText(QWidget* w, TextMeaning m);
// The same, taken off again: the text follows the palette.
void plainText(QWidget* w);
// A button whose face carries the meaning: white caption on the meaning's
// colour, darkened where needed so the caption stays readable.
void colourButton(QPushButton* b, TextMeaning m);
