// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/texts.h"

#include "common/bilingual.h"
#include "common/gbk.h"
#include "common/wusb.h"

#include <cstring>
#include <string>

// Turns bilingual pairs and narrow bytes into QStrings. The language flag is read on each call, so
// a string already fetched keeps its language when the flag changes.
int uiLanguage()
{
    // Flags other than 1 count as English.
    return wusb.languageFlag == 1 ? 1 : 0;
}

QString L(const UiText& t)
{
    return t.text(uiLanguage());
}

QString textOf(const Bilingual& text)
{
    return QString::fromStdString(text.text(uiLanguage()));
}

QString fromNarrow(const char* narrow)
{
    // Null gives an empty text.
    return QString::fromStdString(charTosys(narrow ? narrow : ""));
}

QString fromNarrow(const char* field, size_t fieldSize)
{
    // Record fields are not always terminated.
    size_t n = strnlen(field, fieldSize);
    return QString::fromStdString(charTosys(std::string(field, n)));
}
