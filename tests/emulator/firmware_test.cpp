// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware images in the programmer: the application name it reports, a core
// update that takes effect after the restart into the boot loader, and the
// work area that holds settings.
#include "emulator/programmer_replies.h"
#include "engine/firmware_image.h"
#include "fixture.h"

using namespace emu;

namespace {

// Writes an image the way the host's firmware routines do: erase the area,
// then 32 KiB blocks.
uint32_t writeImage(const std::vector<uint8_t>& img, uint32_t area, uint32_t areaEnd)
{
    // Held for the whole transfer, because each block passes through the shared outBuff32k.
    usbLinkLock lock;
    // Adding 100 tells a failed erase from a failed block write in the returned code; 0 means that
    // both passed.
    if (uint32_t r = cusb.CoreErase(area, areaEnd)) return 100 + r;
    for (uint32_t off = 0; off < img.size(); off += usbBlockLen) {
        // Copies a full block each time, so the image length must be a multiple of usbBlockLen.
        std::memcpy(outBuff32k, img.data() + off, usbBlockLen);
        if (uint32_t r = cusb.CoreWrit(area + off, area + off + usbBlockLen, uint32_t(img.size()))) return r;
    }
    return 0;
}

std::vector<uint8_t> readImage(uint32_t area, size_t len)
{
    // The lock must last until the block has been copied out of inBuff32k, which the next read
    // overwrites.
    usbLinkLock lock;
    std::vector<uint8_t> out;
    for (uint32_t off = 0; off < len; off += usbBlockLen) {
        EXPECT_EQ(cusb.CoreRead(area + off, area + off + usbBlockLen, uint32_t(len)), 0u);
        out.insert(out.end(), inBuff32k, inBuff32k + usbBlockLen);
    }
    return out;
}

std::string reportedApp()
{
    EXPECT_EQ(cusb.ReadVersions(), 0u);
    // The name is a field of fixed length padded with spaces, so it is taken by length and the
    // padding is trimmed. An absent application comes out as an empty string.
    std::string s(reinterpret_cast<const char*>(inBuff64 + rplAppName), rplAppNameLen);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

TEST_F(EmulatedProgrammer, TheVersionsReplyNamesTheApplicationLastWritten)
{
    start({});
    EXPECT_EQ(reportedApp(), "");
    const auto app = make_firmware_image(firmwareKindApp, "SPINAND", 447);
    ASSERT_EQ(writeImage(app, coreAppStart, coreAppEnd), 0u);
    EXPECT_EQ(reportedApp(), "SPINAND");
    // The same name is checked twice, once as sent over the link and once as the emulator holds
    // it.
    EXPECT_EQ(prog->appName(), "SPINAND");
    EXPECT_EQ(readImage(coreAppStart, app.size()), app);
    // writeImage erases the area first, so nothing of the longer SPINAND image remains under the
    // new one.
    ASSERT_EQ(writeImage(make_firmware_image(firmwareKindApp, "I2C24", 447), coreAppStart, coreAppEnd), 0u);
    EXPECT_EQ(reportedApp(), "I2C24");
    ASSERT_EQ(cusb.CoreErase(coreAppStart, coreAppEnd), 0u);
    EXPECT_EQ(reportedApp(), "") << "an erased area holds no application";
    EXPECT_EQ(cusb.CoreErase(coreMainStart, coreMainEnd), 3u) << "the running core cannot erase itself";
}

TEST_F(EmulatedProgrammer, ACoreUpdateRunsAfterTheRestartIntoTheBootLoader)
{
    ProgrammerConfig cfg;
    // The digits 4, 4, 0 are reported as version number 440.
    cfg.coreDigits = {4, 4, 0};
    cfg.restartMs = 30;
    start(cfg);
    const auto core = make_firmware_image(firmwareKindCore, mainCoreName, 452);
    ASSERT_EQ(writeImage(core, coreUpdateStart, coreUpdateEnd), 0u);
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    // The image sits only in the update area so far, so the running core still reports its old
    // version.
    EXPECT_EQ(replyVersionNumber(inBuff64), 440u) << "not before the restart";
    ASSERT_EQ(cusb.SystemResetToBoot(), 0u);
    // Wait for the device to leave before waiting for its return. Straight after the reset it may
    // still be attached, and a wait for the attached state alone could pass too early.
    ASSERT_TRUE(waitAttached(*prog, false)) << "the device leaves the bus";
    EXPECT_NE(cusb.ReadStatus(), 0u);
    ASSERT_TRUE(waitAttached(*prog, true)) << "and comes back";
    EXPECT_NE(cusb.ReadStatus(), 0u) << "the old handle stays dead";
    // A return to the bus is not enough: the link has to connect again before commands work.
    ASSERT_TRUE(cusb.Connent());
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(replyVersionNumber(inBuff64), 452u);
    // Reading the main area shows that the boot loader copied the update there byte for byte.
    EXPECT_EQ(readImage(coreMainStart, core.size()), core) << "the maker menu reads the new core";
}

TEST_F(EmulatedProgrammer, ADamagedCoreUpdateIsRefusedByTheBootLoader)
{
    ProgrammerConfig cfg;
    cfg.coreDigits = {4, 4, 0};
    cfg.restartMs = 30;
    start(cfg);
    auto core = make_firmware_image(firmwareKindCore, mainCoreName, 452);
    // The byte is changed before writeImage runs, so the block checksums are computed over the
    // damaged data and every block is accepted. Offset 70000 lies in the third 32 KiB block.
    core[70000] ^= 0x01; // consistent block checksums, wrong image CRC
    ASSERT_EQ(writeImage(core, coreUpdateStart, coreUpdateEnd), 0u);
    ASSERT_EQ(cusb.SystemResetToApp(), 0u) << "restart into the application installs nothing";
    ASSERT_TRUE(waitAttached(*prog, false));
    ASSERT_TRUE(waitAttached(*prog, true));
    ASSERT_TRUE(cusb.Connent());
    // Only this second restart, into the boot loader, makes it examine the update. The version
    // must still be 440 afterwards.
    ASSERT_EQ(cusb.SystemResetToBoot(), 0u);
    ASSERT_TRUE(waitAttached(*prog, false));
    ASSERT_TRUE(waitAttached(*prog, true));
    ASSERT_TRUE(cusb.Connent());
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(replyVersionNumber(inBuff64), 440u);
}

TEST_F(EmulatedProgrammer, CoreBlocksWithABadChecksumAreNotWritten)
{
    start({});
    // The fault script counts exchanges from 1: the erase is 1, the first block 2, the second
    // block 3.
    ASSERT_TRUE(prog->setFaultScript("corrupt@3")); // erase, first block, second block
    const auto app = make_firmware_image(firmwareKindApp, "MW93", 447);
    // The write reports success even though a block was dropped, so only reading the area back
    // shows the loss.
    ASSERT_EQ(writeImage(app, coreAppStart, coreAppEnd), 0u) << "core writes read no final reply";
    const auto back = readImage(coreAppStart, app.size());
    EXPECT_TRUE(std::equal(app.begin(), app.begin() + usbBlockLen, back.begin()));
    EXPECT_EQ(back[usbBlockLen], 0xFF) << "the damaged second block was dropped";
}

TEST_F(EmulatedProgrammer, WorkAreaBlocksOfEverySize)
{
    start({});
    // Held through the whole test: outBuff32k must stay unchanged until it is compared with what
    // came back.
    usbLinkLock lock;
    for (uint32_t len : {2048u, 4096u, 8192u}) {
        // Erased before each size, so that data of the previous round cannot mix with the new
        // pattern.
        ASSERT_EQ(cusb.WorkErase(workSecRegStart, workSecRegEnd), 0u);
        for (uint32_t i = 0; i < len; ++i)
            outBuff32k[i] = uint8_t(i * 13 + len);
        ASSERT_EQ(cusb.WorkWrit(workSecRegStart, workSecRegStart + len, len), 0u) << len;
        ASSERT_EQ(cusb.WorkRead(workSecRegStart, workSecRegStart + len, len), 0u) << len;
        EXPECT_EQ(std::memcmp(inBuff32k, outBuff32k, len), 0) << len;
    }
    // Work and core areas have separate erase commands, and each command accepts only addresses of
    // its own area.
    EXPECT_EQ(cusb.WorkErase(coreAppStart, coreAppEnd), 3u) << "not a work address";
}
