// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options dialog: sound, buffer clearing, pin and ID checks, the ID error
// action and the erase mode. Changes reach wusb at once and the catalogue
// header when the dialog closes.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;

class option : public QDialog {
    Q_OBJECT
  public:
    explicit option(QWidget* parent = nullptr);
    QCheckBox *checkSPK, *checkClearBuff, *checkDevPins, *checkDevId;
    QLabel *labelDevid, *label2;
    QComboBox *comboDevId, *comboBox1;

  protected:
    void done(int r) override;

  private:
    void showIdAction();
    bool reacting_ = false;
    bool idCheckClicked_ = false;
};
