// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ID-mismatch dialog, opened for the worker when the chip answers another ID
// than the catalogue holds: END, SKIP, or Save the chip's ID into the
// catalogue. The answer is in msgstr.answer (1 end, 2 skip, 3 save).
#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

class ReadID : public QDialog {
    Q_OBJECT
  public:
    ReadID(uint32_t chipId, QWidget* parent = nullptr);
    QLabel *textChipId, *textLibId;
    QPushButton *buttonEnd, *buttonSkip, *buttonSave;
    // True when the dialog closed itself (failed read): do not show it.
    bool closesAtOnce() const { return closeAtOnce_; }

  private:
    uint32_t chipId_;
    bool closeAtOnce_ = false;
};
