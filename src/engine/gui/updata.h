// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Web update check dialog: looks for a newer release on the maker's site,
// checks the signed manifest of its installer, and after the user agreed
// fetches the installer, checks it against the manifest and hands it to the
// desktop to install.
#include "engine/net/web_update_run.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

class updata : public QDialog {
    Q_OBJECT
  public:
    explicit updata(const WebUpdateConfig& config, QWidget* parent = nullptr);

    void button1OK_Click();

    QLabel *labelNet, *textNet, *labelVersions, *textVersions, *linkLabel1;
    QPushButton *button1OK, *button2Cancel;
    QListWidget* listBox1;
    // What the dialog does with the outside world; tests replace them.
    std::function<bool()> confirmUpdate;           // the "you need updata ?" question
    std::function<bool(const QUrl&)> openExternal; // the installer, the company page

  private:
    void addLine(const QString& text);
    void finished(WebUpdateRun::Outcome o);

    WebUpdateConfig cfg_;
    WebUpdateRun* run_;
};
