// SPDX-License-Identifier: GPL-3.0-or-later
// The device selection dialog: the lists, the search, the type filter and
// what it commits.
#include "catalogue_dialogs.h"

namespace {

using namespace guitest;

// Fixture that starts from a loaded W25Q64JV and keeps copies of the committed state: the device
// buffer, its head and the device record. A test can then show that browsing in the dialog left
// them alone, or that OK wrote the new choice.
class Selection : public Dialogs {
  protected:
    // The copies have to be taken after load, because load is what puts the starting device into
    // the globals.
    void SetUp() override
    {
        Dialogs::SetUp();
        load("Winbond", "W25Q64JV");
        image_.assign(device_buff, device_buff + deviceBuffSize);
        fhead_ = fhead;
        devi_ = devi;
    }
    // The comparison is byte by byte over the whole structs and buffer, so a changed index or
    // offset counts even when the device name is still the same.
    bool unchanged() const
    {
        return std::memcmp(&fhead_, &fhead, sizeof fhead) == 0 &&
               std::memcmp(&devi_, &devi, sizeof devi) == 0 &&
               std::memcmp(image_.data(), device_buff, deviceBuffSize) == 0;
    }
    std::vector<uint8_t> image_;
    fhead_def fhead_;
    device_def devi_;
};

TEST_F(Selection, OpensOnTheCurrentDeviceWithItsData)
{
    select_device dlg;
    EXPECT_EQ(dlg.textSearch->text(), "W25Q64JV");
    // On opening, both lists hold just the current entry and not the whole catalogue.
    EXPECT_EQ(items(dlg.listManuf), QStringList{"Winbond"});
    EXPECT_EQ(items(dlg.listDev), QStringList{"W25Q64JV"});
    EXPECT_EQ(dlg.listManuf->currentRow(), 0);
    EXPECT_EQ(dlg.listDev->currentRow(), 0);
    EXPECT_TRUE(dlg.radioSPI->isChecked());
    EXPECT_EQ(dlg.textBox1->text(), "8");
    EXPECT_EQ(dlg.textBox2->text(), "3.3");
    EXPECT_EQ(dlg.textBox3->text(), "0017 40EF");
    EXPECT_EQ(dlg.textTotalManuf->text(), QString::number(uint32_t(fhead.manufCount)));
    EXPECT_EQ(dlg.textTotalDevice->text(), QString::number(uint32_t(fhead.deviceCount)));
    EXPECT_EQ(dlg.textCurrentManuf->text(), QString::number(uint32_t(fhead.currManufIndex)));
    EXPECT_EQ(dlg.textCurrentDevice->text(), QString::number(uint32_t(fhead.currDeviceIndex)));
    EXPECT_EQ(ISfind, 0u);
    EXPECT_EQ(DevSelupPower, 1u);
    EXPECT_EQ(manufLogoKey(dlg.logoIndex), "WINBOND.ico");
    // OK at once commits the current device again.
    dlg.button1->click();
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_TRUE(unchanged());
}

TEST_F(Selection, CaptionsInBothLanguages)
{
    struct Case {
        uint8_t lang;
        QStringList want;
    } cases[] = {
        {0,
         {"select_device", "Search", "Type", "Manufacturer", "Device", "manuf total", "device total",
          "current manuf index", "current device index", "pins mode:", "voltage:", "device ID:", "OK",
          "Cancel"}},
        {1,
         {"器件选择", "查找", "类型", "厂商", "器件", "厂商总数", "器件总数", "当前厂商引索", "当前器件引索",
          "引脚模式:", "工作电压:", "器件ID:", "确定", "取消"}},
    };
    for (const Case& c : cases) {
        wusb.languageFlag = c.lang;
        select_device dlg;
        // The expected lists follow this order of collection: window title, group titles, label
        // texts, then the two buttons. findChildren gives the widgets in child order, so moving
        // one in the dialog changes the expected list too.
        QStringList got{dlg.windowTitle()};
        for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
            got << g->title();
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (!l->text().isEmpty()) got << l->text();
        got << dlg.button1->text() << dlg.button2->text();
        EXPECT_EQ(got, c.want);
        QStringList radios;
        for (QRadioButton* r : dlg.findChildren<QRadioButton*>())
            radios << r->text();
        // The type names stay the same in both languages, so one list serves both cases.
        EXPECT_EQ(radios, (QStringList{"ALL", "SPI NOR FLASH", "SPI NAND FLASH", "I2C EEPROM", "MicroWire",
                                       "MCU/MPU"}));
    }
}

TEST_F(Selection, SearchRearmsAfterASecondAndShowsTheFirstManufacturersMatchesLater)
{
    select_device dlg;
    dlg.show();
    // The search runs inside setText: the checks that follow look at its result without waiting.
    dlg.textSearch->setText("25q128");
    EXPECT_EQ(ISfind, 1u);
    EXPECT_TRUE(dlg.radioALL->isChecked());
    // One device per manufacturer at first, manufacturers sorted.
    QStringList makers = items(dlg.listManuf);
    ASSERT_GE(makers.size(), 2);
    QStringList sorted = makers;
    sorted.sort();
    EXPECT_EQ(makers, sorted);
    // With one device for each manufacturer found, both lists must be equally long.
    EXPECT_EQ(dlg.listDev->count(), makers.size());
    EXPECT_TRUE(items(dlg.listManuf).contains("Winbond"));
    // Zero means the box is disarmed after a search; it goes back to 1 when the second is over.
    EXPECT_EQ(DevSelupPower, 0u);
    // The manufacturer pass then lists all matches of the first one.
    const QString first = makers.front();
    // timer2 drives the manufacturer pass, so the device list is complete once it has stopped.
    ASSERT_TRUE(waitFor([&] { return !dlg.timer2->isActive(); }));
    QStringList devs = items(dlg.listDev);
    ASSERT_FALSE(devs.isEmpty());
    for (const QString& d : devs)
        EXPECT_TRUE(d.toUpper().contains("25Q128")) << d.toStdString();
    EXPECT_EQ(dlg.listDev->currentRow(), 0);
    // sdevi, smanuf and sfhead carry the choice being browsed, while devi, manuf and fhead carry
    // the committed one. OK is what moves the first into the second.
    EXPECT_EQ(QString(sdevi.deviceName), devs.front());
    EXPECT_EQ(QString(smanuf.manufName), first);
    // Eight hex digits and the blank between the groups make nine characters, as in 0017 40EF.
    EXPECT_EQ(dlg.textBox3->text().size(), 9);
    EXPECT_EQ(dlg.textCurrentDevice->text(), QString::number(uint32_t(sfhead.currDeviceIndex)));

    // Within the second a change starts no search; the text is searched
    // when the box is armed again.
    ASSERT_EQ(DevSelupPower, 0u);
    dlg.textSearch->setText("W25Q64J");
    EXPECT_EQ(items(dlg.listDev), devs);
    // The wait below notices the new search by this name leaving the list. A first manufacturer
    // that also matches the new text would stay there and the wait would run out.
    ASSERT_NE(first, "Winbond");
    ASSERT_TRUE(waitFor([&] { return !items(dlg.listManuf).contains(first); }, 3000));
    EXPECT_EQ(DevSelupPower, 0u); // that search re-arms the box for another second
    EXPECT_TRUE(items(dlg.listManuf).contains("Winbond"));
    for (const QString& d : items(dlg.listDev))
        EXPECT_TRUE(d.contains("W25Q64J")) << d.toStdString();

    // OK commits the choice the dialog shows, with its own indexes.
    ASSERT_TRUE(waitFor([&] { return !dlg.timer2->isActive(); }));
    // The name is copied before the click, so the check below compares with what was shown and not
    // with whatever the shared record holds afterwards.
    std::string chosen = sdevi.deviceName;
    dlg.button1->click();
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_EQ(std::string(devi.deviceName), chosen);
    // The offset is looked up again by name, which shows that the head points at the record of the
    // chosen device and not just that the name was copied.
    EXPECT_EQ(uint32_t(fhead.currDeviceOffset), deviceOffset(manuf.manufName, chosen));
}

TEST_F(Selection, TooLongSearchTextFindsNothing)
{
    select_device dlg;
    dlg.textSearch->setText(QString(24, 'W'));
    EXPECT_EQ(dlg.listManuf->count(), 0);
    EXPECT_EQ(dlg.listDev->count(), 0);
    // The text is turned down before the second pass: no timer is left running that could fill the
    // lists later.
    EXPECT_FALSE(dlg.timer2->isActive());
}

TEST_F(Selection, SearchIgnoresLetterCaseAndEmptyListsCommitNothing)
{
    for (const char* text : {"attiny85", "ATTINY85", "ATtiny85"}) {
        // A new dialog for each spelling starts with the box armed. In one dialog the second text
        // would have to wait for the second to pass.
        select_device dlg;
        dlg.textSearch->setText(text);
        EXPECT_TRUE(items(dlg.listDev).contains("ATtiny85")) << text;
        EXPECT_TRUE(dlg.button1->isEnabled());
    }
    select_device dlg;
    dlg.show();
    // A partial text picks a device; the full text then finds nothing.
    dlg.textSearch->setText("ATtiny8");
    ASSERT_FALSE(items(dlg.listDev).isEmpty());
    // The box must be armed again first, or the next text would not be searched at once and the
    // old lists would still be there.
    ASSERT_TRUE(waitFor([&] { return DevSelupPower == 1; }, 3000));
    dlg.textSearch->setText("ATtiny8zz");
    EXPECT_EQ(dlg.listManuf->count(), 0);
    EXPECT_EQ(dlg.listDev->count(), 0);
    EXPECT_FALSE(dlg.button1->isEnabled());
    // The Return key and the direct call of the handler both go round the disabled button, so the
    // handler itself has to refuse when the lists are empty.
    QTest::keyClick(dlg.textSearch, Qt::Key_Return);
    dlg.button1_Click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(devSelButton, 0u);
    EXPECT_TRUE(unchanged());
}

TEST_F(Selection, ChineseTypedIntoTheSearchBoxSearches)
{
    select_device dlg;
    dlg.show();
    dlg.textSearch->selectAll();
    dlg.textSearch->setFocus();
    // keyClicks cannot type CJK: commit it as an input method would.
    QInputMethodEvent commit;
    commit.setCommitString("存储");
    // sendEvent delivers the text before it returns, so it can be checked on the next line.
    QCoreApplication::sendEvent(dlg.textSearch, &commit);
    EXPECT_EQ(dlg.textSearch->text(), "存储");
    // This shows that a search did run, so the empty lists below are its result.
    EXPECT_EQ(ISfind, 1u);
    // No catalogue name holds these characters.
    EXPECT_EQ(dlg.listManuf->count(), 0);
    EXPECT_EQ(dlg.listDev->count(), 0);
}

TEST_F(Selection, TypeFilterListsOnlyThatTypeAndOkStillCommitsTheEarlierChoice)
{
    select_device dlg;
    dlg.show();
    dlg.radioQuad->click();
    EXPECT_EQ(ISfind, 0u);
    EXPECT_TRUE(dlg.textSearch->text().isEmpty());
    QStringList makers = items(dlg.listManuf);
    ASSERT_FALSE(makers.isEmpty());
    for (const QString& m : makers) {
        // The lookup returns 0 when the name is found and has to come first, because
        // deviceNamesOfType is given no manufacturer and works on the one just selected.
        ASSERT_EQ(find_manuf_index_addr(m.toStdString()), 0u);
        EXPECT_FALSE(deviceNamesOfType(2).empty()) << m.toStdString();
    }
    // The scans moved the scratch choice here, not the dialog: start again.
    select_device again;
    again.show();
    again.radioQuad->click();
    // Changing the type refills the lists but leaves the browsed choice alone. OK therefore
    // commits W25Q64JV although the NAND list does not show it.
    EXPECT_STREQ(sdevi.deviceName, "W25Q64JV");
    QStringList nand;
    for (const std::string& d : deviceNamesOfType(2))
        nand << QString::fromStdString(d);
    EXPECT_FALSE(nand.isEmpty());
    EXPECT_EQ(items(again.listDev), nand);
    again.button1->click();
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_STREQ(devi.deviceName, "W25Q64JV");
}

TEST_F(Selection, ManufacturerAndDeviceClicksUnderAFilterShowWhatOkCommits)
{
    select_device dlg;
    dlg.show();
    dlg.radioQuad->click();
    int row = int(items(dlg.listManuf).indexOf("Winbond"));
    // indexOf gives -1 for a missing name, and the click below needs a real row.
    ASSERT_GE(row, 0);
    // Item views take mouse events on their viewport, so the click is aimed there, at the middle
    // of the row.
    QTest::mouseClick(dlg.listManuf->viewport(), Qt::LeftButton, {},
                      dlg.listManuf->visualItemRect(dlg.listManuf->item(row)).center());
    QStringList devs = items(dlg.listDev);
    ASSERT_GE(devs.size(), 2);
    EXPECT_EQ(dlg.listDev->currentRow(), 0);
    EXPECT_EQ(QString(sdevi.deviceName), devs.front());
    EXPECT_EQ(dlg.textBox1->text(), QString::number(sdevi.pinsMode));
    QTest::mouseClick(dlg.listDev->viewport(), Qt::LeftButton, {},
                      dlg.listDev->visualItemRect(dlg.listDev->item(1)).center());
    EXPECT_EQ(QString(sdevi.deviceName), devs[1]);
    EXPECT_EQ(dlg.textCurrentDevice->text(), QString::number(uint32_t(sfhead.currDeviceIndex)));
    // Both clicks have moved the browsed choice by now, yet the committed state must still be the
    // starting one.
    EXPECT_TRUE(unchanged());
    dlg.button1->click();
    EXPECT_EQ(QString(devi.deviceName), devs[1]);
    EXPECT_EQ(devi.chipType, 2);
}

TEST_F(Selection, DoubleClickCommitsAndCloses)
{
    // exec blocks until the dialog closes, so the steps are handed over beforehand and run while
    // it is open.
    ModalAnswerer<select_device> answer([](select_device* d) {
        d->radioALL->click();
        // After a type change no manufacturer is highlighted: a double-click
        // on a device does nothing until one is clicked.
        doubleClick(d->listDev, 0);
        EXPECT_TRUE(d->isVisible());
        int maker = int(items(d->listManuf).indexOf("Winbond"));
        ASSERT_GE(maker, 0);
        // The list for all types may be longer than its window. The row has to be scrolled into
        // view, or the computed point would lie outside the viewport and the click would miss.
        d->listManuf->scrollToItem(d->listManuf->item(maker));
        QTest::mouseClick(d->listManuf->viewport(), Qt::LeftButton, {},
                          d->listManuf->visualItemRect(d->listManuf->item(maker)).center());
        int row = int(items(d->listDev).indexOf("W25Q128JV"));
        ASSERT_GE(row, 0);
        doubleClick(d->listDev, row);
        EXPECT_FALSE(d->isVisible());
    });
    select_device dlg;
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(devSelButton, 1u);
    EXPECT_STREQ(devi.deviceName, "W25Q128JV");
    // The device buffer begins with the head, so the commit must reach the stored copy as well as
    // the fhead global.
    fhead_def stored;
    std::memcpy(&stored, device_buff, sizeof stored);
    EXPECT_EQ(uint32_t(stored.currDeviceOffset), deviceOffset("Winbond", "W25Q128JV"));
}

TEST_F(Selection, CancelAndFrameCloseChangeNothing)
{
    struct Case {
        // devSelButton tells how the dialog ended: 2 for the Cancel button, 0 for closing the
        // frame, and 1 after OK in the other tests.
        bool cancel;
        uint32_t result;
    } cases[] = {{true, 2}, {false, 0}};
    for (const Case& c : cases) {
        ModalAnswerer<select_device> answer([&](select_device* d) {
            d->textSearch->setText("MX25");
            // Waiting for the pass to end makes sure a different device has been browsed before
            // the dialog closes; otherwise an unchanged state would prove little.
            EXPECT_TRUE(waitFor([&] { return !d->timer2->isActive(); }));
            if (c.cancel) d->button2->click();
        });
        select_device dlg;
        dlg.exec();
        // The checks inside the answer count only if it ran, which this confirms.
        EXPECT_EQ(answer.answered(), 1);
        EXPECT_EQ(devSelButton, c.result);
        EXPECT_TRUE(unchanged());
    }
}

} // namespace
