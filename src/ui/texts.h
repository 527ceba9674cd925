// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window text in both interface languages. The pair is kept together at the
// place that shows it; the language flag chooses one when it is shown.
#include <QString>

struct UiText {
    const char* en; // UTF-8
    const char* cn; // UTF-8
    QString text(int languageFlag) const { return QString::fromUtf8(languageFlag == 1 ? cn : en); }
};

// The language currently chosen (wusb.languageFlag).
int uiLanguage();
struct Bilingual;

// The text of the current language.
QString L(const UiText& t);
QString textOf(const Bilingual& text);
// GBK narrow bytes (records, message lines) for the window.
QString fromNarrow(const char* narrow);
QString fromNarrow(const char* field, size_t fieldSize);
