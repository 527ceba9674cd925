// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Nand Flash Options": shows the NAND fields of wusb and lets the user
// switch the on-chip ECC and keep the partition table (add, edit, delete,
// open and save a partition file). Every change reaches wusb at once; OK and
// Cancel only close. Help widens the dialog to show two picture pages.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QToolButton;

class Nand_options : public QDialog {
    Q_OBJECT
  public:
    explicit Nand_options(QWidget* parent = nullptr);

    // Refresh from wusb (run on opening and after every change).
    void nand_init();
    // The file work of buttonOpen / buttonSave once a path is chosen (tests
    // call these directly). An empty path is "no file chosen".
    void openPartitionFile(const QString& path);
    void savePartitionFile(const QString& path);

    QLabel *label1, *label2, *label3, *label18, *label19, *label13, *label14;
    QComboBox *comboBox1, *comboBox2, *comboBox3, *comboBox4, *comboBox5, *comboBox6;
    QLineEdit *textBox1, *textBox2, *textBox3, *textBox4, *textBox5, *textBox6, *textBox7, *textBox8,
        *textBox9, *textBox10, *textBox11;
    QCheckBox *checkBox1, *checkBox2, *checkBox3, *checkBox4;
    QGroupBox *groupBox1, *groupBox2, *groupBox3, *groupBox4, *groupBox5, *groupBox6, *groupBox7, *groupHelp;
    QTableWidget* dataGridView1;
    QToolButton *buttonADD, *buttonEdit, *buttonDelete, *buttonOpen, *buttonSave;
    QPushButton *button1, *button2, *button3;
    QTabWidget* helpPages;

  public:
    // r moved to lie on the dialog's screen, as far as its size lets it.
    QRect keptOnScreen(QRect r) const;

  private:
    void buildTop();
    void buildGroups();
    void buildPartitionGroup();
    void buildHelp();
    void dataGridView1_Click(int row);
    void buttonADD_Click();
    void buttonEdit_Click();
    void buttonDelete_Click();
    void buttonOpen_Click();
    void buttonSave_Click();
    void button3_Click();
    void message(const char* utf8);

    bool initV = false;
    bool helpShown_ = false;
    QRect placeBeforeHelp_;
};
