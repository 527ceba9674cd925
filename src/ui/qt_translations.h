// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts (standard buttons, the file chooser, context menus) in the
// interface language: 1 Chinese, anything else English. Returns false when
// Chinese was asked for and Qt's translations are not installed.
bool setQtLanguage(int languageFlag);
