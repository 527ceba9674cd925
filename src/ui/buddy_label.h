// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A form label that names the control beside it: Alt plus its mnemonic moves
// the focus there, and the control takes the label's words as its
// accessible name.
#include <QString>

class QLabel;
class QWidget;

QLabel* buddyLabel(QWidget* parent, const QString& text, QWidget* buddy);
