// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model selection window. It picks the middle model at once and opens
// the main window with that model's caption in the title.
#include <QDialog>

class QRadioButton;

class Form1 : public QDialog {
    Q_OBJECT
  public:
    explicit Form1(QWidget* parent = nullptr);
    QRadioButton *radioButton1, *radioButton2, *radioButton3;
    // A data file named on the command line, loaded once the window is up.
    QString startFile;
    // Opens the main window modally; returns when it is closed.
    void form_init();
    QString selectedCaption() const;
};
