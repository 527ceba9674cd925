// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a production operator first uses it, against the
// in-process emulated programmer: mass production straight after start,
// a serial number past the end of the file, a file larger than the chip and
// a chip read that fails half way.
#include "gui_fixture.h"

#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "buffer/user_buff.h"
#include "common/buffers.h"
#include "common/wusb.h"
#include "engine/usb_send.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

namespace {

using namespace guitest;

constexpr uint32_t chipId = 0x1740EF; // W25Q64JV
constexpr uint32_t chipSize = 8u << 20;

class OperatorMoves : public WindowTest {
  protected:
    // The chip is chosen in the catalogue and put in the socket before the window opens, so the
    // start-up finds both in agreement. The checks are EXPECT because ASSERT needs a function that
    // returns void; a test goes on even if the connection did not come up.
    app::main& start()
    {
        chooseChip("Winbond", "W25Q64JV");
        attach(spiNorChip("chip", chipId, chipSize));
        app::main& w = open();
        EXPECT_TRUE(w.startupComplete());
        EXPECT_TRUE(waitFor([] { return UsbConnectStatus == 1; }, 10000));
        return w;
    }
    // The fixed seed gives the same bytes on every run, and different seeds keep file and chip
    // contents apart. The path is left in path_, which the next call overwrites, so load a file
    // before writing another.
    std::vector<uint8_t> writeFile(const char* name, size_t size, unsigned seed)
    {
        std::vector<uint8_t> data(size);
        std::mt19937 rng(seed);
        for (uint8_t& b : data)
            b = uint8_t(rng());
        path_ = (dir_.path() + "/" + name).toStdString();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return data;
    }
    // Empty when there is no chip in the socket, which then fails the comparison with the expected
    // bytes. The range is not checked; addr + len has to lie within the chip's memory.
    std::vector<uint8_t> chipBytes(uint32_t addr, size_t len)
    {
        std::vector<uint8_t> out;
        programmer_->withChip([&](emu::Chip* c) {
            if (c) out.assign(c->memory().begin() + addr, c->memory().begin() + addr + len);
        });
        return out;
    }
    // Mass production until `chips` chips have passed, a fresh blank chip
    // put in after each; check runs on each chip before it comes out.
    void massRun(app::main& w, int chips, const std::function<void(int)>& check)
    {
        // The same call starts the run here and ends it after the loop.
        w.mass_product();
        for (int n = 1; n <= chips; ++n) {
            ASSERT_TRUE(waitFor([&] { return w.ok_number + w.fail_number == uint32_t(n); }, 30000))
                << "chip " << n << ": " << texts().join("|").toStdString();
            ASSERT_EQ(w.fail_number, 0u) << texts().join("|").toStdString();
            ASSERT_TRUE(waitFor([&] { return texts().contains("Please Remove The chip!"); }, 10000));
            // Runs between the request to remove the chip and its removal, the span in which
            // chipBytes() still sees the chip just programmed.
            check(n);
            programmer_->removeChip();
            ASSERT_TRUE(waitFor([&] { return texts().contains("Please Insert The chip!"); }, 10000));
            // Also done after the last pass, so a chip is in the socket when the run is ended; the
            // wait for idle below lets whatever has begun come to its end.
            programmer_->insertChip(emu::Chip::create(spiNorChip("chip", chipId, chipSize)));
        }
        w.mass_product();
        ASSERT_TRUE(waitFor([] { return usb_send_idle(); }, 10000));
    }
    std::string path_;
};

TEST_F(OperatorMoves, MassProductionAsTheFirstOperationProgramsAndVerifiesEachChip)
{
    app::main& w = start();
    const std::vector<uint8_t> data = writeFile("first.bin", 256 * 1024, 3);
    w.loadFilePath(QString::fromStdString(path_), 1);
    massRun(w, 3, [&](int n) {
        EXPECT_EQ(chipBytes(0, data.size()), data) << "chip " << n;
        EXPECT_TRUE(waitFor([&] { return texts().contains("Verify OK!"); }, 5000))
            << texts().join("|").toStdString();
    });
    EXPECT_EQ(w.ok_number, 3u);
}

TEST_F(OperatorMoves, ASerialNumberPastTheFileIsProgrammedOnEveryChipAndShown)
{
    app::main& w = start();
    // The usual layout: a 2 MiB file, the number in the chip's last 4 KiB.
    const std::vector<uint8_t> data = writeFile("image.bin", 2u << 20, 5);
    w.loadFilePath(QString::fromStdString(path_), 1);
    // The last 4 KiB of the chip: 0x800000 - 0x1000. The file ends at 0x200000, so the number lies
    // far outside the data that the file covers.
    constexpr uint32_t addr = 0x7FF000;
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 4;
    wusb.serialNumStep = 1;
    wusb.serialNumAddr = addr;
    wusb.serialNumByteOrder = 1;
    // The most significant byte comes first, so this is the number 1 and is shown as 00000001.
    const uint8_t first[4] = {0x00, 0x00, 0x00, 0x01};
    // Written after the file is loaded and before serialLoadValue(), which is handed the buffer to
    // take the starting number from.
    std::memcpy(UserBuff + addr, first, 4);
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    massRun(w, 3, [&](int n) {
        EXPECT_EQ(chipBytes(addr, 4), (std::vector<uint8_t>{0, 0, 0, uint8_t(n)})) << "chip " << n;
        EXPECT_EQ(chipBytes(0, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
        const QString line = QString("Serial: 0000000%1").arg(n);
        EXPECT_TRUE(waitFor([&] { return texts().contains(line); }, 5000)) << texts().join("|").toStdString();
    });
    // The host counted on with the programmer.
    EXPECT_EQ(serialCurrentText(wusb), "00000004");
}

TEST_F(OperatorMoves, AFileLargerThanTheChipSaysWhatIsNotWritten)
{
    app::main& w = start();
    // 8 MiB of main array and 768 bytes of security registers: 20 bytes more.
    writeFile("big.bin", chipSize + 768 + 20, 9);
    w.loadFilePath(QString::fromStdString(path_), 1);
    EXPECT_TRUE(texts().contains("The file exceeds the chip storage space !"));
    // The end includes the security registers: 0x800000 + 768 is 0x800300, and the file is 20
    // bytes longer than that.
    const QString past = "20 bytes of the file lie past the chip end 0x0080 0300 and are not written !";
    for (uint32_t code : {funcProgram, funcVerify, funcAutoProgram}) {
        ASSERT_TRUE(runCommand(code)) << code;
        // A count of exactly 1 after each of the three commands also means that the line of the
        // command before is no longer in the list.
        EXPECT_EQ(texts().count(past), 1) << code << ": " << texts().join("|").toStdString();
    }
    // A file that fits says nothing of the kind.
    writeFile("fits.bin", 4096, 9);
    w.loadFilePath(QString::fromStdString(path_), 1);
    ASSERT_TRUE(runCommand(funcProgram));
    for (const QString& l : texts())
        EXPECT_FALSE(l.contains("past the chip")) << l.toStdString();
}

TEST_F(OperatorMoves, AReadThatFailsHalfWayClearsTheFileBoxAndRecomputesTheSums)
{
    app::main& w = start();
    // A chip that holds other bytes than the file, read slowly enough to be
    // unplugged half way.
    programmer_->withChip([](emu::Chip* c) {
        std::mt19937 rng(11);
        for (uint8_t& b : c->memory())
            b = uint8_t(rng());
    });
    const std::vector<uint8_t> data = writeFile("old.bin", 1u << 20, 13);
    w.loadFilePath(QString::fromStdString(path_), 1);
    ASSERT_FALSE(w.textDatafile->text().isEmpty());
    // Kept to show later that both sums were computed again and not just left standing.
    const QString oldFileSum = w.textFileSum->text(), oldBufferSum = w.textBuffSum->text();
    programmer_->setTimeScale(1.0);
    QTimer pull;
    bool pulled = false;
    // Runs on the test's thread while runCommand() waits and processes events. The check for the
    // running read keeps a progress value left by another command from pulling the plug too early,
    // and pulled makes it happen once.
    QObject::connect(&pull, &QTimer::timeout, [&] {
        if (!pulled && usb_send_func.load() == funcReadChip && usb_progress_value.load() >= 20) {
            programmer_->unplug();
            pulled = true;
        }
    });
    pull.start(2);
    ASSERT_TRUE(runCommand(funcReadChip, 120000));
    pull.stop();
    // Without this, a read that finished before the timer struck would make the checks below
    // meaningless.
    ASSERT_TRUE(pulled);
    EXPECT_TRUE(texts().contains("Read chip Fail!")) << texts().join("|").toStdString();

    const uint32_t end = bufferPartialReadEnd;
    // Both bounds matter: some data arrived, but not the whole chip. The comparisons below then
    // cover exactly the bytes before this end.
    ASSERT_GT(end, 0u);
    ASSERT_LT(end, chipSize);
    EXPECT_EQ(std::memcmp(UserBuff, chipBytes(0, end).data(), end), 0);
    EXPECT_TRUE(w.textDatafile->text().isEmpty());
    // The file sum now covers just the part that was read, from 0 to end, while the buffer sum is
    // still taken by userDataCheckSum(). Chip and old file were filled from different seeds, so
    // both texts have to change.
    EXPECT_EQ(w.textFileSum->text().toStdString(), sumText(fileSum(end)));
    EXPECT_NE(w.textFileSum->text(), oldFileSum);
    EXPECT_EQ(w.textBuffSum->text().toStdString(), userDataCheckSum());
    EXPECT_NE(w.textBuffSum->text(), oldBufferSum);
    const QString line = "The buffer holds the chip's data up to 0x" + QString::fromStdString(sizeText(end)) +
                         " only (the read failed there), not the file !";
    EXPECT_EQ(texts().count(line), 1) << texts().join("|").toStdString();
    programmer_->replug();
}

} // namespace
