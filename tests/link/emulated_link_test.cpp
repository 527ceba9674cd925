// SPDX-License-Identifier: GPL-3.0-or-later
// The link against the emulated programmer on the in-process bus: whole
// round trips through the chip and the programmer's areas, the uniform-block
// rule seen from the device, the write retry and time-outs with real faults,
// and the choice of device on a bus with several.
#include "common/wusb.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "fault_transport.h"
#include "link/cusb.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Serves both as the emulated chip's size and as wusb.chipSize, so the two agree. The loops below
// step through it by 0x8000 and copy whole blocks, so it has to stay a multiple of 0x8000 or the
// last copy would run past the image.
constexpr uint32_t chipBytes = 0x40000; // 256 KiB: eight blocks

// The tests lean on these values: the identifier is what ObjReadID_9F() must report, 768 is the
// length of the security register round trip, and the two status registers take the two
// configuration bytes.
std::unique_ptr<emu::Chip> norChip()
{
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = "W25Q20";
    p.id = 0x1240EF;
    p.size = chipBytes;
    p.secRegSize = 768;
    p.statusRegs = 2;
    return emu::Chip::create(p);
}

// Counts the log entries of one kind. A length of 0 means any length, so entries of length zero
// cannot be picked out on their own.
size_t countLog(const emu::Programmer& prog, emu::TransferLogEntry::Kind kind, size_t length = 0)
{
    size_t n = 0;
    for (const auto& e : prog.transferLog())
        if (e.kind == kind && (length == 0 || e.length == length)) ++n;
    return n;
}

class EmulatedLink : public ::testing::Test {
  protected:
    void SetUp() override
    {
        wusb.chipType = chipTypeSpiNor;
        wusb.chipSize = chipBytes;
        prog = std::make_shared<emu::Programmer>();
        prog->insertChip(norChip());
        bus.addDevice(usbVendorId, usbProductId, prog);
    }
    // The session goes before the bus it is connected over.
    void TearDown() override
    {
        bound.reset();
        session.reset();
    }

    // Plugs the bus (optionally behind host-side faults) and connects.
    FaultTransport* connect(size_t writeChunk = 0)
    {
        auto inner = std::make_unique<emu::InProcessTransport>(bus);
        // Has to be set before the move below; afterwards the test can reach only the fault
        // wrapper, which does not offer this setting.
        inner->setWriteChunk(writeChunk);
        auto faulty = std::make_unique<FaultTransport>(std::move(inner));
        // The link takes ownership in the next step, so the returned pointer is a borrowed one,
        // good only until the link is reset or given another transport.
        FaultTransport* raw = faulty.get();
        setUsbTransport(std::move(faulty));
        EXPECT_TRUE(cusb.Connent());
        return raw;
    }

    // The chip prepared as an operation does it.
    void prepare()
    {
        // The settings go down before the chip is initialised. A failed ASSERT here ends only
        // prepare(), not the test that called it, which carries on with the failure recorded.
        ASSERT_EQ(cusb.OptionDownLoad(), 0u);
        ASSERT_EQ(cusb.ObjInit(), 0u);
    }

    emu::InProcessBus bus;
    std::shared_ptr<emu::Programmer> prog;
    // A fresh session for each test: link and settings record as at start.
    std::unique_ptr<Session> session = std::make_unique<Session>();
    std::unique_ptr<SessionBinding> bound = std::make_unique<SessionBinding>(*session);
};

// Fills a block with repeatable bytes that are never uniform, so it must travel as data. The
// shifted index keeps 256-byte pages from repeating: with seed 1, p[0] is 17 but p[256] is 17 ^ 1
// = 16. Seeds that differ by a multiple of 256 give the same bytes.
void pattern(uint8_t* p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t((i * 131 + seed * 17) ^ (i >> 8));
}

TEST_F(EmulatedLink, StatusVersionsAndSettings)
{
    connect();
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(inBuff64[rplHwKind], 'H');
    EXPECT_EQ(replyVersionNumber(inBuff64), 447u);
    EXPECT_EQ(replyCapacity(inBuff64), 64u << 20);

    // Gives neighbouring bytes of the record different values, so a lost or shifted byte shows in
    // the comparison. The fill also overwrites the chip type and size, which is why both are set
    // again after it.
    for (size_t i = 0; i < sizeof wusb; ++i)
        reinterpret_cast<uint8_t*>(&wusb)[i] = uint8_t(i * 3);
    wusb.chipType = chipTypeSpiNor;
    wusb.chipSize = chipBytes;
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    auto seen = prog->settings();
    ASSERT_EQ(seen.size(), 2048u);
    // Checks the way down against what the programmer holds; the upload that follows checks the
    // way back separately.
    EXPECT_EQ(std::memcmp(seen.data(), &wusb, 2048), 0);
    ASSERT_EQ(cusb.OptionUpLoad(), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, &wusb, 2048), 0);
}

TEST_F(EmulatedLink, ChipRoundTripWithUniformBlocks)
{
    connect();
    prepare();
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0x1240EFu);
    ASSERT_EQ(cusb.ObjErase(), 0u);

    std::vector<uint8_t> image(chipBytes, 0xFF);
    pattern(image.data(), 0x8000, 1);                 // block 0: data
    std::memset(image.data() + 0x8000, 0x00, 0x8000); // block 1: all zero
    pattern(image.data() + 0x18000, 0x8000, 3);       // block 3: data; 2, 4.. stay 0xFF
    // Drops the entries of the preparation and the erase, so the count below covers the eight
    // writes alone.
    prog->clearLog();
    for (uint32_t a = 0; a < chipBytes; a += 0x8000) {
        std::memcpy(outBuff32k, image.data() + a, 0x8000);
        ASSERT_EQ(cusb.ObjWrit(a, a + 0x8000, chipBytes, chipBytes), 0u) << a;
    }
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::OutData, 0x8000), 2u)
        << "only the two blocks with data travel";

    prog->clearLog();
    for (uint32_t a = 0; a < chipBytes; a += 0x8000) {
        ASSERT_EQ(cusb.ObjRead(a, a + 0x8000, chipBytes), 0u) << a;
        // All eight blocks are compared in full although only two arrive as 32 KiB of data. For
        // the other six the link has to fill inBuff32k itself from the short reply.
        ASSERT_EQ(std::memcmp(inBuff32k, image.data() + a, 0x8000), 0) << a;
    }
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::InData, 0x8000), 2u);
    // Looks at the chip's memory directly, so an error that writing and reading share, such as a
    // swapped address, cannot cancel itself out.
    prog->withChip([&](emu::Chip* c) { EXPECT_EQ(c->memory(), image); });
    EXPECT_EQ(cusb.ObjUnInit(), 0u);
}

TEST_F(EmulatedLink, BlockTransfersSurviveSplitWrites)
{
    // Each 0x8000-byte block then reaches the device in two pieces, which it has to join before
    // the block counts as complete.
    connect(16384); // as libusb cuts transfers into 16 KiB pieces
    prepare();
    ASSERT_EQ(cusb.ObjErase(), 0u);
    pattern(outBuff32k, 0x8000, 9);
    std::vector<uint8_t> block(outBuff32k, outBuff32k + 0x8000);
    ASSERT_EQ(cusb.ObjWrit(0x10000, 0x18000, chipBytes, chipBytes), 0u);
    ASSERT_EQ(cusb.ObjRead(0x10000, 0x18000, chipBytes), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, block.data(), 0x8000), 0);
}

TEST_F(EmulatedLink, ConfigAndSecurityRegisters)
{
    connect();
    prepare();
    // Changed after prepare() has already sent the settings, so ObjWritCfg() has to get the new
    // values across by itself.
    wusb.configReg1 = 0x1C;
    wusb.configReg2 = 0x02;
    ASSERT_EQ(cusb.ObjWritCfg(), 0u);
    ASSERT_EQ(cusb.ObjReadCfg(), 0u);
    EXPECT_EQ(inBuff64[rplCfgBytes], 0x1C);
    EXPECT_EQ(inBuff64[rplCfgBytes + 1], 0x02);

    ASSERT_EQ(cusb.ObjEraseOtpSecReg_blank(), 0u);
    // Only the first 768 bytes, the chip's security register size, carry the pattern; the rest of
    // the buffer looks like erased memory.
    std::memset(outBuff32k, 0xFF, sizeof outBuff32k);
    pattern(outBuff32k, 768, 5);
    ASSERT_EQ(cusb.ObjWriteOtpSecReg(), 0u);
    ASSERT_EQ(cusb.ObjReadOtpSecReg(), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, outBuff32k, 768), 0);
}

TEST_F(EmulatedLink, WriteRetriedOnceThenFourWithTheBlockSentTwice)
{
    connect();
    prepare();
    ASSERT_EQ(cusb.ObjErase(), 0u);
    pattern(outBuff32k, 0x8000, 4);

    // Exchanges are counted from the moment the script is set, so 1 and 2 are the two attempts of
    // the next ObjWrit().
    ASSERT_TRUE(prog->setFaultScript("nopass@1,nopass@2"));
    prog->clearLog();
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, chipBytes, chipBytes), 4u);
    // Two commands and two data phases show that the refusal came after the block had been sent,
    // and that the retry repeats the whole exchange, not just its data.
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::Command), 2u);
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::OutData, 0x8000), 2u);

    // One refusal only: the second attempt lands the block.
    ASSERT_TRUE(prog->setFaultScript("nopass@1"));
    prog->clearLog();
    EXPECT_EQ(cusb.ObjWrit(0x8000, 0x10000, chipBytes, chipBytes), 0u);
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::OutData, 0x8000), 2u);
    ASSERT_TRUE(prog->setFaultScript(""));
    std::vector<uint8_t> block(outBuff32k, outBuff32k + 0x8000);
    ASSERT_EQ(cusb.ObjRead(0x8000, 0x10000, chipBytes), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, block.data(), 0x8000), 0);
}

TEST_F(EmulatedLink, DamagedBlockIsRefusedByItsChecksumAndResent)
{
    connect();
    prepare();
    ASSERT_EQ(cusb.ObjErase(), 0u);
    pattern(outBuff32k, 0x8000, 6);
    std::vector<uint8_t> block(outBuff32k, outBuff32k + 0x8000);
    ASSERT_TRUE(prog->setFaultScript("corrupt@1"));
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, chipBytes, chipBytes), 0u);
    ASSERT_TRUE(prog->setFaultScript(""));
    // A result of 0 alone would not tell which copy was kept; reading back shows that the intact
    // second one is on the chip.
    ASSERT_EQ(cusb.ObjRead(0, 0x8000, chipBytes), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, block.data(), 0x8000), 0);
}

TEST_F(EmulatedLink, FinalReplyTimeOutIsThreeWithoutRetryAndCanBeAwaited)
{
    FaultTransport* faults = connect();
    prepare();
    ASSERT_EQ(cusb.ObjErase(), 0u);
    pattern(outBuff32k, 0x8000, 7);
    prog->clearLog();
    // Reads of ObjWrit: first reply (0), final reply (1). The host gives up
    // on the final reply; the programmer's answer stays on its way.
    faults->timeOutRead(1);
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, chipBytes, chipBytes), 3u);
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::OutData, 0x8000), 1u) << "no second attempt";
    EXPECT_EQ(cusb.ObjWritRet(1000), 0u);
    EXPECT_EQ(cusb.ReadStatus(), 0u) << "replies are in step again";
}

TEST_F(EmulatedLink, UserAreaRoundTripWithAUniformBlock)
{
    connect();
    ASSERT_EQ(cusb.UserErase(0, 0x10000), 0u);
    pattern(outBuff32k, 0x8000, 8);
    std::vector<uint8_t> block(outBuff32k, outBuff32k + 0x8000);
    ASSERT_EQ(cusb.UserWrit(0, 0x8000, 0x10000), 0u);
    std::memset(outBuff32k, 0x00, 0x8000);
    prog->clearLog();
    ASSERT_EQ(cusb.UserWrit(0x8000, 0x10000, 0x10000), 0u);
    // No length is given, so this rules out a data phase of any size for the uniform block.
    EXPECT_EQ(countLog(*prog, emu::TransferLogEntry::OutData), 0u);

    ASSERT_EQ(cusb.UserRead(0, 0x8000, 0x10000), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, block.data(), 0x8000), 0);
    // A marker value, so that neither the previous block nor an untouched buffer can pass for the
    // zeros expected below.
    std::memset(inBuff32k, 0x77, 0x8000);
    // The uniform block comes back as a reply with the fill flag.
    ASSERT_EQ(cusb.UserRead(0x8000, 0x10000, 0x10000), 0u);
    EXPECT_EQ(inBuff64[rplFillFlag], 1);
    for (size_t i = 0; i < 0x8000; ++i)
        ASSERT_EQ(inBuff32k[i], 0x00) << i;
    // The first block must be unchanged after the uniform write next to it.
    EXPECT_EQ(prog->readMemory(0, 0x8000), block);
}

TEST_F(EmulatedLink, WorkAndCoreAreas)
{
    connect();
    // Settings record into the work area, in one 2 KiB block.
    ASSERT_EQ(cusb.WorkErase(workSettingsStart, workSettingsEnd), 0u);
    pattern(outBuff32k, 2048, 10);
    std::vector<uint8_t> settings(outBuff32k, outBuff32k + 2048);
    ASSERT_EQ(cusb.WorkWrit(workSettingsStart, workSettingsEnd, 2048), 0u);
    ASSERT_EQ(cusb.WorkRead(workSettingsStart, workSettingsEnd, 2048), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, settings.data(), 2048), 0);

    // Security image, 8 KiB (no checksum), and an application block of 32 KiB.
    ASSERT_EQ(CoreWorkErase1(workSecRegStart, workSecRegEnd), 0u);
    pattern(outBuff32k, 8192, 11);
    std::vector<uint8_t> sec(outBuff32k, outBuff32k + 8192);
    ASSERT_EQ(CoreWrit1(workSecRegStart, workSecRegEnd, 8192, areaWork), 0u);
    // Read straight from the programmer's memory, so this check does not depend on the link's own
    // read path.
    EXPECT_EQ(prog->readMemory(workSecRegStart, 8192), sec);

    ASSERT_EQ(CoreErase1(coreAppStart, coreAppEnd), 0u);
    pattern(outBuff32k, 0x8000, 12);
    std::vector<uint8_t> app(outBuff32k, outBuff32k + 0x8000);
    ASSERT_EQ(cusb.CoreWrit(coreAppStart, coreAppStart + 0x8000, 0x10000), 0u);
    ASSERT_EQ(CoreRead1(coreAppStart, coreAppStart + 0x8000, 0x10000, areaCore), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, app.data(), 0x8000), 0);
    // The programmer checks the signed sum: a block it took is proof of it.
    EXPECT_EQ(prog->readMemory(coreAppStart, 0x8000), app);
}

// A host that stores a new settings record without erasing the area first
// (as the offline download does it, minus the erase) must fail its
// read-back: the programmer's flash keeps the bits the old record cleared.
TEST_F(EmulatedLink, ASettingsRecordWrittenWithoutTheEraseFailsItsReadBack)
{
    connect();
    auto store = [&](uint8_t seed, bool erase) {
        if (erase) {
            EXPECT_EQ(cusb.WorkErase(workSettingsStart, workSettingsEnd), 0u);
        }
        pattern(outBuff32k, 2048, seed);
        std::vector<uint8_t> record(outBuff32k, outBuff32k + 2048);
        EXPECT_EQ(cusb.WorkWrit(workSettingsStart, workSettingsEnd, 2048), 0u) << "no reply tells the host";
        EXPECT_EQ(cusb.WorkRead(workSettingsStart, workSettingsEnd, 2048), 0u);
        return std::memcmp(inBuff32k, record.data(), 2048) == 0;
    };
    EXPECT_TRUE(store(20, true));
    EXPECT_FALSE(store(21, false)) << "the erase forgotten";
    EXPECT_TRUE(store(21, true));
}

TEST_F(EmulatedLink, FirstOfTwoProgrammersIsUsed)
{
    // Same vendor and product id as the first programmer, so only the order on the bus and the
    // information text tell them apart.
    emu::ProgrammerConfig second;
    second.infoText = "SECOND";
    bus.addDevice(usbVendorId, usbProductId, std::make_shared<emu::Programmer>(second));
    connect();
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(std::memcmp(inBuff64 + rplInfoText, "EMU01", 5), 0);
    // The counts follow the order in which devices were added: the first was opened once, the
    // second not even to look at it.
    EXPECT_EQ(bus.openCounts(), (std::vector<unsigned>{1, 0}));
}

// Uses no fixture, so it resets the link itself at both ends; the last reset has to come before
// the local bus goes out of scope.
TEST(EmulatedBus, OtherProductIdIsIgnored)
{
    link_reset();
    emu::InProcessBus bus;
    bus.addDevice(usbVendorId, 0x1498, std::make_shared<emu::Programmer>());
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
    EXPECT_FALSE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 1u);
    // The device is passed over by its id alone, without being opened.
    EXPECT_EQ(bus.openCounts(), (std::vector<unsigned>{0}));
    link_reset();
}

TEST_F(EmulatedLink, UnpluggedProgrammerFailsUntilReconnected)
{
    connect();
    prog->unplug();
    EXPECT_EQ(cusb.ReadStatus(), 1u);
    EXPECT_TRUE(cusb.Close());
    // The first Close() still has a connection to drop although the device is gone; the second
    // finds none and reports false.
    EXPECT_FALSE(cusb.Close());
    EXPECT_FALSE(cusb.Connent());
    prog->replug();
    EXPECT_TRUE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
}

TEST_F(EmulatedLink, LongEraseAnswersLateThroughTheWaitOperation)
{
    connect();
    prepare();
    // 256 KiB erase at twice its real length (1.25 s): far past the 300 ms
    // the first reply is given.
    prog->setTimeScale(2.0);
    EXPECT_EQ(cusb.ObjErase(), 2u);
    // The 2 above means the first reply was late, not that the erase failed. This call collects
    // that same reply without sending the erase again, with a limit far above the time the erase
    // takes.
    EXPECT_EQ(cusb.ObjEraseWaitRet(20000), 0u);
    prog->setTimeScale(0.0);
    EXPECT_EQ(cusb.ReadStatus(), 0u) << "no stale reply left behind";
}

TEST_F(EmulatedLink, RestartIntoTheApplicationThenReconnect)
{
    connect();
    ASSERT_EQ(cusb.SystemResetToApp(), 0u);
    // The programmer leaves the bus shortly after its reply; the worker
    // sees a failed status poll, closes, and connects again once it is back.
    bool gone = false;
    // The first polls may still succeed, because the programmer leaves only after it has replied.
    // The loop sleeps for at most 500 * 5 ms = 2.5 s in all.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = cusb.ReadStatus() != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Without this, a programmer that never left would pass the reconnect loop at once and the
    // test would prove nothing.
    ASSERT_TRUE(gone);
    EXPECT_TRUE(cusb.Close());
    bool back = false;
    for (int i = 0; i < 500 && !back; ++i) {
        // The status is asked only once a connection exists, and both must succeed in the same
        // round.
        back = cusb.Connent() && cusb.ReadStatus() == 0;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(back);
}

TEST_F(EmulatedLink, ALateReplyLeftByAnEarlierOpenerIsReadAwayOnConnect)
{
    connect();
    std::string err;
    // The versions query (exchange 1) answers after its 300 ms: that opener
    // gives up and goes.
    ASSERT_TRUE(prog->setFaultScript("delay@1=600", &err)) << err;
    EXPECT_NE(cusb.ReadVersions(), 0u);
    cusb.Close();
    // The reply is due 600 ms after the query, so by the end of this sleep it is already waiting
    // when the next connect happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The next opener's first status query gets its own reply, not the
    // stale versions reply (which does not pass).
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    EXPECT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(inBuff64[3], 'H');
}

TEST_F(EmulatedLink, TwoThreadsShareTheProgrammer)
{
    connect();
    prepare();
    ASSERT_EQ(cusb.ObjErase(), 0u);
    std::atomic<int> failures{0};
    // A thread of the test's own session.
    std::thread ui([&, &session = Session::current()] {
        SessionBinding bound(session);
        for (int i = 0; i < 100; ++i) {
            if (cusb.ReadStatus() != 0) ++failures;
            usbLinkLock hold;
            if (cusb.ObjReadID_9F() != 0 || replyIdValue(inBuff64) != 0x1240EFu) ++failures;
        }
    });
    // A thread of the test's own session.
    std::thread worker([&, &session = Session::current()] {
        SessionBinding bound(session);
        for (uint32_t a = 0; a < chipBytes; a += 0x8000) {
            usbLinkLock hold;
            pattern(outBuff32k, 0x8000, a);
            std::vector<uint8_t> block(outBuff32k, outBuff32k + 0x8000);
            if (cusb.ObjWrit(a, a + 0x8000, chipBytes, chipBytes) != 0) ++failures;
            if (cusb.ObjRead(a, a + 0x8000, chipBytes) != 0 ||
                std::memcmp(inBuff32k, block.data(), 0x8000) != 0)
                ++failures;
        }
    });
    ui.join();
    worker.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
