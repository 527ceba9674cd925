// SPDX-License-Identifier: GPL-3.0-or-later
// The link's own libusb-1.0 transport, loaded at run time, against the
// emulated programmer on a umockdev testbed: the product's code path from
// dlopen to the usbfs ioctls, for what the integration tests leave out: the
// uniform-block paths in both directions and closing and reconnecting.
#include "../integration/umockdev_env.h"
#include "common/wusb.h"
#include "emulator/programmer.h"
#include "link/cusb.h"
#include "link/libusb_transport.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t chipBytes = 0x20000;

class ProgrammerBus : public UmockdevBus {
  protected:
    emu::UsbFunction& function() override
    {
        static emu::Programmer p;
        emu::ChipParams c;
        c.kind = emu::ChipKind::SpiNor;
        c.name = "W25Q10";
        c.id = 0x1140EF;
        c.size = chipBytes;
        p.insertChip(emu::Chip::create(c));
        return p;
    }
};

class LibusbLink : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!UmockdevBus::active()) GTEST_SKIP() << "not running under the umockdev preload";
        link_reset(); // the default transport: libusb-1.0 by name
        wusb_reset();
        wusb.chipType = chipTypeSpiNor;
        wusb.chipSize = chipBytes;
    }
    void TearDown() override { link_reset(); } // libusb goes before the testbed
};

void pattern(uint8_t* p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(i * 29 + seed + (i >> 9));
}

TEST_F(LibusbLink, WholeExchangesThroughTheRealLibrary)
{
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(inBuff64[rplHwKind], 'H');
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    ASSERT_EQ(cusb.ObjInit(), 0u);
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0x1140EFu);
    ASSERT_EQ(cusb.ObjErase(), 0u);

    // A data block (its reply and data phase asked one byte long), then a
    // uniform one.
    pattern(outBuff32k, usbBlockLen, 3);
    std::vector<uint8_t> block(outBuff32k, outBuff32k + usbBlockLen);
    ASSERT_EQ(cusb.ObjWrit(0, 0x8000, chipBytes, chipBytes), 0u);
    std::memset(outBuff32k, 0x00, usbBlockLen);
    ASSERT_EQ(cusb.ObjWrit(0x8000, 0x10000, chipBytes, chipBytes), 0u);
    ASSERT_EQ(cusb.ObjRead(0, 0x8000, chipBytes), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, block.data(), usbBlockLen), 0);
    ASSERT_EQ(cusb.ObjRead(0x8000, 0x10000, chipBytes), 0u);
    EXPECT_EQ(inBuff64[rplFillFlag], 1);
    EXPECT_EQ(inBuff32k[0], 0x00);
    ASSERT_EQ(cusb.ObjRead(0x10000, 0x18000, chipBytes), 0u);
    EXPECT_EQ(inBuff32k[100], 0xFF);
    EXPECT_EQ(cusb.ObjUnInit(), 0u);

    // The user area's uniform block arrives as 64 bytes where data was asked.
    ASSERT_EQ(cusb.UserErase(0, 0x8000), 0u);
    ASSERT_EQ(cusb.UserRead(0, 0x8000, 0x8000), 0u);
    EXPECT_EQ(inBuff32k[32767], 0xFF);

    EXPECT_TRUE(cusb.Close());
    EXPECT_FALSE(cusb.Close());
    ASSERT_TRUE(cusb.Connent()) << "the same library context serves the next connection";
    EXPECT_EQ(cusb.ReadStatus(), 0u);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ProgrammerBus);
    return RUN_ALL_TESTS();
}
