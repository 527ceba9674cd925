// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/buffer_sums.h"
#include "buffer_fixture.h"

#include <cstring>

TEST(BufferText, SizeAndSumForms)
{
    EXPECT_EQ(sizeText(0x100000), "0010 0000");
    EXPECT_EQ(sizeText(0xFFFFFFFF), "FFFF FFFF");
    EXPECT_EQ(sumText(0x0012ABCD), "0012 ABCDH");
    EXPECT_EQ(secRegSumText(0x7F800000, 0x2FD00), "<Flash: 7F80 0000H> <Security Registres: 0002 FD00H>");
}

TEST(BufferSums, ByteSumMatchesAPlainLoopAtEveryLengthAndAlignment)
{
    std::vector<uint8_t> data = BufferTest::randomBytes(1000, 3);
    for (size_t start = 0; start < 17; ++start)
        for (size_t n = 0; n + start <= data.size(); n += 37) {
            uint32_t expect = 0;
            for (size_t i = 0; i < n; ++i)
                expect += data[start + i];
            ASSERT_EQ(byteSum(data.data() + start, n), expect) << start << " " << n;
        }
    // More than 2^32 / 255 bytes of 0xFF: the sum wraps at 32 bits.
    std::vector<uint8_t> ff(17000003, 0xFF);
    EXPECT_EQ(byteSum(ff.data(), ff.size()), uint32_t(uint64_t(ff.size()) * 255));
}

TEST(BufferSums, LastNotErasedFindsTheLastByteInRange)
{
    std::vector<uint8_t> buf(4096, 0xFF);
    EXPECT_EQ(lastNotErased(buf.data(), 0, buf.size()), SIZE_MAX);
    for (size_t at : {0ul, 1ul, 63ul, 64ul, 65ul, 1000ul, 4031ul, 4095ul}) {
        buf.assign(4096, 0xFF);
        buf[at] = 0xFE;
        buf[at / 2] = 0; // an earlier one does not count
        EXPECT_EQ(lastNotErased(buf.data(), 0, buf.size()), at);
        EXPECT_EQ(lastNotErased(buf.data(), at + 1, buf.size()), SIZE_MAX);
        EXPECT_EQ(lastNotErased(buf.data(), 0, at), at / 2 < at ? at / 2 : SIZE_MAX);
    }
}

TEST_F(BufferTest, SmartEndIsTheSegmentAboveTheLastProgrammedByte)
{
    constexpr uint32_t chipSize = 0x80000;
    struct Case {
        long lastByte; // -1: all erased
        uint32_t end;
    } cases[] = {
        {-1, 0x10000},      {0x0FFFF, 0x10000}, {0x10000, 0x20000},
        {0x20000, 0x30000}, {0x2FFFF, 0x30000}, {chipSize - 1, chipSize},
    };
    chip(chipSize, 1);
    for (const auto& c : cases) {
        fillErased(0, chipSize);
        if (c.lastByte >= 0) UserBuff[c.lastByte] = 0x00;
        EXPECT_EQ(smartProgramEnd(UserBuff, chipSize), c.end) << c.lastByte;
    }
    // A chip that is not a whole number of segments ends at its size.
    fillErased(0, 0x28000);
    UserBuff[0x27FFF] = 0x12;
    EXPECT_EQ(smartProgramEnd(UserBuff, 0x28000), 0x28000u);
    // Bytes behind the main area do not count.
    fillErased(0, chipSize);
    UserBuff[chipSize] = 0;
    EXPECT_EQ(smartProgramEnd(UserBuff, chipSize), 0x10000u);
}

TEST_F(BufferTest, ProgramEndAfterADialogLoad)
{
    struct Case {
        uint32_t size, chipSize;
        uint8_t type;
        uint32_t end;
    } cases[] = {
        {3000, 8192, 3, 4096},                        // rounded up to a 4 KiB sector
        {3000, 8192, 1, 8192},                        // SPI NOR: the whole small chip
        {100, 8192, 4, 4096},                         // at least one sector
        {5000, 8192, 3, 8192}, {8192, 8192, 3, 8192}, // the file fills the chip
        {9000, 8192, 3, 8192},                        // larger than the chip
        {100, 4096, 3, 4096},                         // chips of 4 KiB or less: whole chip
        {512, 1024, 3, 1024},  {40000, 65536, 3, 40960},
    };
    for (const auto& c : cases) {
        chip(c.chipSize, c.type);
        EXPECT_EQ(dialogLoadProgramEnd(c.size, c.chipSize, c.chipSize, c.type, UserBuff), c.end)
            << c.size << " on " << c.chipSize << " class " << int(c.type);
    }
    // Large chips follow the data, not the file size.
    chip(16u << 20, 1);
    UserBuff[0x20000] = 0;
    EXPECT_EQ(dialogLoadProgramEnd(0x100, 16u << 20, 16u << 20, 1, UserBuff), 0x30000u);
    EXPECT_EQ(dialogLoadProgramEnd((16u << 20) + 1, 16u << 20, 16u << 20, 1, UserBuff), 16u << 20);
}

TEST_F(BufferTest, CalculateSmartEndGivesSmallChipsTheWholeChip)
{
    chip(8192, 3);
    DevicebuffSize = 8192;
    EXPECT_EQ(CalculateSmartEnd(), 8192u);
    EXPECT_EQ(uint32_t(wusb.programEnd), 8192u);
    chip(1u << 20, 1);
    DevicebuffSize = 1u << 20;
    UserBuff[0x10000] = 0x55;
    EXPECT_EQ(CalculateSmartEnd(), 0x20000u);
    EXPECT_EQ(uint32_t(wusb.programEnd), 0x20000u);
}

TEST_F(BufferTest, ChecksumsOfTheTwoAreas)
{
    chip(0x10000, 1, 0x300, 1);
    fillErased(0, 0x10300);
    UserBuff[0] = 0x01;       // 0xFF -> 0x01
    UserBuff[0x10000] = 0x00; // first security register byte
    std::string text = userDataCheckSum();
    uint32_t flash = 0xFF * 0xFFFF + 1, sec = 0xFF * 0x2FF;
    EXPECT_EQ(uint32_t(wusb.bufferChecksum), flash);
    EXPECT_EQ(uint32_t(wusb.secRegChecksum), sec);
    EXPECT_EQ(text, "<Flash: " + sumText(flash) + "> <Security Registres: " + sumText(sec) + ">");

    wusb.secRegArea = 0;
    EXPECT_EQ(userDataCheckSum(), sumText(flash));
    EXPECT_EQ(uint32_t(wusb.secRegChecksum), 0u);
}

TEST_F(BufferTest, FillRulesTouchOnlyWhatTheChipUses)
{
    // Start-up without the clear option: main memory only.
    chip(0x2000, 1, 0x100, 1);
    EXPECT_TRUE(allErased(0, 0x2000));
    EXPECT_EQ(UserBuff[0x2000], 0);
    // With clear-on-change and the security registers in use: both.
    wusb.clearBufferOnChipChange = 1;
    fillBufferForChip();
    EXPECT_TRUE(allErased(0, 0x2100));
    EXPECT_EQ(UserBuff[0x2100], 0);
    // A file load fills the main area only and takes the chip size.
    std::memset(UserBuff, 0x11, 0x2200);
    EXPECT_EQ(fillBufferForFileLoad(), 0x2000u);
    EXPECT_EQ(DevicebuffSize, 0x2000u);
    EXPECT_TRUE(allErased(0, 0x2000));
    EXPECT_EQ(UserBuff[0x2000], 0x11);
}

TEST_F(BufferTest, ObjfilePathIsCutAtACharacterBoundary)
{
    std::string longName = "/data/" + std::string(240, 'a') + "文件名称很长.bin";
    setObjfilePath(longName);
    size_t n = std::strlen(ObjfilePath);
    EXPECT_LE(n, 255u);
    EXPECT_GE(n, 254u);
    // GBK: every Chinese character is two bytes, none is cut in half.
    size_t i = 0;
    while (i < n)
        i += uint8_t(ObjfilePath[i]) >= 0x81 ? 2 : 1;
    EXPECT_EQ(i, n);
    setObjfilePath("/tmp/a.hex");
    EXPECT_STREQ(ObjfilePath, "/tmp/a.hex");
}
