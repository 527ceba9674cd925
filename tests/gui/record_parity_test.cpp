// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the command line put the same 2048-byte settings record
// into the programmer: after start-up and after a chip change, for a chip of
// every type, both front ends' records are compared byte for byte, and the
// fields the two used to disagree on are checked against their rules.
#include "gui_fixture.h"

#include "catalogue/device_file.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/records.h"
#include "cli.h"
#include "commands.h"
#include "common/wusb.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "options.h"
#include "output.h"
#include "ui/info_window.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using guitest::resetAll;

using Record = std::array<uint8_t, sizeof(wusb_def)>;

Record current()
{
    Record r;
    std::memcpy(r.data(), &wusb, r.size());
    return r;
}

// The bytes where the two records differ, for the failure message.
std::string differences(const Record& window, const Record& cli)
{
    std::ostringstream out;
    for (size_t i = 0; i < window.size(); ++i)
        if (window[i] != cli[i])
            out << " [" << i << "] window " << int(window[i]) << " cli " << int(cli[i]) << ";";
    return out.str();
}

struct Chip {
    const char* maker;
    const char* device;
};

// One chip of every type, and a NAND chip of each vendor table.
const Chip norChip{"Winbond", "W25Q64JV"};
const Chip eepromChip{"ATMEL", "AT24C02"};
const Chip chips[] = {norChip,    {"Macronix", "MX35LF1GE4AB"}, {"Winbond", "W25N512GV"},
                      eepromChip, {"ST", "M93C46 [x16]"},       {"ATMEL", "ATtiny13A"}};

class RecordParity : public guitest::WindowTest {
  protected:
    void SetUp() override
    {
        guitest::WindowTest::SetUp();
        // No programmer: nothing the worker learns on a connection reaches
        // the record while it is compared.
        setUsbTransport(std::make_unique<emu::InProcessTransport>(*bus_));
    }
    // Makes the chip current in the run folder's catalogue file, with the
    // SPI clock of the speed dialog when given.
    void storeCurrent(const Chip& c, std::optional<uint16_t> spiSpeed = {})
    {
        resetAll();
        chooseChip(c.maker, c.device, 0, [&] {
            if (spiSpeed) fhead.spiSpeedCode = *spiSpeed;
        });
    }
    void closeWindow()
    {
        window_.reset();
        usb_send::usb_Colse();
    }

    void openWindow() { EXPECT_TRUE(open().startupComplete()); }
    // The Device menu's selection, committing `to`: the dialog opens on the
    // current chip, and OK commits it.
    void chooseInWindow(const Chip& to)
    {
        uint32_t mi = 0, di = 0;
        ASSERT_TRUE(catalogue_find(to.maker, to.device, mi, di));
        ASSERT_TRUE(catalogue_select(mi, di));
        QTimer::singleShot(0, [] {
            if (auto* dlg = qobject_cast<select_device*>(QApplication::activeModalWidget()))
                dlg->button1->click();
        });
        window_->selectDeviceToolStripMenuItem->trigger();
        EXPECT_EQ(devSelButton, 1u);
    }
    // The window's record after its start-up, and after choosing `to` in
    // the chip selection when given.
    Record windowRecord(const Chip* to = nullptr)
    {
        openWindow();
        if (to) chooseInWindow(*to);
        Record r = current();
        closeWindow();
        return r;
    }
    // The command line's record with the catalogue's current chip, or with
    // --chip `to`.
    Record cliRecord(const Chip* to = nullptr)
    {
        CliOptions opt;
        opt.appDir = QDir::currentPath().toStdString();
        if (to) opt.chip = to->device;
        // The answer to an ID mismatch as the stored option gives it (0:
        // ask), which the window takes from the catalogue.
        opt.onIdMismatch = IdMismatch::save;
        CliIo io;
        io.out = std::tmpfile();
        io.err = std::tmpfile();
        Printer printer(io.out, io.err, false, false);
        CommandContext c{opt, printer, io};
        EXPECT_TRUE(prepareCatalogue(c, true));
        std::fclose(io.out);
        std::fclose(io.err);
        return current();
    }
};

// What the rules give the fields the two front ends once set differently.
void expectPrescribed(const Chip& c, const Record& r)
{
    wusb_def w;
    std::memcpy(&w, r.data(), sizeof w);
    const std::string name = c.device;
    SCOPED_TRACE(name);
    EXPECT_EQ(w.areaFlashSel, 1);
    EXPECT_EQ(uint16_t(w.spiSpeedCode), spiSpeedNormal); // the stored clock
    const bool spi = w.chipType == chipTypeSpiNor || w.chipType == chipTypeSpiNand;
    EXPECT_EQ(w.spiIoMode, spi ? 1 : 0); // the list shows "X1: Standard SPI"
    if (!spi) {
        EXPECT_EQ(w.areaSecRegSel, 0);
        EXPECT_EQ(w.areaConfigSel, 0);
    }
    if (w.chipType != chipTypeSpiNand) return;
    EXPECT_EQ(uint16_t(w.nandPageSize), 2048);
    EXPECT_EQ(uint16_t(w.nandSpareSize), 64);
    EXPECT_EQ(uint32_t(w.nandBlockSize), 131072u);
    EXPECT_EQ(w.nandEccEnable, 1);
    EXPECT_EQ(uint16_t(w.nandPageSizeB), 2048);
    EXPECT_EQ(uint16_t(w.nandProgPageSize), 2048);
    EXPECT_EQ(uint16_t(w.nandEccFrameSize), 512);
    EXPECT_EQ(w.nandEccMaxBits, 2);
    EXPECT_EQ(w.nandAutoSetting, 1);
    const uint16_t blocks = uint16_t(uint32_t(w.chipSize) / 131072u);
    EXPECT_EQ(uint16_t(w.nandLastBlock), blocks);
    EXPECT_EQ(uint16_t(w.nandBlockCount), blocks);
    EXPECT_EQ(w.nandCheckBootBlock, 1);
    EXPECT_EQ(uint16_t(w.nandBootBlockCount), 1);
    EXPECT_EQ(w.nandIgnoreBadOnErase, 1);
    EXPECT_EQ(w.nandMarkBadOnFail, 1);
}

TEST_F(RecordParity, AfterStartUpBothFrontEndsHoldTheSameRecord)
{
    for (const Chip& c : chips) {
        storeCurrent(c);
        const Record window = windowRecord();
        resetAll();
        const Record cli = cliRecord();
        EXPECT_TRUE(window == cli) << c.device << ":" << differences(window, cli);
        expectPrescribed(c, window);
        expectPrescribed(c, cli);
    }
}

TEST_F(RecordParity, AfterAChipChangeBothFrontEndsHoldTheSameRecord)
{
    // From an SPI NOR chip with security registers and register defaults to
    // every other type, and from an MCU back to it.
    for (const Chip& to : chips) {
        const Chip from = &to == &chips[0] ? chips[std::size(chips) - 1] : norChip;
        storeCurrent(from);
        const Record window = windowRecord(&to);
        storeCurrent(from);
        const Record cli = cliRecord(&to);
        EXPECT_TRUE(window == cli) << from.device << " -> " << to.device << ":" << differences(window, cli);
        expectPrescribed(to, window);
        expectPrescribed(to, cli);
    }
}

// The SPI clock: the stored one at start-up (an unknown code becomes the
// normal clock), and over a chip change the one the user set.
TEST_F(RecordParity, TheStoredClockAtStartUpAndTheUsersOverAChipChange)
{
    struct Case {
        uint16_t stored, started;
    } cases[] = {{spiSpeedSlow, spiSpeedSlow}, {0x1234, spiSpeedNormal}};
    for (const Case& c : cases) {
        storeCurrent(norChip, c.stored);
        openWindow();
        EXPECT_EQ(uint16_t(wusb.spiSpeedCode), c.started);
        window_->comboBox2->textActivated("Fast 42MHz");
        ASSERT_EQ(uint16_t(wusb.spiSpeedCode), spiSpeedFast);
        chooseInWindow(eepromChip);
        EXPECT_EQ(uint16_t(wusb.spiSpeedCode), spiSpeedFast);
        EXPECT_EQ(window_->comboBox2->currentIndex(), 0);
        closeWindow();
    }
}

// A chip change whose programmer application is missing goes on, and the
// window says so after the new chip's lines, where it stays in view. No
// command is posted until a chip with its application is current: the
// programmer would get the application of the chip before.
TEST_F(RecordParity, AMissingApplicationOnAChipChangeStaysInViewAndRefusesCommands)
{
    storeCurrent(norChip);
    fs::remove("Core/I2C24");
    openWindow();
    chooseInWindow(eepromChip);
    const QStringList texts = this->texts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts[0].startsWith("Manufacturer: "));
    EXPECT_EQ(texts[3], "app file load error,Please download and install again !");
    EXPECT_EQ(window_->richTextBox1->lines().back().meaning, TextMeaning::Failure);
    EXPECT_EQ(wusb.chipType, chipTypeI2cEeprom); // the change went on

    const QString noApp = "app file load error,Please download and install again !";
    auto lastLine = [this] {
        const auto lines = window_->richTextBox1->lines();
        return lines.isEmpty() ? QString() : lines.back().text;
    };
    window_->richTextBox1->clear();
    window_->postCommand(funcProgram);
    EXPECT_EQ(lastLine(), noApp);
    EXPECT_EQ(usb_send_func.load(), 0u);

    chooseInWindow(norChip);
    window_->richTextBox1->clear();
    window_->postCommand(funcProgram);
    EXPECT_EQ(lastLine(), "usb not Connent !"); // on to the usual checks
}

} // namespace
