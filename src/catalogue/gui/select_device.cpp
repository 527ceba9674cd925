// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/select_device.h"

#include "catalogue/device_file.h"
#include "catalogue/display_text.h"
#include "catalogue/gui/pin_widget.h"
#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>

// Runs the chip selection dialog, where type buttons, a manufacturer list, a device list and a
// name search narrow the choice to one device. The work is done on a scratch choice (sfhead,
// smanuf, sdevi) copied from the current one at opening, and only OK or a double-click on a device
// commits it. ISfind decides whether a manufacturer click lists devices by type or by search text.
// DevSelupPower is the gate of the search box: it is shut while code changes the text and for a
// second after each search, and timer1 opens it again.
uint32_t devSelButton = 0;
uint32_t DevSelupPower = 0;
uint32_t ISfind = 0;

namespace {
QString nq(const std::string& narrow)
{
    return fromNarrow(narrow.c_str());
}
QLineEdit* readOnly(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}
} // namespace

select_device::select_device(QWidget* parent) : QDialog(parent)
{
    setObjectName("select_device");
    auto* top = new QHBoxLayout(this);
    gSearch = new QGroupBox(this);
    // One line of text: the group keeps its height when the dialog grows.
    gSearch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* sl = new QHBoxLayout(gSearch);
    textSearch = new QLineEdit(gSearch);
    textSearch->setObjectName("textSearch");
    sl->addWidget(textSearch);
    gType = new QGroupBox(this);
    gType->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* tl = new QVBoxLayout(gType);
    const char* names[] = {"radioALL", "radioSPI", "radioQuad", "radioI2C", "radioMicro", "radioMcu"};
    const char* captions[] = {"ALL", "SPI NOR FLASH", "SPI NAND FLASH", "I2C EEPROM", "MicroWire", "MCU/MPU"};
    QRadioButton** radios[] = {&radioALL, &radioSPI, &radioQuad, &radioI2C, &radioMicro, &radioMcu};
    for (int i = 0; i < 6; ++i) {
        *radios[i] = new QRadioButton(captions[i], gType);
        (*radios[i])->setObjectName(names[i]);
        tl->addWidget(*radios[i]);
        connect(*radios[i], &QRadioButton::clicked, this, [this, i] { typeChanged(i); });
    }
    gManuf = new QGroupBox(this);
    auto* ml = new QVBoxLayout(gManuf);
    listManuf = new QListWidget(gManuf);
    listManuf->setObjectName("listManuf");
    listManuf->setSortingEnabled(true);
    ml->addWidget(listManuf);
    gDev = new QGroupBox(this);
    auto* dl = new QVBoxLayout(gDev);
    listDev = new QListWidget(gDev);
    listDev->setObjectName("listDev");
    dl->addWidget(listDev);
    pictureBox1 = new QLabel(this);
    pictureBox1->setObjectName("pictureBox1");
    pictureBox1->setFixedSize(128, 64);

    auto* data = new QGridLayout;
    auto row = [&](int r, QLabel*& l, QLineEdit*& e, const char* name) {
        l = new QLabel(this);
        e = readOnly(this, name);
        l->setBuddy(e); // the field is read by its label
        data->addWidget(l, r, 0);
        data->addWidget(e, r, 1);
    };
    row(0, lTotalManuf, textTotalManuf, "textTotalManuf");
    row(1, lTotalDevice, textTotalDevice, "textTotalDevice");
    row(2, lCurManuf, textCurrentManuf, "textCurrentManuf");
    row(3, lCurDevice, textCurrentDevice, "textCurrentDevice");
    row(4, lPins, textBox1, "textBox1");
    row(5, lVolt, textBox2, "textBox2");
    row(6, lId, textBox3, "textBox3");
    button1 = new QPushButton(this);
    button1->setObjectName("button1");
    button2 = new QPushButton(this);
    button2->setObjectName("button2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button1);
    buttons->addWidget(button2);

    auto* right = new QVBoxLayout;
    right->addWidget(pictureBox1, 0, Qt::AlignHCenter);
    right->addLayout(data);
    right->addStretch();
    right->addLayout(buttons);
    auto* left = new QVBoxLayout;
    left->addWidget(gSearch);
    left->addWidget(gType);
    left->addStretch();
    top->addLayout(left, 0);
    top->addWidget(gManuf, 1);
    top->addWidget(gDev, 1);
    top->addLayout(right, 0);
    resize(900, 460);

    timer1 = new QTimer(this);
    timer1->setSingleShot(true);
    timer1->setInterval(1000);
    connect(timer1, &QTimer::timeout, this, [this] {
        DevSelupPower = 1;
        // Text typed while the box was not armed is searched now, so the lists
        // never stay on the result of an earlier text.
        if (ISfind == 1 && textSearch->text() != searchedText_) textSearch_TextChanged();
    });
    timer2 = new QTimer(this);
    timer2->setSingleShot(true);
    timer2->setInterval(100);
    connect(timer2, &QTimer::timeout, this, &select_device::listManuf_Click);

    connect(textSearch, &QLineEdit::textChanged, this, &select_device::textSearch_TextChanged);
    connect(listManuf, &QListWidget::itemClicked, this, &select_device::listManuf_Click);
    connect(listDev, &QListWidget::itemClicked, this, &select_device::listDev_Click);
    connect(listDev, &QListWidget::itemDoubleClicked, this, &select_device::listDev_MouseDoubleClick);
    connect(button1, &QPushButton::clicked, this, &select_device::button1_Click);
    connect(button2, &QPushButton::clicked, this, &select_device::button2_Click);

    // Opening
    devSelButton = 0;
    DevSelupPower = 0;
    ISfind = 0;
    sfhead = fhead;
    smanuf = manuf;
    sdevi = devi;
    listManuf->clear();
    listDev->clear();
    QString devName = fromNarrow(sdevi.deviceName, sizeof sdevi.deviceName);
    textSearch->setText(devName);
    listManuf->addItem(fromNarrow(smanuf.manufName, sizeof smanuf.manufName));
    listManuf->setCurrentRow(0);
    listDev->addItem(devName);
    listDev->setCurrentRow(0);
    disp_device_data();
    DispManufImages(listManuf->item(0)->text());
    int t = sdevi.chipType;
    QRadioButton* r = t == chipTypeNone        ? radioALL
                      : t == chipTypeSpiNor    ? radioSPI
                      : t == chipTypeSpiNand   ? radioQuad
                      : t == chipTypeI2cEeprom ? radioI2C
                      : t == chipTypeMicroWire ? radioMicro
                                               : radioMcu;
    r->setChecked(true);
    setTexts();
    DevSelupPower = 1;
}

void select_device::setTexts()
{
    struct P {
        std::function<void(const QString&)> set;
        UiText t;
    };
    const P texts[] = {
        {[this](const QString& s) { setWindowTitle(s); }, {"select_device", "器件选择"}},
        {[this](const QString& s) { gSearch->setTitle(s); }, {"Search", "查找"}},
        {[this](const QString& s) { gType->setTitle(s); }, {"Type", "类型"}},
        {[this](const QString& s) {
             gManuf->setTitle(s);
             listManuf->setAccessibleName(s);
         },
         {"Manufacturer", "厂商"}},
        {[this](const QString& s) {
             gDev->setTitle(s);
             listDev->setAccessibleName(s);
         },
         {"Device", "器件"}},
        {[this](const QString& s) { lTotalManuf->setText(s); }, {"manuf total", "厂商总数"}},
        {[this](const QString& s) { lTotalDevice->setText(s); }, {"device total", "器件总数"}},
        {[this](const QString& s) { lCurManuf->setText(s); }, {"current manuf index", "当前厂商引索"}},
        {[this](const QString& s) { lCurDevice->setText(s); }, {"current device index", "当前器件引索"}},
        {[this](const QString& s) { lPins->setText(s); }, {"pins mode:", "引脚模式:"}},
        {[this](const QString& s) { lVolt->setText(s); }, {"voltage:", "工作电压:"}},
        {[this](const QString& s) { lId->setText(s); }, {"device ID:", "器件ID:"}},
        {[this](const QString& s) { button1->setText(s); }, {"OK", "确定"}},
        {[this](const QString& s) { button2->setText(s); }, {"Cancel", "取消"}},
    };
    for (const P& p : texts)
        p.set(L(p.t));
}

// Gives the checked button's position, which is the type number pickManufOfType expects. With no
// button checked it falls back to 0, the ALL entry.
int select_device::currentType() const
{
    QRadioButton* r[] = {radioALL, radioSPI, radioQuad, radioI2C, radioMicro, radioMcu};
    for (int i = 0; i < 6; ++i)
        if (r[i]->isChecked()) return i;
    return 0;
}

// Shows the scratch choice, so the fields follow the last lookup even though nothing has been
// committed yet.
void select_device::disp_device_data()
{
    textBox1->setText(QString::number(sdevi.pinsMode));
    textBox2->setText(QString::fromStdString(ret_device_volt(sdevi.voltageCode)));
    textBox3->setText(QString::fromStdString(decToHex(int32_t(uint32_t(sdevi.chipId)))));
    textTotalManuf->setText(QString::number(uint32_t(sfhead.manufCount)));
    textTotalDevice->setText(QString::number(uint32_t(sfhead.deviceCount)));
    textCurrentManuf->setText(QString::number(uint32_t(sfhead.currManufIndex)));
    textCurrentDevice->setText(QString::number(uint32_t(sfhead.currDeviceIndex)));
}

void select_device::DispManufImages(const QString& name)
{
    // The table holds ASCII names; compare the window text as it is.
    logoIndex = manufLogoIndex(name.toStdString());
    pictureBox1->setPixmap(paintManufLogo(logoIndex, pictureBox1->size()));
}

// Leaves search mode and fills both lists for one type, without selecting a row in either. The
// device list covers the whole type until a manufacturer is clicked.
void select_device::typeChanged(int type)
{
    ISfind = 0;
    // clear() emits textChanged at once; with the gate open that would start a search for the
    // empty text and set ISfind back to 1.
    DevSelupPower = 0;
    textSearch->clear();
    listManuf->clear();
    listDev->clear();
    for (const std::string& m : manufNamesOfType(type))
        listManuf->addItem(nq(m));
    for (const std::string& d : deviceNamesOfType(type))
        listDev->addItem(nq(d));
    DevSelupPower = 1;
    showOkState();
}

// Refills the device list for the current manufacturer row. In type mode pickManufOfType supplies
// the devices of the chosen type; in search mode the manufacturer is looked up by name and its
// matches for the search text are listed. A nonzero return from either lookup leaves the list and
// fields as they were. It reads currentItem and not a clicked item because timer2 calls it too.
void select_device::listManuf_Click()
{
    QListWidgetItem* item = listManuf->currentItem();
    if (!item || item->text().isEmpty()) return;
    std::string name = item->text().toStdString();
    std::vector<std::string> devs;
    if (ISfind == 0) {
        if (pickManufOfType(name, currentType(), devs) != 0) return;
        listDev->clear();
        textCurrentManuf->setText(QString::number(uint32_t(sfhead.currManufIndex)));
    } else {
        // Has to come before searchManufMatches, which receives only the search text and so
        // depends on the manufacturer chosen here.
        if (find_manuf_index_addr(name) != 0) return;
        listDev->clear();
        devs = searchManufMatches(textSearch->text().toStdString());
    }
    for (const std::string& d : devs)
        listDev->addItem(nq(d));
    // Selecting a row from code emits no itemClicked, so listDev_Click does not run; the fields
    // are refreshed by the call below.
    if (!devs.empty()) listDev->setCurrentRow(0);
    disp_device_data();
    DispManufImages(item->text());
    showOkState();
}

// Needs a current row in both lists. Right after a type change no manufacturer has been selected,
// so a device click has no effect until that list has a current row. The fields change only if the
// lookup succeeds.
void select_device::listDev_Click()
{
    QListWidgetItem* m = listManuf->currentItem();
    QListWidgetItem* d = listDev->currentItem();
    if (!m || !d || m->text().isEmpty() || d->text().isEmpty()) return;
    if (find_device_index_addr(d->text().toStdString()) == 0) disp_device_data();
}

// Searches at once if the gate is open and ignores the change otherwise. For example, when "2" and
// "5" are typed 200 ms apart, "2" is searched immediately, "5" is skipped, and a second after the
// first search timer1 finds that the text differs from searchedText_ and searches "25".
void select_device::textSearch_TextChanged()
{
    if (DevSelupPower != 1) return;
    ISfind = 1;
    searchedText_ = textSearch->text();
    // The search is given no type, so the mark moves to ALL to match what the lists will show.
    radioALL->blockSignals(true);
    radioALL->setChecked(true);
    radioALL->blockSignals(false);
    listManuf->clear();
    listDev->clear();
    std::vector<SearchHit> hits = searchFirstMatches(textSearch->text().toStdString());
    for (const SearchHit& h : hits) {
        listManuf->addItem(nq(h.manufName));
        listDev->addItem(nq(h.deviceName));
    }
    if (!hits.empty()) {
        listManuf->setCurrentRow(0);
        // The list has sorted itself, so row 0 need not be the first hit and its name is read
        // back. The device list still holds the hits of several manufacturers until timer2 narrows
        // it to this one.
        find_manuf_index_addr(listManuf->item(0)->text().toStdString());
        timer2->start();
    }
    DevSelupPower = 0;
    timer1->start();
    showOkState();
}

// Looks the device up again instead of relying on the click before it, so what is committed is the
// double-clicked item. If the lookup fails, the dialog stays open and nothing is committed.
void select_device::listDev_MouseDoubleClick(QListWidgetItem* item)
{
    QListWidgetItem* m = listManuf->currentItem();
    if (!m || !item || m->text().isEmpty() || item->text().isEmpty()) return;
    if (find_device_index_addr(item->text().toStdString()) != 0) return;
    commit_selection();
    devSelButton = 1;
    accept();
}

void select_device::showOkState()
{
    // With both lists empty there is nothing the user could be choosing: the
    // scratch choice may be a match of an earlier text never shown.
    button1->setEnabled(listManuf->count() != 0 || listDev->count() != 0);
}

// Commits the scratch choice as the last lookup left it, not the highlighted rows; straight after
// opening that is the current device itself. The empty-list test repeats the rule of showOkState
// for direct calls to this public method.
void select_device::button1_Click()
{
    if (listManuf->count() == 0 && listDev->count() == 0) return;
    commit_selection();
    devSelButton = 1;
    accept();
}

// Leaves without commit_selection, so the current choice stays and the scratch copy is replaced at
// the next opening. Closing by the frame does not come here and leaves devSelButton at 0.
void select_device::button2_Click()
{
    devSelButton = 2;
    reject();
}
