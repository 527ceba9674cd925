// SPDX-License-Identifier: GPL-3.0-or-later
#include "uid/gui/UIDencryption.h"
#include "ui/colours.h"

#include "common/gbk.h"
#include "ui/buddy_label.h"
#include "ui/msgbox.h"
#include "ui/texts.h"
#include "uid/uid_derive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Builds and runs the UID encryption dialog over the global wusb record. openUidEncryption deals
// with a lock first; the constructor then copies the settings block, loads the controls from it
// and connects them so that later changes are written straight back. The test buttons derive a
// result from the key box and the sample UID and leave the settings alone. OK just closes, as the
// changes are already stored, while reject puts the copy back.
QString sampleUidText()
{
    QStringList bytes;
    for (uint8_t b : uidSampleUid)
        bytes << QString("%1").arg(b, 2, 16, QChar('0')).toUpper();
    return bytes.join(' ');
}

} // namespace

UIDencryption::UIDencryption(QWidget* parent) : QDialog(parent)
{
    std::memcpy(settingsOnOpen_, wusb.uidSettings, sizeof settingsOnOpen_);
    setObjectName("UIDencryption");
    setWindowTitle(L({"UIDsecureEncryption", "Uid安全加密"}));
    auto* lay = new QVBoxLayout(this);

    groupBox1 = new QGroupBox(L({"Mode(Encryption Algorithm)", "模式(加密算法)"}), this);
    groupBox1->setObjectName("groupBox1");
    auto* g1 = new QHBoxLayout(groupBox1);
    radioButton1 = new QRadioButton(L({"Disable(Off)", "禁止(关闭)"}), groupBox1);
    radioButton1->setObjectName("radioButton1");
    radioButton2 = new QRadioButton(L({"Enable", "开启"}), groupBox1);
    radioButton2->setObjectName("radioButton2");
    comboBox1 = new QComboBox(groupBox1);
    comboBox1->setObjectName("comboBox1");
    comboBox1->addItems({"COPY", "MD5", "SHA1", "SHA256", "XORS"});
    comboBox1->setAccessibleName(L({"Mode(Encryption Algorithm)", "模式(加密算法)"}));
    g1->addWidget(radioButton1);
    g1->addWidget(radioButton2);
    g1->addWidget(comboBox1, 1);
    lay->addWidget(groupBox1);

    label1 = new QLabel(L({"Description : UID security encryption function can only be used for QP907T",
                           "说明:uid安全加密功能只能用于qp907t"}),
                        this);
    label1->setObjectName("label1");
    colourText(label1, TextMeaning::Information);
    lay->addWidget(label1);

    groupBox2 = new QGroupBox(L({"Algorithm Option", "算法选项"}), this);
    groupBox2->setObjectName("groupBox2");
    auto* g2 = new QGridLayout(groupBox2);
    comboBox2 = new QComboBox(groupBox2);
    comboBox2->setObjectName("comboBox2");
    comboBox2->addItems({"16-Bytes(128-Bits)", "8-Bytes(64-Bits)"});
    label2 = buddyLabel(groupBox2, L({"UID Data Byte Count", "uid 数据字节数"}), comboBox2);
    textBox2 = new QLineEdit(groupBox2);
    textBox2->setObjectName("textBox2");
    label3 = buddyLabel(groupBox2, L({"Encrypted Data Bytes", "加密数据字节"}), textBox2);
    textBox1 = new QLineEdit(groupBox2);
    textBox1->setObjectName("textBox1");
    label4 = buddyLabel(groupBox2, L({"Data Storage Start Address", "数据存储开始地址"}), textBox1);
    label8 = new QLabel("H", groupBox2);
    richTextBox1 = new QTextEdit(groupBox2);
    richTextBox1->setObjectName("richTextBox1");
    richTextBox1->setAcceptRichText(false);
    richTextBox1->setTabChangesFocus(true);
    richTextBox1->setPlaceholderText("Additional(KEY) String Max 32 Bytes");
    richTextBox1->setFixedHeight(56);
    label5 = buddyLabel(groupBox2, L({"Additional(KEY)", "附加(KEY)"}), richTextBox1);
    textBox4 = new QLineEdit("0", groupBox2);
    textBox4->setObjectName("textBox4");
    textBox4->setReadOnly(true);
    textBox4->setMaximumWidth(50);
    textBox4->setAccessibleName(L({"Key length", "KEY 长度"}));
    radioButton3 = new QRadioButton("Text(0-32)", groupBox2);
    radioButton3->setObjectName("radioButton3");
    radioButton4 = new QRadioButton("Hex(0-32)", groupBox2);
    radioButton4->setObjectName("radioButton4");
    checkBox1 = new QCheckBox("Lock", groupBox2);
    checkBox1->setObjectName("checkBox1");
    textBox3 = new QLineEdit(sampleUidText(), groupBox2);
    textBox3->setObjectName("textBox3");
    textBox3->setReadOnly(true);
    label7 = buddyLabel(groupBox2, "UID:", textBox3);
    richTextBox2 = new QTextEdit(groupBox2);
    richTextBox2->setObjectName("richTextBox2");
    richTextBox2->setReadOnly(true);
    richTextBox2->setFixedHeight(56);
    label6 = buddyLabel(groupBox2, "Output Result", richTextBox2);

    g2->addWidget(label2, 0, 0);
    g2->addWidget(comboBox2, 0, 1, 1, 3);
    g2->addWidget(label3, 1, 0);
    g2->addWidget(textBox2, 1, 1, 1, 3);
    g2->addWidget(label4, 2, 0);
    g2->addWidget(textBox1, 2, 1, 1, 2);
    g2->addWidget(label8, 2, 3);
    g2->addWidget(label5, 3, 0);
    g2->addWidget(richTextBox1, 3, 1, 1, 2);
    g2->addWidget(textBox4, 3, 3);
    auto* format = new QHBoxLayout;
    format->addWidget(radioButton3);
    format->addWidget(radioButton4);
    format->addStretch();
    format->addWidget(checkBox1);
    g2->addLayout(format, 4, 1, 1, 3);
    g2->addWidget(label7, 5, 0);
    g2->addWidget(textBox3, 5, 1, 1, 3);
    auto* tests = new QHBoxLayout;
    QPushButton** testButtons[4] = {&button4, &button5, &button6, &button7};
    for (int i = 0; i < 4; ++i) {
        *testButtons[i] = new QPushButton(uidModeName(UidMode(i)), groupBox2);
        (*testButtons[i])->setObjectName(QString("button%1").arg(i + 4));
        tests->addWidget(*testButtons[i]);
        connect(*testButtons[i], &QPushButton::clicked, this, [this, i] { showDerivation(i); });
    }
    g2->addLayout(tests, 6, 1, 1, 3);
    g2->addWidget(label6, 7, 0);
    g2->addWidget(richTextBox2, 7, 1, 1, 3);
    lay->addWidget(groupBox2);

    auto* row = new QHBoxLayout;
    button1 = new QPushButton(L({"Help", "帮助(Help)"}), this);
    button1->setObjectName("button1");
    button2 = new QPushButton(L({"OK", "确定"}), this);
    button2->setObjectName("button2");
    button3 = new QPushButton(L({"Cancel", "取消"}), this);
    button3->setObjectName("button3");
    row->addWidget(button1);
    row->addStretch();
    row->addWidget(button2);
    row->addWidget(button3);
    lay->addLayout(row);

    // UIDencryption_Load
    const UidControls c = uid_controls(wusb);
    (c.enabled ? radioButton2 : radioButton1)->setChecked(true);
    (c.keyIsHex ? radioButton4 : radioButton3)->setChecked(true);
    checkBox1->setChecked(c.locked);
    applyEnabling();

    // Toggled, not clicked: the arrow keys move the choice within a group too.
    connect(radioButton2, &QRadioButton::toggled, this, [this](bool on) {
        uid_set_enable(wusb, on);
        applyEnabling();
    });
    connect(radioButton4, &QRadioButton::toggled, this, [](bool hex) { uid_set_key_is_hex(wusb, hex); });
    connect(checkBox1, &QCheckBox::toggled, this, [](bool on) { uid_set_lock(wusb, on); });
    connect(richTextBox1, &QTextEdit::textChanged, this,
            [this] { textBox4->setText(QString::number(richTextBox1->toPlainText().size())); });
    connect(button1, &QPushButton::clicked, this, [this] {
        showMsgbox1(this,
                    L({"The programmer receives the on/off, key format and lock settings. The four buttons "
                       "show what the additional key derives from the sample UID.",
                       "烧录器接收开关、KEY 格式和锁定设置。四个按钮显示附加 KEY 对示例 UID 的计算结果。"}));
    });
    connect(button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(button3, &QPushButton::clicked, this, &QDialog::reject);
}

// Takes the state from wusb, so it must run after a change has been stored. The key format choice
// and the test buttons are not in the list and stay usable while encryption is off.
void UIDencryption::applyEnabling()
{
    const bool on = uid_controls(wusb).enabled;
    for (QWidget* w :
         std::initializer_list<QWidget*>{comboBox1, comboBox2, textBox1, textBox2, richTextBox1, checkBox1})
        w->setEnabled(on);
}

// The text is converted as typed, whichever key format is chosen: "41" gives the two characters 4
// and 1. An empty box gives an empty key.
std::string UIDencryption::keyBytes() const
{
    return sysTochar(richTextBox1->toPlainText().toStdString());
}

void UIDencryption::showDerivation(int mode)
{
    const std::string result = uid_derive(UidMode(mode), uidSampleUid, keyBytes());
    // The errors arrive as ordinary result text, so they are recognised by content and shown
    // unsplit; str_ge would turn MEMORY_ERROR into "ME MO RY _E RR OR ".
    const bool failed = result == uidMemoryError || result == uidDigestError;
    richTextBox2->setPlainText(QString::fromStdString(failed ? result : str_ge(result)));
}

void UIDencryption::reject()
{
    // The whole block is copied back before the base class ends exec, so the caller already sees
    // the old settings when exec returns.
    std::memcpy(wusb.uidSettings, settingsOnOpen_, sizeof settingsOnOpen_);
    QDialog::reject();
}

bool openUidEncryption(QWidget* parent)
{
    if (uid_controls(wusb).locked) {
        // String literals live for the whole run, so these pointers need no reset after the
        // question, and plain ASCII reads the same in the narrow code page.
        msgstr.title = "Encryption IS Lock!";
        msgstr.line1 = "OK Clear";
        msgstr.line2 = "Cancel";
        if (showMsgbox2(parent) != 1) return false;
        // Must come before the dialog is constructed: the constructor loads its controls and its
        // Cancel copy from this block.
        uid_release_lock(wusb);
    }
    UIDencryption dlg(parent);
    dlg.exec();
    // OK and Cancel in the dialog both end here; false is returned only when the lock question was
    // not answered with OK.
    return true;
}
