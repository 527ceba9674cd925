// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device selection dialog: chooses the current chip by type, manufacturer and
// device lists or by a name search, on the scratch choice; OK or a device
// double-click commits it.
#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QTimer;

extern uint32_t devSelButton;  // 0 closed, 1 OK (committed), 2 Cancel
extern uint32_t DevSelupPower; // 1 search box changes start a search
extern uint32_t ISfind;        // 1 search mode

class select_device : public QDialog {
    Q_OBJECT
  public:
    explicit select_device(QWidget* parent = nullptr);

    QLineEdit* textSearch;
    QRadioButton *radioALL, *radioSPI, *radioQuad, *radioI2C, *radioMicro, *radioMcu;
    QListWidget *listManuf, *listDev;
    QLabel* pictureBox1;
    QLineEdit *textTotalManuf, *textTotalDevice, *textCurrentManuf, *textCurrentDevice;
    QLineEdit *textBox1, *textBox2, *textBox3;
    QPushButton *button1, *button2;
    QTimer *timer1, *timer2;
    int logoIndex = -1; // shown logo's table entry

    void typeChanged(int type);
    void listManuf_Click();
    void listDev_Click();
    void textSearch_TextChanged();
    void listDev_MouseDoubleClick(QListWidgetItem* item);
    void button1_Click();
    void button2_Click();

  private:
    void disp_device_data();
    void showOkState();
    void DispManufImages(const QString& name);
    void setTexts();
    int currentType() const;
    QString searchedText_; // text of the last search
    QGroupBox *gSearch, *gType, *gManuf, *gDev;
    QLabel *lTotalManuf, *lTotalDevice, *lCurManuf, *lCurDevice, *lPins, *lVolt, *lId;
};
