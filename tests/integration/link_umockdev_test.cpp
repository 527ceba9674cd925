// SPDX-License-Identifier: GPL-3.0-or-later
// The programmer link, unmodified, over the system's libusb-1.0 (bound at
// run time as in the product) against the emulated programmer on a umockdev
// test bed, in one process. URB mode from TORVA32_URB_CAPS; ctest runs each
// case in a process of its own.
#include "common/wusb.h"
#include "emulator/programmer.h"
#include "emulator/umockdev/usbfs_device.h"
#include "link/cusb.h"
#include "umockdev_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t chipBytes = 0x100000; // 1 MiB: 32 blocks
constexpr uint32_t chipId = 0x1440EF;    // EF 40 14

emu::Programmer* prog = nullptr;
emu::UsbfsDevice* device = nullptr;

std::unique_ptr<emu::Chip> norChip()
{
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = "W25Q80";
    p.id = chipId;
    p.size = chipBytes;
    p.secRegSize = 768;
    p.statusRegs = 2;
    return emu::Chip::create(p);
}

class ProgrammerBus : public UmockdevBus {
  protected:
    emu::UsbFunction& function() override
    {
        static emu::Programmer p;
        prog = &p;
        p.insertChip(norChip());
        return p;
    }
    void started(emu::UsbfsDevice& d) override { device = &d; }
};

void pattern(uint8_t* p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t((i * 131 + seed * 17) ^ (i >> 8));
}

class LinkOverUmockdev : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!UmockdevBus::active()) GTEST_SKIP() << "not running under the umockdev preload";
        link_reset(); // the default transport: libusb-1.0, loaded by name
        wusb_reset();
        wusb.chipType = chipTypeSpiNor;
        wusb.chipSize = chipBytes;
        ASSERT_TRUE(cusb.Connent());
    }
    void TearDown() override { link_reset(); }

    void prepare()
    {
        ASSERT_EQ(cusb.OptionDownLoad(), 0u);
        ASSERT_EQ(cusb.ObjInit(), 0u);
    }

    // Connects again after the device came back, as the worker's poll does.
    bool reconnect()
    {
        for (int i = 0; i < 200; ++i) {
            if (cusb.Connent()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(LinkOverUmockdev, StatusAndVersions)
{
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(inBuff64[rplHwKind], 'H');
    EXPECT_EQ(replyVersionNumber(inBuff64), 447u);
    EXPECT_EQ(replyCapacity(inBuff64), 64u << 20);
}

TEST_F(LinkOverUmockdev, OptionDownloadReachesTheProgrammer)
{
    for (size_t i = 0; i < sizeof wusb; ++i)
        reinterpret_cast<uint8_t*>(&wusb)[i] = uint8_t(i * 7 + 1);
    wusb.chipType = chipTypeSpiNor;
    wusb.chipSize = chipBytes;
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    auto seen = prog->settings();
    ASSERT_EQ(seen.size(), sizeof wusb);
    EXPECT_EQ(std::memcmp(seen.data(), &wusb, sizeof wusb), 0);
}

TEST_F(LinkOverUmockdev, ChipPreparationAndBothIdReads)
{
    prepare();
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), chipId);
    ASSERT_EQ(cusb.ObjReadID_90(), 0u);
    // Manufacturer and device bytes of the 0x90 read, third byte 0.
    EXPECT_EQ(replyIdValue(inBuff64), 0x13EFu);
    EXPECT_EQ(cusb.ObjUnInit(), 0u);
}

TEST_F(LinkOverUmockdev, BlockWriteAndReadBack)
{
    prepare();
    ASSERT_EQ(cusb.ObjErase(), 0u);
    for (uint32_t a = 0; a < 0x20000; a += 0x8000) {
        pattern(outBuff32k, 0x8000, a);
        ASSERT_EQ(cusb.ObjWrit(a, a + 0x8000, chipBytes, chipBytes), 0u) << a;
    }
    std::vector<uint8_t> want(0x8000);
    for (uint32_t a = 0; a < 0x20000; a += 0x8000) {
        pattern(want.data(), want.size(), a);
        ASSERT_EQ(cusb.ObjRead(a, a + 0x8000, chipBytes), 0u) << a;
        EXPECT_EQ(std::memcmp(inBuff32k, want.data(), want.size()), 0) << a;
    }
    // An erased block comes back by its fill flag, without a data phase.
    ASSERT_EQ(cusb.ObjRead(0x80000, 0x88000, chipBytes), 0u);
    EXPECT_EQ(inBuff32k[0], 0xFF);
    EXPECT_EQ(inBuff32k[0x7FFF], 0xFF);
    prog->withChip([&](emu::Chip* c) {
        pattern(want.data(), want.size(), 0x18000);
        EXPECT_EQ(std::memcmp(c->memory().data() + 0x18000, want.data(), want.size()), 0);
    });
}

// The programmer leaves the bus while the host waits for a reply: the wait
// ends with a failure at once (no device), nothing hangs, and the link can
// connect again once the programmer is back.
TEST_F(LinkOverUmockdev, UnplugDuringAnExchangeThenReconnect)
{
    prepare();
    prog->setTimeScale(1.0); // erasing 1 MiB takes 2.5 s
    ASSERT_EQ(cusb.ObjErase(), 2u) << "the first reply does not come within its 300 ms";
    std::thread pull([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        prog->unplug();
    });
    EXPECT_EQ(cusb.ObjEraseWaitRet(30000), 1u);
    pull.join();
    uint8_t b[65];
    EXPECT_EQ(usbReceive(b, sizeof b, 30000), usbErrNoDevice) << "the handle is dead, not waiting";
    EXPECT_NE(cusb.ReadStatus(), 0u);
    device->syncPresence();
    EXPECT_FALSE(cusb.Connent()) << "the programmer is off the bus";

    prog->setTimeScale(0.0);
    prog->replug();
    device->syncPresence();
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    prepare();
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), chipId);
}

// A restart takes the programmer off the bus by itself and brings it back.
TEST_F(LinkOverUmockdev, RestartIntoTheApplicationAndReconnect)
{
    ASSERT_EQ(cusb.SystemResetToApp(), 0u);
    uint32_t before = prog->attachCount();
    for (int i = 0; i < 300 && prog->attachCount() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(prog->attachCount(), before) << "the programmer did not come back";
    EXPECT_NE(cusb.ReadStatus(), 0u) << "the handle of before the restart still works";
    ASSERT_TRUE(reconnect());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ProgrammerBus);
    return RUN_ALL_TESTS();
}
