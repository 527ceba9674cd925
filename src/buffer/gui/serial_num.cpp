// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/serial_num.h"
#include "ui/colours.h"

#include "buffer/serial_rules.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "engine/usb_send.h"
#include "ui/msgbox.h"
#include "ui/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const UiText title{"Serial Number", "滚动码设置"};
const UiText enableText{"SerialNum Enable", "滚动码开关"};
const UiText captions[] = {
    {"byteSize:", "字节宽度:"},       {"Start Address (Hex):", "开始地址(十六进制):"},
    {"Step (dec):", "步长(十进制):"}, {"Product Qty (dec):", "生产数量 (十进制):"},
    {"Direction:", "位序方向:"},
};
const UiText orderItems[2] = {{"LS Byte First", "低位字节在前"}, {"MS Byte First", "高位字节在前"}};
const UiText valueGroup{"Enter Initial Value(Hex) Example：01 08 0F A5",
                        "输入初始值(十六进制) 例如：01 08 0F A5"};
// The heading "  Address:  00  01   02  03  04   05  06  07", one cell over
// each column so that every offset stands over its box.
constexpr const char* headingCells[9] = {"Address:", "00", "01", "02", "03", "04", "05", "06", "07"};
const UiText exampleText{"Example:", "示例:"};
const UiText fourByteText{"4Byte Mode: [0x78] [0x56] [0x34] [0x12]",
                          "4字节模式: [0x78] [0x56] [0x34] [0x12]"};

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
std::string text(const QLineEdit* e)
{
    return e->text().toStdString();
}

} // namespace

void openSerialNumberSettings(QWidget* parent)
{
    serial_num dlg(parent);
    // The result of exec is not needed, because the handlers have already written the settings to
    // wusb.
    dlg.exec();
}

serial_num::serial_num(QWidget* parent) : QDialog(parent)
{
    setObjectName("serial_num");
    auto* lay = new QVBoxLayout(this);

    checkNumEnable = new QCheckBox(this);
    checkNumEnable->setObjectName("checkNumEnable");
    lay->addWidget(checkNumEnable);

    auto* grid = new QGridLayout;
    combNumSize = new QComboBox(this);
    combNumSize->setObjectName("combNumSize");
    for (int n = 1; n <= 16; ++n)
        combNumSize->addItem(QString::number(n));
    textSerialNumAddr = new QLineEdit(this);
    textSerialNumAddr->setObjectName("textSerialNumAddr");
    textSerialNumAddr->setPlaceholderText("0000-FFFFFFFF");
    textSerialNumAddr->setMaxLength(9);
    textBox1Step = new QLineEdit(this);
    textBox1Step->setObjectName("textBox1Step");
    textBox1Step->setPlaceholderText("0001-255");
    textBoxQTY = new QLineEdit(this);
    textBoxQTY->setObjectName("textBoxQTY");
    textBoxQTY->setPlaceholderText("0000-999999");
    comboBox1 = new QComboBox(this);
    comboBox1->setObjectName("comboBox1");
    QWidget* fields[] = {combNumSize, textSerialNumAddr, textBox1Step, textBoxQTY, comboBox1};
    const int rowOf[] = {0, 1, 2, 3, 0};
    const int columnOf[] = {0, 0, 0, 0, 2};
    for (int i = 0; i < 5; ++i) {
        captions_[size_t(i)] = new QLabel(this);
        captions_[size_t(i)]->setBuddy(fields[i]);
        grid->addWidget(captions_[size_t(i)], rowOf[i], columnOf[i]);
        grid->addWidget(fields[i], rowOf[i], columnOf[i] + 1);
    }
    lay->addLayout(grid);

    groupValue_ = new QGroupBox(this);
    groupValue_->setObjectName("groupValue");
    auto* vg = new QGridLayout(groupValue_);
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    for (int c = 0; c < 9; ++c) {
        auto* h = new QLabel(headingCells[c], groupValue_);
        h->setFont(mono);
        vg->addWidget(h, 0, c, c == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
        columnHeading[size_t(c)] = h;
    }
    textBox1 = new QLineEdit(groupValue_);
    textBox1->setObjectName("textBox1");
    textBox8 = new QLineEdit(groupValue_);
    textBox8->setObjectName("textBox8");
    for (int row = 0; row < 2; ++row) {
        QLineEdit* address = row == 0 ? textBox1 : textBox8;
        address->setReadOnly(true);
        address->setFont(mono);
        address->setFixedWidth(90);
        address->setAccessibleName(QString("Address of row %1").arg(row + 1));
        vg->addWidget(address, row + 1, 0);
        for (int k = 0; k < 8; ++k) {
            const int i = row * 8 + k;
            auto* box = new QLineEdit(groupValue_);
            box->setObjectName(QString("textBox%1").arg(17 + i));
            box->setAccessibleName(QString("Value byte %1").arg(i));
            box->setMaxLength(2);
            box->setFont(mono);
            box->setFixedWidth(34);
            box->setAlignment(Qt::AlignCenter);
            vg->addWidget(box, row + 1, k + 1);
            valueBox[size_t(i)] = box;
            connect(box, &QLineEdit::textChanged, this, [this, i, box](const QString& t) {
                if (filling_) return;
                if (!mayChange()) {
                    disAddrData();
                    return;
                }
                const QString shown = qs(serialByteBoxChanged(i, t.toStdString()));
                if (shown != t) {
                    const QSignalBlocker hold(box);
                    const int at = box->cursorPosition();
                    box->setText(shown);
                    box->setCursorPosition(at);
                }
            });
        }
    }
    lay->addWidget(groupValue_);

    auto* example = new QVBoxLayout;
    labelExample_ = new QLabel(this);
    labelFormat = new QLabel(this);
    labelFormat->setObjectName("labelFormat");
    label4Byte_ = new QLabel(this);
    labelData = new QLabel(this);
    labelData->setObjectName("labelData");
    for (QLabel* l : {labelExample_, labelFormat, label4Byte_, labelData})
        example->addWidget(l);
    lay->addLayout(example);

    richTextBox1 = new QTextEdit(this);
    richTextBox1->setObjectName("richTextBox1");
    richTextBox1->setReadOnly(true);
    richTextBox1->setAccessibleName(L({"Messages", "提示信息"}));
    richTextBox1->setFixedHeight(90);
    lay->addWidget(richTextBox1);

    auto* buttons = new QHBoxLayout;
    buttonOK = new QPushButton("OK", this);
    buttonOK->setObjectName("buttonOK");
    buttonCancel = new QPushButton("Cancel", this);
    buttonCancel->setObjectName("buttonCancel");
    buttons->addStretch();
    buttons->addWidget(buttonOK);
    buttons->addWidget(buttonCancel);
    lay->addLayout(buttons);
    connect(buttonOK, &QPushButton::clicked, this, [this] { buttonOK_Click(); });
    connect(buttonCancel, &QPushButton::clicked, this, [this] { buttonCancel_Click(); });

    connect(checkNumEnable, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !mayChange()) return;
        wusb.serialNumEnable = on ? 1 : 0;
        enableParameters();
    });
    connect(combNumSize, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (filling_ || !mayChange()) return;
        SerialMessages m = serialWidthChanged(t.toStdString(), text(textSerialNumAddr));
        enableByteBoxes();
        showMessages(m);
    });
    connect(textSerialNumAddr, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_ || !mayChange()) return;
        showMessages(serialAddressChanged(t.toStdString()));
    });
    connect(textBox1Step, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_ || !mayChange()) return;
        const std::string repaired = serialStepChanged(t.toStdString());
        if (!repaired.empty()) {
            const QSignalBlocker hold(textBox1Step);
            textBox1Step->setText(qs(repaired));
        }
    });
    connect(textBoxQTY, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_ || !mayChange()) return;
        serialQtyChanged(t.toStdString());
    });
    connect(comboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || !mayChange() || index < 0) return;
        wusb.serialNumByteOrder = uint8_t(index);
        exampleLabels();
    });

    busyWatch_ = new QTimer(this);
    busyWatch_->setInterval(200);
    connect(busyWatch_, &QTimer::timeout, this, [this] { followMailbox(); });
}

void serial_num::showEvent(QShowEvent* e)
{
    // Loading happens once, so hiding and showing the same dialog again keeps its contents.
    if (!loaded_) serial_num_Load();
    QDialog::showEvent(e);
}

bool serial_num::mayChange() const
{
    return usb_send_idle();
}

void serial_num::serial_num_Load()
{
    loaded_ = true;
    const int lang = uiLanguage();
    setWindowTitle(title.text(lang));
    checkNumEnable->setText(enableText.text(lang));
    for (int i = 0; i < 5; ++i)
        captions_[size_t(i)]->setText(captions[i].text(lang));
    groupValue_->setTitle(valueGroup.text(lang));
    labelExample_->setText(exampleText.text(lang));
    label4Byte_->setText(fourByteText.text(lang));

    // Setting the controls fires their change signals. With filling_ set, the handlers return at
    // once and do not write half-loaded values back to wusb.
    filling_ = true;
    // Runs before the fields are filled, so that they show the settings as serialOpen leaves them.
    if (usb_send_idle()) serialOpen();
    checkNumEnable->setChecked(wusb.serialNumEnable == 1);
    const int width = wusb.serialNumSize;
    // Width 4 selects index 3. A width outside 1 to 16, such as 0 or 20, shows the last entry, 16,
    // while wusb keeps its value because the handler is held off.
    combNumSize->setCurrentIndex(width >= 1 && width <= 16 ? width - 1 : 15);
    textSerialNumAddr->setText(qs(decToHex(int32_t(uint32_t(wusb.serialNumAddr)))));
    textBox1Step->setText(QString::number(uint32_t(wusb.serialNumStep)));
    textBoxQTY->setText(QString::number(uint32_t(wusb.serialNumQty)));
    // Emptying the list first keeps the two entries from doubling if loading is called again.
    comboBox1->clear();
    comboBox1->addItems({orderItems[0].text(lang), orderItems[1].text(lang)});
    comboBox1->setCurrentIndex(wusb.serialNumByteOrder == 1 ? 1 : 0);
    filling_ = false;

    // What the width and address handlers do when the fields are filled: the
    // address rules, shown once.
    if (usb_send_idle()) {
        SerialMessages m = serialAddressChanged(text(textSerialNumAddr));
        // Forces the message box to be emptied, so just the lines of this check are shown.
        m.clear = true;
        showMessages(m);
    }
    enableByteBoxes();
    exampleLabels();
    // Sets readOnly_ and the enabled states at once, so a dialog opened during an operation does
    // not stay editable until the first timer tick.
    followMailbox();
    busyWatch_->start();
}

void serial_num::disAddrData()
{
    // The old value is restored instead of plain false, so a caller that has set filling_ itself
    // stays protected after this call.
    const bool was = filling_;
    filling_ = true;
    const uint32_t addr = wusb.serialNumAddr;
    textBox1->setText(qs(serialRowAddressText(addr, 0)));
    textBox8->setText(qs(serialRowAddressText(addr, 1)));
    for (int i = 0; i < 16; ++i)
        valueBox[size_t(i)]->setText(qs(serialByteText(wusb.serialNumValue[i])));
    filling_ = was;
}

void serial_num::enableByteBoxes()
{
    // The boxes are enabled from the left: a result of 4 enables bytes 0 to 3 and disables 4 to
    // 15. The disabled ones still show their values.
    const int n = serialEnabledByteBoxes(wusb.serialNumSize);
    for (int i = 0; i < 16; ++i)
        valueBox[size_t(i)]->setEnabled(!readOnly_ && i < n);
    disAddrData();
}

void serial_num::enableParameters()
{
    // The checkbox governs these five fields and not the value boxes, which depend on the width
    // and the mailbox.
    const bool on = !readOnly_ && checkNumEnable->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(combNumSize), static_cast<QWidget*>(textSerialNumAddr),
                       static_cast<QWidget*>(textBox1Step), static_cast<QWidget*>(textBoxQTY),
                       static_cast<QWidget*>(comboBox1)})
        w->setEnabled(on);
}

void serial_num::exampleLabels()
{
    const uint8_t lang = uint8_t(uiLanguage());
    labelFormat->setText(QString::fromUtf8(serialFormatLabel(wusb.serialNumByteOrder, lang)));
    labelData->setText(QString::fromUtf8(serialDataLabel(wusb.serialNumByteOrder, lang)));
}

void serial_num::showMessages(const SerialMessages& m)
{
    if (!m.addressText.empty()) {
        const QSignalBlocker hold(textSerialNumAddr);
        textSerialNumAddr->setText(qs(m.addressText));
    }
    disAddrData();
    if (m.clear) richTextBox1->clear();
    const uint8_t lang = uint8_t(uiLanguage());
    for (const SerialLine& l : m.lines) {
        richTextBox1->setTextColor(
            meaningOnBase(l.error ? TextMeaning::Failure : TextMeaning::Success, richTextBox1->palette()));
        richTextBox1->append(qs(l.text(lang)));
    }
}

void serial_num::followMailbox()
{
    // Has to come first, because enableParameters and the loop below read readOnly_.
    readOnly_ = !usb_send_idle();
    checkNumEnable->setEnabled(!readOnly_);
    enableParameters();
    // Repeats the enabling part of enableByteBoxes without its redraw, so the timer does not
    // rewrite the boxes and move the cursor while someone is typing.
    const int n = serialEnabledByteBoxes(wusb.serialNumSize);
    for (int i = 0; i < 16; ++i)
        valueBox[size_t(i)]->setEnabled(!readOnly_ && i < n);
}

void serial_num::buttonOK_Click()
{
    const SerialRefusal r = serialOkRefusal(wusb);
    if (!r.show) {
        accept();
        return;
    }
    // The texts come in two languages; a language number other than 1 uses entry 0.
    const int lang = uiLanguage() == 1 ? 1 : 0;
    refusalTitle_ = sysTochar(r.title[lang]);
    refusalLine1_ = sysTochar(r.line1[lang]);
    refusalLine2_ = sysTochar(r.line2[lang]);
    // msgstr takes bare pointers into the member strings. They are taken after all three strings
    // are assigned, since assigning a string can move its characters, and they must stay valid
    // after this method returns because the box is not modal.
    msgstr.title = refusalTitle_.c_str();
    msgstr.line1 = refusalLine1_.c_str();
    msgstr.line2 = refusalLine2_.c_str();
    // Shown without waiting for it; the settings stay open.
    auto* box = new msgbox2(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void serial_num::buttonCancel_Click()
{
    // Cancelling during an operation still closes the dialog but skips serialCancel, so wusb is
    // not changed while the operation runs.
    if (usb_send_idle()) serialCancel(wusb, checkNumEnable->isChecked());
    reject();
}
