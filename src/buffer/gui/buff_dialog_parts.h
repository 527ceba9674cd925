// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pieces the buffer editor and its dialogs share: the OK / Cancel row and
// the red line that says why something was refused.
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// "OK" (the default button) and "Cancel" in both languages, right-aligned.
QHBoxLayout* okCancelRow(QWidget* parent, QPushButton*& ok, const char* okName, QPushButton*& cancel,
                         const char* cancelName);
QLabel* refusalLabel(QWidget* parent, const char* name);
