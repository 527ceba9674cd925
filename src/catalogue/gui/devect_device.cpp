// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/gui/devect_device.h"

#include "catalogue/detection_rules.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "engine/front_end.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// Reads the chip's ID over the USB link, lists the catalogue devices that match and commits the
// one the user double-clicks. Opening the dialog only checks the connection; detect repeats the
// checks and then reads the ID while it has the link. The link is tried, not waited for, so the
// window stays responsive while the worker uses it. The flag defined here tells the main window
// that the selection may have changed.
uint32_t AutoDetectDeviceFlag = 0;

namespace {
const UiText notConnected{"usb Not connect!", "usb未连接!"};
const UiText connectedOk{"usb connect = ok!", "usb连接成功!"};
const UiText idError{"read ID = error!", "读芯片ID = 错误!"};
// A link the worker holds: this thread never waits for it.
const UiText linkBusy{"usb busy.. !", "usb 忙碌 !"};

} // namespace

// The returned function keeps a reference to link, so link must outlive it; both callers use a
// local that lasts to the end of their function. Clearing linkRefused_ first means that a precheck
// which ends before trying the link is not reported as busy.
std::function<bool()> devect_device::linkTaker(usbLinkTry& link)
{
    linkRefused_ = false;
    return [this, &link] {
        linkRefused_ = !link.acquire();
        return !linkRefused_;
    };
}

void devect_device::showRefusal(uint32_t precheck, const FrontEndLine& why)
{
    switch (precheck) {
    case precheckMailboxBusy: // a command in the mailbox owns the link and the selection
        labelStatus->setText(textOf(why));
        break;
    case precheckNoStatus:
        // The same precheck code covers a link held elsewhere and a programmer that does not
        // answer; linkRefused_ tells them apart.
        labelStatus->setText(L(linkRefused_ ? linkBusy : notConnected));
        break;
    default:
        labelStatus->setText(L(notConnected));
        break;
    }
}

devect_device::devect_device(QWidget* parent) : QDialog(parent)
{
    setObjectName("devect_device");
    setWindowTitle(L({"devect device", "型号检测"}));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(L({"Status:", "状态:"}), this), 0, 0);
    labelStatus = new QLabel(this);
    labelStatus->setObjectName("labelStatus");
    g->addWidget(labelStatus, 0, 1);
    g->addWidget(new QLabel(L({"Read ID:", "读入ID:"}), this), 1, 0);
    labelId = new QLabel("0000 0000", this);
    labelId->setObjectName("labelId");
    g->addWidget(labelId, 1, 1);
    listBox1 = new QListWidget(this);
    listBox1->setObjectName("listBox1");
    listBox1->setAccessibleName(L({"Devices with the ID read", "与读入ID相符的芯片"}));
    g->addWidget(listBox1, 2, 0, 1, 2);
    buttonDetect = new QPushButton(L({"Devect", "检测"}), this);
    buttonDetect->setObjectName("buttonDetect");
    buttonCancel = new QPushButton(L({"Cancel", "取消"}), this);
    buttonCancel->setObjectName("buttonCancel");
    g->addWidget(buttonDetect, 3, 0);
    g->addWidget(buttonCancel, 3, 1);
    connect(buttonDetect, &QPushButton::clicked, this, &devect_device::detect);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(listBox1, &QListWidget::itemDoubleClicked, this, &devect_device::listBox1_DoubleClick);

    usbLinkTry link;
    FrontEndLine why;
    const uint32_t r = front_end_precheck(&why, linkTaker(link));
    if (r == 0)
        labelStatus->setText(L(connectedOk));
    else
        showRefusal(r, why);
}

void devect_device::detect()
{
    // The whole detection is one stretch on the link, taken without waiting.
    // The same checks as before every operation: no ID is read through an
    // application of another chip family.
    usbLinkTry link;
    // checksOnly runs the checks without handing an operation to the worker, since the ID is read
    // directly below.
    const FrontEndPost p = front_end_post(0, {}, linkTaker(link), FrontEndPostKind::checksOnly);
    // Tested before precheck, because this refusal brings its own text in p.why and showRefusal
    // would not show it for every code.
    if (p.noAppImage) {
        labelStatus->setText(textOf(p.why));
        return;
    }
    if (p.precheck != 0) {
        showRefusal(p.precheck, p.why);
        return;
    }
    // A failed pre-operation check reports through the message list.
    if (!p.ready) return;
    const DetectedId detected = front_end_detect_id();
    if (!detected.read) labelStatus->setText(L(idError));
    const uint32_t id = detected.id;
    labelId->setText(QString::fromStdString(decToHex(int32_t(id))));
    // The second test for failure: a read can complete and still deliver the marker value instead
    // of an ID.
    if (id == failedChipId) labelStatus->setText(L(idError));
    // Cleared on every completed attempt, so names found for a previous chip cannot be picked for
    // this one.
    listBox1->clear();
    for (const std::string& n : devicesWithId(id))
        listBox1->addItem(fromNarrow(n.c_str()));
}

void devect_device::listBox1_DoubleClick(QListWidgetItem* item)
{
    if (!item || item->text().isEmpty()) return;
    // Committing replaces fhead, manuf and devi, which a running command may still be using, so
    // the choice is refused until sending is idle.
    if (!usb_send_idle()) {
        labelStatus->setText(textOf(front_end_busy_line()));
        return;
    }
    AutoDetectDeviceFlag = 0;
    // The list holds Unicode text while the catalogue compares record bytes, so the name is
    // converted back before the search.
    selectDetectedDevice(sysTochar(item->text().toStdString()));
    // Raised only after the commit, so whoever sees it set finds the new records in place.
    AutoDetectDeviceFlag = 1;
    accept();
}
