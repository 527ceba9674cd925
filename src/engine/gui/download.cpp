// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/gui/download.h"

#include "buffer/buffer_sums.h"
#include "buffer/gui/serial_num.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"
#include "common/feedback.h"
#include "common/routines.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/offline_dialog.h"
#include "engine/usb_send.h"
#include "ui/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Lets the user set up, start and watch an offline download. The constructor builds the controls,
// loads them from wusb and starts a 20 ms timer; the controls then write each choice straight back
// to wusb or through the offline functions. button2_Click posts the job, raises
// usb_download_start_flag and locks the controls. timer1_Tick polls the mailbox, moves the
// progress bar and, once the mailbox is idle, shows the result and unlocks. While the flag is up,
// done refuses to close the dialog.
const UiText eraseEntries[2] = {{"Chip Erase", "全片擦除"}, {"Non-Blank Erase", "非空擦除"}};
const UiText controlEntries[2] = {{"ISP_ATE_Control", "机台_控制"}, {"CheckPinsControl", "检测引脚控制"}};

} // namespace

download::download(QWidget* parent, Hooks hooks) : QDialog(parent), hooks_(std::move(hooks))
{
    setObjectName("download");
    // Only an empty hook gets a default, which opens the editor with this dialog as its parent; a
    // hook given by the caller is kept.
    if (!hooks_.openConfig) hooks_.openConfig = [this] { openConfigRegisterEditor(this, "device Config "); };
    if (!hooks_.openSerialNum) hooks_.openSerialNum = [this] { openSerialNumberSettings(this); };
    auto* lay = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    listBox1 = new QListWidget(this);
    listBox1->setObjectName("listBox1");
    listBox1->setAccessibleName(L({"Offline items", "脱机项目"}));
    // For display only: the entries get ticks in download_Load, but the user cannot change them
    // and no code here reads them back.
    listBox1->setEnabled(false);
    listBox1->setMaximumWidth(180);
    top->addWidget(listBox1);

    auto* opts = new QGridLayout;
    label2 = new QLabel(this);
    comboBox1 = new QComboBox(this);
    comboBox1->setObjectName("comboBox1");
    label2->setBuddy(comboBox1);
    label9 = new QLabel(this);
    comboBox2 = new QComboBox(this);
    comboBox2->setObjectName("comboBox2");
    label9->setBuddy(comboBox2);
    checkBox1 = new QCheckBox(this);
    checkBox1->setObjectName("checkBox1");
    // Puts the box to the right of its caption.
    checkBox1->setLayoutDirection(Qt::RightToLeft);
    checkBox2 = new QCheckBox(this);
    checkBox2->setObjectName("checkBox2");
    checkBox2->setLayoutDirection(Qt::RightToLeft);
    button1 = new QPushButton(this);
    button1->setObjectName("button1");
    button3 = new QPushButton(this);
    button3->setObjectName("button3");
    opts->addWidget(label2, 0, 0);
    opts->addWidget(comboBox1, 0, 1);
    opts->addWidget(label9, 1, 0);
    opts->addWidget(comboBox2, 1, 1);
    opts->addWidget(checkBox1, 2, 0, 1, 2, Qt::AlignLeft);
    opts->addWidget(checkBox2, 3, 0, 1, 2, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button1);
    buttons->addWidget(button3);
    opts->addLayout(buttons, 4, 0, 1, 2);
    top->addLayout(opts);
    lay->addLayout(top);

    auto* general = new QGroupBox(this);
    general->setObjectName("groupGeneral");
    auto* gl = new QGridLayout(general);
    // label and box are references to the member pointers, so each call sets two members and lays
    // out one row.
    auto field = [&](QLabel*& label, QLineEdit*& box, const char* name, int row) {
        label = new QLabel(general);
        box = new QLineEdit(general);
        box->setObjectName(name);
        box->setReadOnly(true);
        label->setBuddy(box);
        gl->addWidget(label, row, 0);
        gl->addWidget(box, row, 1);
    };
    field(labelType, textBox3, "textBox3", 0);
    field(labelManuf, textBox4, "textBox4", 1);
    field(labelFile, textBox1, "textBox1", 2);
    field(labelSum, textBox2, "textBox2", 3);
    lay->addWidget(general);

    button2 = new QPushButton(this);
    button2->setObjectName("button2");
    button2->setDefault(true);
    label3 = new QLabel("Status", this);
    label3->setObjectName("label3");
    label3->setAccessibleDescription("Status"); // read by its text, which changes
    label3->setMinimumWidth(380);
    progressBar1 = new QProgressBar(this);
    progressBar1->setObjectName("progressBar1");
    progressBar1->setRange(0, 100);
    progressBar1->setValue(0);
    progressBar1->setAccessibleName(L({"Progress", "进度"}));
    lay->addWidget(button2);
    lay->addWidget(label3);
    lay->addWidget(progressBar1);

    // Captions in the current language.
    setWindowTitle(L({"Offline Download", "脱机下载"}));
    label2->setText(L({"Erase Option:", "擦除选项:"}));
    label9->setText(L({"Control Mode:", "控制模式:"}));
    checkBox1->setText(L({"Check Device ID:", "检测芯片ID:"}));
    checkBox2->setText(L({"On BUZZER:", "打开蜂鸣器:"}));
    button1->setText(L({"Config", "配置"}));
    button3->setText(L({"Serial Num", "滚动码"}));
    general->setTitle(L({"General Information:", "通用信息"}));
    labelType->setText(L({"Type:", "型号:"}));
    labelManuf->setText(L({"Manufacturer:", "厂商:"}));
    labelFile->setText(L({"File:", "文件:"}));
    labelSum->setText(L({"CheckSum:", "累加和:"}));
    button2->setText(L({"Down Load", "数据下载"}));
    // Adding to an empty combo box moves its index from -1 to 0. The handlers are connected only
    // afterwards, so this does not write entry 0 into the settings.
    for (const UiText& t : eraseEntries)
        comboBox1->addItem(L(t));
    for (const UiText& t : controlEntries)
        comboBox2->addItem(L(t));

    connect(comboBox2, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index changes made by code raise this signal too, so loadFalg keeps download_Load from
        // writing back the values it is showing.
        if (loadFalg == 1 || i < 0) return;
        offline_set_control_mode(i == 0 ? 1 : 0);
    });
    connect(comboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (loadFalg == 1 || i < 0) return;
        wusb.eraseMode = i == 0 ? 1 : 0;
    });
    // clicked comes only from the user, not from setChecked, so the check boxes need no loadFalg
    // test.
    connect(checkBox1, &QCheckBox::clicked, this, [](bool on) { wusb.checkIdEnable = on ? 1 : 0; });
    connect(checkBox2, &QCheckBox::clicked, this, [](bool on) { wusb.soundEnabled = on ? 1 : 0; });
    connect(button1, &QPushButton::clicked, this, [this] {
        if (hooks_.openConfig) hooks_.openConfig();
    });
    connect(button3, &QPushButton::clicked, this, [this] { serialNumClicked(); });
    connect(button2, &QPushButton::clicked, this, [this] { button2_Click(); });

    timer1 = new QTimer(this);
    timer1->setInterval(20);
    connect(timer1, &QTimer::timeout, this, [this] { timer1_Tick(); });

    download_Load();
    // Started after the load, which resets usb_download_start_flag, the flag each tick tests.
    timer1->start();
}

void download::download_Load()
{
    loadFalg = 1;
    usb_download_start_flag = 0;
    // The reverse of the handlers' mapping: the value 1 is entry 0, and any other value shows as
    // entry 1.
    comboBox1->setCurrentIndex(wusb.eraseMode == 1 ? 0 : 1);
    comboBox2->setCurrentIndex(wusb.offlineControlMode == 1 ? 0 : 1);
    // Paired with offline_dialog_close in done.
    offline_dialog_open();

    listBox1->clear();
    for (const std::string& s : offline_items(uiLanguage())) {
        auto* item = new QListWidgetItem(QString::fromStdString(s), listBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    comboBox1->setEnabled(wusb.offlineErase == 1);

    fillTexts();
    const bool spiNor = wusb.chipType == chipTypeSpiNor;
    checkBox1->setEnabled(spiNor);
    checkBox1->setChecked(wusb.checkIdEnable == 1);
    checkBox2->setChecked(wusb.soundEnabled == 1);
    button1->setEnabled(spiNor && bool(hooks_.openConfig));
    button3->setEnabled(bool(hooks_.openSerialNum));
    // Every way out of this method must reach this line, or the two combo boxes would ignore the
    // user from then on.
    loadFalg = 0;
}

void download::fillTexts()
{
    textBox3->setText(fromNarrow(devi.deviceName, sizeof devi.deviceName));
    textBox4->setText(fromNarrow(manuf.manufName, sizeof manuf.manufName));
    textBox1->setText(fromNarrow(ObjfilePath, sizeof ObjfilePath));
    // Passed on as a signed 32-bit value: a checksum of 0xFFFFFFFF reaches decToHex as -1.
    textBox2->setText(QString::fromStdString(decToHex(int32_t(uint32_t(wusb.bufferChecksum)))));
}

void download::serialNumClicked()
{
    if (!hooks_.openSerialNum) return;
    hooks_.openSerialNum();
    // The number is written into the buffer: the checksum the download
    // verifies against follows it.
    if (usb_send_idle()) userDataCheckSum();
    fillTexts();
    if (wusb.serialNumEnable == 1) label3->setText("Serial Num = Enable ");
}

// Unlocking does not simply enable everything: it repeats the conditions of download_Load, so a
// condition changed there has to change here as well.
void download::lockControls(bool running)
{
    // The worker reads the record while it downloads: nothing here may change it.
    const bool spiNor = wusb.chipType == chipTypeSpiNor;
    comboBox1->setEnabled(!running && wusb.offlineErase == 1);
    comboBox2->setEnabled(!running);
    checkBox1->setEnabled(!running && spiNor);
    checkBox2->setEnabled(!running);
    button1->setEnabled(!running && spiNor && bool(hooks_.openConfig));
    button3->setEnabled(!running && bool(hooks_.openSerialNum));
    button2->setEnabled(!running);
}

void download::button2_Click()
{
    if (usb_download_start_flag == 1) return;
    OfflineStart s = offline_download_start(hooks_.showLines);
    // Shown whether or not the job was posted, so a refusal leaves its reason on the label and the
    // controls stay usable.
    label3->setText(textOf(s.status));
    if (!s.posted()) return;
    // Raised only for a posted job: the tick takes a raised flag with an idle mailbox as the end
    // of a download, and would report a refused start as finished.
    usb_download_start_flag = 1;
    lockControls(true);
}

void download::timer1_Tick()
{
    // Read once, so both halves of the tick see the same state. If the worker finishes in between,
    // the next tick handles the end.
    const bool idle = usb_send_idle();
    if (usb_download_start_flag == 1 && idle) {
        uint32_t result = usb_send_func_ret.load();
        label3->setText(QString::fromStdString(offline_result_text(Get_time_end(), result, uiLanguage())));
        // Lowered at once, so the result is reported a single time and the dialog can be closed
        // again.
        usb_download_start_flag = 0;
        lockControls(false);
        spk(result == 0 ? 1 : 2);
    }
    uint32_t shown = offline_progress_shown(usb_progress_value.load());
    if (progressBar1->value() != int(shown)) {
        // With the mailbox idle only the bar moves: if it stands at 90 and the last value is 100,
        // it goes to 100 while the label keeps the result set just above. The text changes only
        // with the value, so the start status stays until the first step.
        if (!idle) label3->setText(QString::fromStdString(offline_progress_text(shown, uiLanguage())));
        progressBar1->setValue(int(shown));
    }
}

void download::done(int r)
{
    // Closing clears the flags the record carries; not while it travels.
    if (usb_download_start_flag == 1) return;
    timer1->stop();
    offline_dialog_close();
    QDialog::done(r);
}
