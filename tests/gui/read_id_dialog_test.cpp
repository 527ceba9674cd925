// SPDX-License-Identifier: GPL-3.0-or-later
// The ID read dialog and the question when the chip's ID is not the
// catalogue's.
#include "catalogue_dialogs.h"

namespace {

using namespace guitest;

// An ID is shown as two 16-bit halves in hex: 0x1640EF reads 0016 40EF. Save needs a catalogue ID
// of 0 and a read that did not fail; a mismatch by itself leaves it grey.
TEST_F(Dialogs, ReadIdOffersSaveOnlyWithoutCatalogueIdAndClosesOnAFailedRead)
{
    load("Winbond", "W25Q64JV");
    {
        ReadID dlg(0x1640EF);
        EXPECT_EQ(dlg.textChipId->text(), "0016 40EF");
        EXPECT_EQ(dlg.textLibId->text(), "0017 40EF");
        EXPECT_FALSE(dlg.buttonSave->isEnabled());
        EXPECT_FALSE(dlg.closesAtOnce());
        EXPECT_EQ(msgstr.answer, 1);
    }
    devi.chipId = 0;
    {
        ReadID dlg(0x1740EF);
        EXPECT_TRUE(dlg.buttonSave->isEnabled());
        EXPECT_EQ(dlg.textLibId->text(), "0000 0000");
    }
    // A value other than 1, so that the 1 checked below must come from constructing the dialog.
    msgstr.answer = 3;
    // 0xFFFFFE counts as a failed read. The catalogue ID is still 0 here, which would otherwise
    // allow Save, so the failure takes precedence.
    ReadID failed(0xFFFFFE);
    EXPECT_TRUE(failed.closesAtOnce());
    EXPECT_FALSE(failed.buttonSave->isEnabled());
    EXPECT_EQ(msgstr.answer, 1);

    wusb.languageFlag = 1;
    ReadID cn(0x1740EF);
    EXPECT_EQ(cn.windowTitle(), "读芯片ID");
    QStringList captions;
    for (QLabel* l : cn.findChildren<QLabel*>())
        captions << l->text();
    for (QGroupBox* g : cn.findChildren<QGroupBox*>())
        captions << g->title();
    for (const char* t : {"读芯片ID：", "芯片库ID：", "手动处理", "终止操作", "继续操作", "手动保存到芯片库"})
        EXPECT_TRUE(captions.contains(t)) << t;
    EXPECT_EQ(cn.buttonEnd->text(), "结束");
    EXPECT_EQ(cn.buttonSkip->text(), "跳过");
    EXPECT_EQ(cn.buttonSave->text(), "保存");
}

TEST_F(Dialogs, IdMismatchAnswersEndAndSkipTheOperation)
{
    load("Winbond", "W25Q64JV");
    fhead.checkIdEnable = 1;
    fhead.idErrorAction = 0; // ask
    storeAndReset();
    // The attached chip answers 0x1640EF while the current one expects 0x1740EF, which raises the
    // question in each of the runs below.
    attachCatalogueChip("Winbond/W25Q32JV");
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    ASSERT_EQ(wusb.checkIdEnable, 1);
    struct Case {
        const char* button;
        bool goesOn;
    } cases[] = {{"buttonEnd", false}, {"buttonSkip", true}, {nullptr, false}};
    for (const Case& c : cases) {
        QString shownId;
        ModalAnswerer<ReadID> answer([&](ReadID* d) {
            shownId = d->textChipId->text();
            EXPECT_FALSE(d->buttonSave->isEnabled());
            if (c.button) d->findChild<QPushButton*>(c.button)->click();
        });
        ASSERT_TRUE(runCommand(funcBlank));
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(shownId, "0016 40EF");
        // The Skip case runs right after End has produced this line, so the check relies on
        // lines() holding the current command's output only.
        EXPECT_EQ(lines().contains("Read ID = Fail！"), !c.goesOn) << lines().join("|").toStdString();
        // Either outcome will do: what counts is whether the blank check ran at all.
        bool blankRan = lines().contains("Blank OK!") || lines().contains("Blank Fail!");
        EXPECT_EQ(blankRan, c.goesOn) << lines().join("|").toStdString();
    }
}

TEST_F(Dialogs, SaveStoresTheChipIdSoTheNextOperationPassesTheCheck)
{
    emu::ChipParams chip = catalogueChip("Winbond/W25Q64JV"); // before the record loses its ID
    load("Winbond", "W25Q64JV");
    // Taken before storeAndReset() and used again at the end to find the same record in the file.
    const uint32_t offset = fhead.currDeviceOffset;
    setRecordId(offset, 0);
    fhead.checkIdEnable = 1;
    fhead.idErrorAction = 0;
    storeAndReset();
    attach(chip);
    app::main& w = open();
    ASSERT_TRUE(w.startupComplete());
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus == 1; }));
    ASSERT_EQ(uint32_t(devi.chipId), 0u);
    // Declared outside both commands, so its count covers the two runs together and would reach 2
    // if the question came up again.
    ModalAnswerer<ReadID> answer([&](ReadID* d) {
        EXPECT_TRUE(d->buttonSave->isEnabled());
        d->buttonSave->click();
    });
    ASSERT_TRUE(runCommand(funcBlank));
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_FALSE(lines().contains("Read ID = Fail！")) << lines().join("|").toStdString();
    EXPECT_EQ(uint32_t(devi.chipId), 0x1740EFu);
    // Saving also updates the split copy in wusb: 0x1740EF gives 0x40EF as the low half and 0x0017
    // as the high half.
    EXPECT_EQ(wusb.chipIdLow, 0x40EF);
    EXPECT_EQ(wusb.chipIdHigh, 0x0017);
    // The file on disk holds the ID in that device's record.
    std::ifstream f("device/torva32.dev", std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GE(file.size(), offset + sizeof(device_def));
    device_def stored;
    // Copied out instead of cast in place, since the offset need not be aligned for device_def.
    std::memcpy(&stored, file.data() + offset, sizeof stored);
    EXPECT_EQ(uint32_t(stored.chipId), 0x1740EFu);
    // The matching name shows that the ID was written to this device's record and not to a
    // neighbour's.
    EXPECT_STREQ(stored.deviceName, devi.deviceName);

    ASSERT_TRUE(runCommand(funcBlank));
    EXPECT_EQ(answer.answered(), 1); // no second question
    EXPECT_FALSE(lines().contains("Read ID = Fail！")) << lines().join("|").toStdString();
}

} // namespace
