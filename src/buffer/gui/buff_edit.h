// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffer editor: one page of the data buffer as addresses, hexadecimal
// bytes and characters, with the area tabs, the scroll bar and the goto,
// copy and fill tools. Every change goes into UserBuff at once. While a
// command runs the worker owns the buffer: the editor then shows it read
// only until the mailbox is empty again.
#include "buffer/buff_edit_model.h"

#include <QDialog>

class HexPageView;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QTabBar;
class QTimer;
class QToolButton;

class buff_edit : public QDialog {
    Q_OBJECT
  public:
    explicit buff_edit(QWidget* parent = nullptr);

    buffedit::BuffEditModel& model() { return model_; }
    void DispBuff(); // redraws the page the model shows
    void toolbGotoAddr_Click();
    void toolbCopy_Click();
    void toolbFill_Click();

    // controls (names as the system calls them)
    QLabel *label1, *label6, *label2, *label3, *label4, *label9, *labTotalAddr, *label10;
    QLabel* labelStatus = nullptr; // refusals: goto outside the area, buffer in use
    QLineEdit* TextCurrentAddr = nullptr;
    QComboBox *comboMode, *comboFormat;
    QToolButton *toolbGotoAddr, *toolbSearch, *toolbCopy, *toolbFill, *toolbLogic, *toolbSwap;
    QTabBar *tabControl1, *tabControl2;
    HexPageView *richTextAddr, *richTextData, *richTextAscii;
    QScrollBar* vScrollBar1 = nullptr;
    QTimer* timerRedraw = nullptr; // 50 ms after a scroll bar move
    QTimer* timerBusy = nullptr;   // follows the mailbox

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buff_edit_Load();
    void comboMode_Changed(int index);
    void areaChanged(int tab);
    void scrolled(int value);
    void typedData(const QString& text);
    void typedAscii(const QString& text);
    void showCursor(); // highlight, caret and current address only
    void showStatus(const InfoLine* line);
    void followMailbox();
    void wheel(int notches);

    buffedit::BuffEditModel model_;
    buffedit::PageText page_;
    buffedit::PageText shown_; // what the views hold
    bool busyShown_ = false;
};
