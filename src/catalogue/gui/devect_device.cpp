#include "catalogue/gui/devect_device.h"

#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "engine/firmware.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstring>

uint32_t AutoDetectDeviceFlag = 0;

namespace {
const UiText notConnected{"usb Not connect!", "usb未连接!"};
const UiText connectedOk{"usb connect = ok!", "usb连接成功!"};
const UiText idError{"read ID = error!", "读芯片ID = 错误!"};
} // namespace

std::vector<std::string> devicesWithId(uint32_t id)
{
    std::vector<std::string> out;
    uint32_t count = fhead.deviceCount;
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t off = uint64_t(fhead.deviceTableOffset) + uint64_t(k) * sizeof(device_def);
        if (off + sizeof(device_def) > deviceBuffSize) break;
        device_def d;
        memcpy(&d, device_buff + off, sizeof d);
        if ((d.chipType == 1 || d.chipType == 2) && uint32_t(d.chipId) == id)
            out.emplace_back(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName));
    }
    return out;
}

bool selectDetectedDevice(const std::string& name)
{
    size_t n = name.size();
    uint32_t manufs = fhead.manufCount;
    for (uint32_t i = 0; i < manufs && i < catalogueMaxManufacturers; ++i) {
        manuf_def m;
        uint32_t moff = catalogueManufTableOffset + i * uint32_t(sizeof m);
        memcpy(&m, device_buff + moff, sizeof m);
        for (uint32_t j = 0; j < m.deviceCount; ++j) {
            uint64_t off = uint64_t(m.firstDeviceOffset) + uint64_t(j) * sizeof(device_def);
            if (off < catalogueDeviceTableOffset || off + sizeof(device_def) > deviceBuffSize) break;
            device_def d;
            memcpy(&d, device_buff + off, sizeof d);
            if (n > sizeof d.deviceName || memcmp(d.deviceName, name.data(), n) != 0) continue;
            sfhead = fhead;
            sdevi = d;
            smanuf = m;
            sfhead.currManufIndex = i;
            sfhead.currDeviceIndex = j;
            sfhead.currManufOffset = moff;
            sfhead.currDeviceOffset = uint32_t(off);
            commit_selection();
            return true;
        }
    }
    return false;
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

    if (UsbConnectStatus != 1 || cusb.ReadStatus() != 0)
        labelStatus->setText(L(notConnected));
    else
        labelStatus->setText(L(connectedOk));
}

void devect_device::detect()
{
    if (UsbConnectStatus != 1 || cusb.ReadStatus() != 0) {
        labelStatus->setText(L(notConnected));
        return;
    }
    // Detection uses the link from this thread; the worker must be idle.
    if (!usb_send_idle()) return;
    if (check_app_work_download() != 0) return;
    uint32_t id = 0xFFFFFE;
    {
        usbLinkLock lock;
        cusb.ObjInit();
        uint32_t r = cusb.ObjReadID_9F();
        if (r != 0) r = cusb.ObjReadID_90();
        if (r != 0) labelStatus->setText(L(idError));
        id = uint32_t(inBuff64[32]) | uint32_t(inBuff64[33]) << 8 | uint32_t(inBuff64[34]) << 16;
        cusb.ObjUnInit();
    }
    labelId->setText(QString::fromStdString(decToHex(int32_t(id))));
    if (id == 0xFFFFFE) labelStatus->setText(L(idError));
    listBox1->clear();
    for (const std::string& n : devicesWithId(id)) listBox1->addItem(fromNarrow(n.c_str()));
}

void devect_device::listBox1_DoubleClick(QListWidgetItem* item)
{
    if (!item || item->text().isEmpty()) return;
    AutoDetectDeviceFlag = 0;
    selectDetectedDevice(sysTochar(item->text().toStdString()));
    AutoDetectDeviceFlag = 1;
    accept();
}
