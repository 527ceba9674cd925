// SPDX-License-Identifier: GPL-3.0-or-later
// The detection dialog: the devices sharing the read ID, the fallback
// reads, and what it commits.
#include "catalogue_dialogs.h"

#include "engine/event_lines.h"

#include <filesystem>

namespace {

using namespace guitest;

TEST_F(Dialogs, DetectionListsSpiDevicesSharingTheIdAndCommitsTheDoubleClickedOne)
{
    load("Winbond", "W25Q64JV");
    // An I2C and an MCU record that happen to carry the same ID are not listed.
    setRecordId(deviceOffset("ST", "M24C02"), 0x1840EF);
    setRecordId(deviceOffset("ATMEL", "ATtiny13A"), 0x1840EF);
    storeAndReset();
    attachCatalogueChip("Winbond/W25Q128JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    QStringList listed;
    QString status, id, opening;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        opening = d->labelStatus->text();
        EXPECT_EQ(d->labelId->text(), "0000 0000");
        d->buttonDetect->click();
        listed = items(d->listBox1);
        status = d->labelStatus->text();
        id = d->labelId->text();
        doubleClick(d->listBox1, 3);
    });
    w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_TRUE(answer.strays().isEmpty()) << answer.strays().join("|").toStdString();
    EXPECT_EQ(opening, "usb connect = ok!");
    EXPECT_EQ(status, "usb connect = ok!");
    EXPECT_EQ(id, "0018 40EF");
    EXPECT_EQ(listed, (QStringList{"W25Q128BV", "W25Q128FV", "W25Q128JV", "W25Q128JV [SOP16]"}));
    EXPECT_STREQ(devi.deviceName, "W25Q128JV [SOP16]");
    EXPECT_EQ(wusb.pinsMode, 16); // the window derived the new device
    EXPECT_EQ(AutoDetectDeviceFlag, 0u);
    fhead_def stored;
    std::memcpy(&stored, device_buff, sizeof stored);
    EXPECT_EQ(uint32_t(stored.currDeviceOffset), deviceOffset("Winbond", "W25Q128JV [SOP16]"));
}

TEST_F(Dialogs, DetectedNameThatBeginsAnEarlierNameSelectsTheListedDevice)
{
    // FM25G02 is listed for its ID; FM25G02B, another chip, comes first.
    load("Fudan Microelect", "FM25G02");
    storeAndReset();
    attachCatalogueChip("Fudan Microelect/FM25G02");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    QStringList listed;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        d->buttonDetect->click();
        listed = items(d->listBox1);
        if (!listed.isEmpty()) doubleClick(d->listBox1, 0);
    });
    w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    EXPECT_EQ(listed, QStringList{"FM25G02"});
    EXPECT_STREQ(devi.deviceName, "FM25G02");
    EXPECT_EQ(uint32_t(devi.chipId), 0xF2A1u);
}

TEST_F(Dialogs, FailedJedecReadFallsBackToTheManufacturerDeviceRead)
{
    load("Winbond", "W25Q64JV");
    storeAndReset();
    emu::ChipParams p = catalogueChip("Winbond/W25Q128JV");
    p.id90 = 0x44BF; // answers the 0x90 read like an SST25VF040
    attach(p);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    // Without the worker's connection poll the exchanges of one detection
    // are the same every time, so a fault can be aimed at the JEDEC read: its
    // reply is dropped, the read times out.
    usb_send::usb_Colse();
    ASSERT_TRUE(cusb.Connent());
    UsbConnectStatus = 1;
    QString first, faulted, status;
    QStringList listed;
    uint64_t jedec = 0;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        d->buttonDetect->click(); // installs the application first
        first = d->labelId->text();
        ASSERT_TRUE(programmer_->setFaultScript(""));
        programmer_->clearLog();
        d->buttonDetect->click();
        for (const auto& e : programmer_->transferLog())
            if (e.kind == emu::TransferLogEntry::Command && e.chipOp == opReadID_9F) jedec = e.exchange;
        ASSERT_GT(jedec, 0u);
        ASSERT_TRUE(programmer_->setFaultScript("drop@" + std::to_string(jedec)));
        d->buttonDetect->click();
        faulted = d->labelId->text();
        status = d->labelStatus->text();
        listed = items(d->listBox1);
    });
    w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(first, "0018 40EF");
    EXPECT_EQ(faulted, "0000 44BF");
    EXPECT_EQ(status, "usb connect = ok!");
    EXPECT_EQ(listed, QStringList{"SST25VF040"});
    EXPECT_STREQ(devi.deviceName, "W25Q64JV"); // closed without a choice
}

// Once the current chip's programmer application is missing, detection
// reads no ID through the application of the chip before, and mass
// production starts nothing: both are refused as Program is.
TEST_F(Dialogs, NoDetectionAndNoMassProductionWhileTheChipsApplicationIsMissing)
{
    load("Winbond", "W25Q64JV");
    storeAndReset();
    attachCatalogueChip("Winbond/W25N512GV");
    std::filesystem::remove("Core/SPINAND");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    const QString noApp = "app file load error,Please download and install again !";
    {
        // Detected under the NOR chip's application, the NAND chip is committed.
        ModalAnswerer<devect_device> change([&](devect_device* d) {
            d->buttonDetect->click();
            const int row = int(items(d->listBox1).indexOf("W25N512GV"));
            if (row >= 0) doubleClick(d->listBox1, row);
        });
        w.AutoDetectDeviceTypeToolStripMenuItem_Click();
    }
    ASSERT_STREQ(devi.deviceName, "W25N512GV");
    ASSERT_TRUE(lines().contains(noApp)) << lines().join("|").toStdString();
    const std::string heldApp = programmer_->appName();

    programmer_->clearLog();
    QString status;
    int listed = -1;
    {
        ModalAnswerer<devect_device> again([&](devect_device* d) {
            d->buttonDetect->click();
            status = d->labelStatus->text();
            listed = d->listBox1->count();
        });
        w.AutoDetectDeviceTypeToolStripMenuItem_Click();
        EXPECT_EQ(again.answered(), 1);
    }
    EXPECT_EQ(status, noApp);
    EXPECT_EQ(listed, 0);
    for (const auto& e : programmer_->transferLog())
        EXPECT_FALSE(e.kind == emu::TransferLogEntry::Command && e.chipOp == opReadID_9F) << "no ID read";
    EXPECT_EQ(programmer_->appName(), heldApp) << "no application written";

    // The chip sits in the socket: each tick finds it and is refused.
    w.mass_product();
    ASSERT_TRUE(waitFor([&] { return lines().contains(noApp); }, 10000)) << lines().join("|").toStdString();
    QTest::qWait(1700);
    EXPECT_EQ(lines().front(), "Mass program Switch = ON!");
    EXPECT_EQ(lines().back(), noApp) << "one reason in view, not one more per tick";
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(usb_send_func.load(), 0u);
    EXPECT_EQ(w.ok_number + w.fail_number, 0u) << "no chip was started";
    w.mass_product();
}

TEST_F(Dialogs, DetectionWithoutProgrammerOrCancelledChangesNothing)
{
    load("Winbond", "W25Q64JV", 1);
    fhead_def before = fhead;
    AutoDetectDeviceFlag = 0;
    ModalAnswerer<devect_device> answer([&](devect_device* d) {
        EXPECT_EQ(d->windowTitle(), "型号检测");
        EXPECT_EQ(d->labelStatus->text(), "usb未连接!");
        d->buttonDetect->click();
        EXPECT_EQ(d->labelStatus->text(), "usb未连接!");
        EXPECT_EQ(d->listBox1->count(), 0);
        EXPECT_EQ(d->buttonDetect->text(), "检测");
        EXPECT_EQ(d->buttonCancel->text(), "取消");
        d->buttonCancel->click();
    });
    devect_device dlg;
    dlg.exec();
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_EQ(AutoDetectDeviceFlag, 0u);
    EXPECT_EQ(std::memcmp(&before, &fhead, sizeof before), 0);
}

} // namespace
