// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The register editor: one grid per configuration register, each bit with
// its name and value; a row click shows that bit's 0/1 selector. Every choice
// changes the register in wusb at once (ConfigRegisterEditor holds the
// rules); OK and Cancel only close. While an operation runs the dialog shows
// the registers and changes nothing.
#include "config/config_editor.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QToolButton;

// Opens the register editor modally over parent. A caller may hand its own
// title (the offline download dialog passes "device Config "); the editor
// shows it until it has filled itself and then puts up its own.
void openConfigRegisterEditor(QWidget* parent, const QString& callerTitle = QString());

class config2 : public QDialog {
    Q_OBJECT
  public:
    explicit config2(QWidget* parent = nullptr);

    // Grids 1..3, their selectors (comboBox1..24, eight per grid, row order)
    // and expand/collapse pictures.
    std::array<QTableWidget*, configGridMax> dataGridView{};
    std::array<QComboBox*, configGridMax * configGridRows> comboBox{};
    std::array<QToolButton*, configGridMax> pictureBox{};
    QLineEdit* textBox58 = nullptr; // note 1
    QLineEdit* textBox1 = nullptr;  // note 2
    QPushButton* button1 = nullptr; // "Default Velue"
    QPushButton* button2 = nullptr; // OK
    QPushButton* button3 = nullptr; // Cancel

    // Opening: name tables, grids, selectors from the registers, title.
    void config2_Load();
    // A row of a grid chosen by click or keyboard: shows its selector.
    void dataGridView_CellClick(int grid, int row);
    void button1_Click();
    void pictureBox_Click(int grid);
    void hideSelectors();
    bool expanded(int grid) const { return sw_[size_t(grid)]; }
    bool readOnly() const { return readOnly_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    QComboBox* selector(int grid, int row) const { return comboBox[size_t(grid * configGridRows + row)]; }
    void selectorChosen(int grid, int row, int index);
    void showSelectors(); // selectors and value column from the editor
    void showHeadings(int grid);
    void add_sub_disp();
    void followMailbox();

    ConfigRegisterEditor editor_;
    std::array<bool, configGridMax> sw_{true, true, true};
    std::array<int, configGridMax> initialTops_{};
    bool loaded_ = false;
    bool readOnly_ = false;
    QTimer* busyWatch_ = nullptr;
};
