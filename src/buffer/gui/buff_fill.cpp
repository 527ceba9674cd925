#include "buffer/gui/buff_fill.h"

#include "buffer/buff_edit_tools.h"
#include "engine/usb_send.h"
#include "ui/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

buff_fill::buff_fill(QWidget* parent) : QDialog(parent)
{
    setObjectName("buff_fill");
    setWindowTitle(L({"Buffer Fill", "缓冲区填充"}));
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    label1 = new QLabel(L({"Velue:", "数值"}), this);
    label1->setObjectName("label1");
    textBox1 = new QLineEdit("FF", this);
    textBox1->setObjectName("textBox1");
    textBox1->setMaxLength(8);
    label1->setBuddy(textBox1);
    row->addWidget(label1);
    row->addWidget(textBox1);
    lay->addLayout(row);
    label2 = new QLabel(L({"Set Buffer All Data = 00/FF", "缓冲区全部数据设为 = 00/FF"}), this);
    label2->setObjectName("label2");
    lay->addWidget(label2);
    labelStatus = new QLabel(this);
    labelStatus->setObjectName("labelStatus");
    QPalette p = labelStatus->palette();
    p.setColor(QPalette::WindowText, QColor(220, 0, 0));
    labelStatus->setPalette(p);
    labelStatus->setVisible(false);
    lay->addWidget(labelStatus);
    row = new QHBoxLayout;
    OK = new QPushButton(L({"OK", "确定"}), this);
    OK->setObjectName("OK");
    OK->setDefault(true);
    NG = new QPushButton(L({"Cancel", "取消"}), this);
    NG->setObjectName("NG");
    row->addStretch();
    row->addWidget(OK);
    row->addWidget(NG);
    lay->addLayout(row);
    connect(OK, &QPushButton::clicked, this, &buff_fill::OK_Click);
    connect(NG, &QPushButton::clicked, this, &QDialog::reject);
    textBox1->selectAll();
}

void buff_fill::OK_Click()
{
    buffedit::FillResult r = buffedit::fillMainArea(textBox1->text().toStdString(), usb_send_idle());
    if (r.filled) return accept();
    // Refused: the dialog stays open with the reason, nothing changed.
    labelStatus->setText(QString::fromStdString(r.status.text(uint8_t(uiLanguage()))));
    labelStatus->setVisible(true);
}
