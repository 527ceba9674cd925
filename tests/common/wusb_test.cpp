// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/wusb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Holds the record wusb_def to a fixed layout of 2048 bytes. One table records where the compiler
// placed each named field, a second one inside the first test states the required offsets as
// literals, and a list of ranges names the bytes no field uses. The tests compare the two tables,
// check that fields and unused ranges cover each byte once, and then write through the global wusb
// to check zeroing and byte order. The last test changes that global and resets it before it ends.
struct Field {
    const char* name;
    size_t offset, width;
};

// Every named field of the record with its wire offset and width.
#define F(field, width)                                                                                      \
    Field                                                                                                    \
    {                                                                                                        \
#field, offsetof(wusb_def, field), width                                                             \
    }
// The offset comes from offsetof, but the width is the number written here and not sizeof of the
// member. A member that changes size can therefore show up in the offsets behind it or in the
// record size, not in its own width. The entries stand in wire order, the same order as the table
// of expected values.
const std::vector<Field> fields = {
    F(reserved0, 4),          F(deviceName, 24),
    F(manufName, 24),         F(chipType, 1),
    F(startAddr, 4),          F(programEnd, 4),
    F(chipSize, 4),           F(bufferChecksum, 4),
    F(reservedA, 4),          F(chipIdHigh, 2),
    F(chipIdLow, 2),          F(configReg1, 1),
    F(configReg2, 1),         F(configReg3, 1),
    F(checkIdEnable, 1),      F(checkPinsEnable, 1),
    F(voltageCode, 1),        F(pinsMode, 1),
    F(deviceParamA, 1),       F(configRegCount, 1),
    F(soundEnabled, 1),       F(areaConfigSel, 1),
    F(areaSecRegSel, 1),      F(areaFlashSel, 1),
    F(spiIoMode, 1),          F(serialNumEnable, 1),
    F(serialNumSize, 1),      F(serialNumValue, 16),
    F(serialNumStep, 4),      F(serialNumAddr, 4),
    F(serialNumQty, 4),       F(serialNumByteOrder, 1),
    F(idErrorAction, 1),      F(clearBufferOnChipChange, 1),
    F(offlineControlMode, 1), F(eraseMode, 1),
    F(idCommand, 1),          F(configDefault1, 1),
    F(configDefault2, 1),     F(configDefault3, 1),
    F(deviceParamB, 1),       F(secRegArea, 1),
    F(languageFlag, 1),       F(idCommandCopy, 1),
    F(deviceParamWord, 4),    F(secRegSize, 4),
    F(spiSpeedCode, 2),       F(secRegChecksum, 4),
    F(offlineAteFlag, 1),     F(offlineErase, 1),
    F(offlineBlank, 1),       F(offlineProgram, 1),
    F(offlineVerify, 1),      F(offlineWriteCfg, 1),
    F(offlinePinsFlag, 1),    F(autoErase, 1),
    F(autoBlank, 1),          F(autoProgram, 1),
    F(autoVerify, 1),         F(autoWriteCfg, 1),
    F(nandPageSize, 2),       F(nandSpareSize, 2),
    F(nandBlockSize, 4),      F(nandPageSizeB, 2),
    F(nandReservedA, 1),      F(nandAutoSetting, 1),
    F(nandStartBlock, 2),     F(nandLastBlock, 2),
    F(nandBlockCount, 2),     F(nandEccVerifyAction, 1),
    F(nandEccReadAction, 1),  F(nandBadBlockMode, 1),
    F(nandEccEnable, 1),      F(nandEccMaxBits, 1),
    F(nandEccFrameSize, 2),   F(nandProgPageSize, 2),
    F(nandEraseArea, 1),      F(nandIgnoreBadOnErase, 1),
    F(nandMarkBadOnFail, 1),  F(nandCheckBootBlock, 1),
    F(nandPartTable, 136),    F(nandBootStartBlock, 2),
    F(nandBootBlockCount, 2), F(regBitNames1, 80),
    F(regBitNames2, 80),      F(regBitNames3, 80),
    F(qeBitPresent, 1),       F(qeRegister, 1),
    F(qeBitIndex, 1),         F(qeRegCount, 1),
    F(uidSettings, 128),
};
#undef F

// The bytes the record leaves unused, which must stay 0 on the wire.
const std::vector<std::pair<size_t, size_t>> unusedRanges = {
    {53, 55},   {90, 91},   {96, 99},   {102, 103}, {133, 159}, {164, 171}, {190, 191},
    {196, 259}, {266, 323}, {330, 411}, {435, 435}, {584, 643}, {884, 963}, {1096, 2047}};
} // namespace

TEST(WusbLayout, FieldOffsetsAndWidths)
{
    struct Expect {
        const char* name;
        size_t offset, width;
    };
    // These literals do not depend on the struct, so moving a member makes the comparison fail.
    // Gaps can be read off them: chipType is one byte at 52 and startAddr begins at 56, which
    // leaves bytes 53 to 55 to the list of unused ranges.
    const Expect expected[] = {
        {"reserved0", 0, 4},
        {"deviceName", 4, 24},
        {"manufName", 28, 24},
        {"chipType", 52, 1},
        {"startAddr", 56, 4},
        {"programEnd", 60, 4},
        {"chipSize", 64, 4},
        {"bufferChecksum", 68, 4},
        {"reservedA", 72, 4},
        {"chipIdHigh", 76, 2},
        {"chipIdLow", 78, 2},
        {"configReg1", 80, 1},
        {"configReg2", 81, 1},
        {"configReg3", 82, 1},
        {"checkIdEnable", 83, 1},
        {"checkPinsEnable", 84, 1},
        {"voltageCode", 85, 1},
        {"pinsMode", 86, 1},
        {"deviceParamA", 87, 1},
        {"configRegCount", 88, 1},
        {"soundEnabled", 89, 1},
        {"areaConfigSel", 92, 1},
        {"areaSecRegSel", 93, 1},
        {"areaFlashSel", 94, 1},
        {"spiIoMode", 95, 1},
        {"serialNumEnable", 100, 1},
        {"serialNumSize", 101, 1},
        {"serialNumValue", 104, 16},
        {"serialNumStep", 120, 4},
        {"serialNumAddr", 124, 4},
        {"serialNumQty", 128, 4},
        {"serialNumByteOrder", 132, 1},
        {"idErrorAction", 160, 1},
        {"clearBufferOnChipChange", 161, 1},
        {"offlineControlMode", 162, 1},
        {"eraseMode", 163, 1},
        {"idCommand", 172, 1},
        {"configDefault1", 173, 1},
        {"configDefault2", 174, 1},
        {"configDefault3", 175, 1},
        {"deviceParamB", 176, 1},
        {"secRegArea", 177, 1},
        {"languageFlag", 178, 1},
        {"idCommandCopy", 179, 1},
        {"deviceParamWord", 180, 4},
        {"secRegSize", 184, 4},
        {"spiSpeedCode", 188, 2},
        {"secRegChecksum", 192, 4},
        {"offlineAteFlag", 260, 1},
        {"offlineErase", 261, 1},
        {"offlineBlank", 262, 1},
        {"offlineProgram", 263, 1},
        {"offlineVerify", 264, 1},
        {"offlineWriteCfg", 265, 1},
        {"offlinePinsFlag", 324, 1},
        {"autoErase", 325, 1},
        {"autoBlank", 326, 1},
        {"autoProgram", 327, 1},
        {"autoVerify", 328, 1},
        {"autoWriteCfg", 329, 1},
        {"nandPageSize", 412, 2},
        {"nandSpareSize", 414, 2},
        {"nandBlockSize", 416, 4},
        {"nandPageSizeB", 420, 2},
        {"nandReservedA", 422, 1},
        {"nandAutoSetting", 423, 1},
        {"nandStartBlock", 424, 2},
        {"nandLastBlock", 426, 2},
        {"nandBlockCount", 428, 2},
        {"nandEccVerifyAction", 430, 1},
        {"nandEccReadAction", 431, 1},
        {"nandBadBlockMode", 432, 1},
        {"nandEccEnable", 433, 1},
        {"nandEccMaxBits", 434, 1},
        {"nandEccFrameSize", 436, 2},
        {"nandProgPageSize", 438, 2},
        {"nandEraseArea", 440, 1},
        {"nandIgnoreBadOnErase", 441, 1},
        {"nandMarkBadOnFail", 442, 1},
        {"nandCheckBootBlock", 443, 1},
        {"nandPartTable", 444, 136},
        {"nandBootStartBlock", 580, 2},
        {"nandBootBlockCount", 582, 2},
        {"regBitNames1", 644, 80},
        {"regBitNames2", 724, 80},
        {"regBitNames3", 804, 80},
        {"qeBitPresent", 964, 1},
        {"qeRegister", 965, 1},
        {"qeBitIndex", 966, 1},
        {"qeRegCount", 967, 1},
        {"uidSettings", 968, 128},
    };
    ASSERT_EQ(sizeof(wusb_def), 2048u);
    // This has to be an assertion that ends the test: the loop below indexes both tables with one
    // counter and would run past the shorter one if their sizes differed.
    ASSERT_EQ(fields.size(), std::size(expected));
    // Entries are paired by index, not looked up by name, so a new field must go into the same
    // place in both tables.
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_STREQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].offset, expected[i].offset) << expected[i].name;
        EXPECT_EQ(fields[i].width, expected[i].width) << expected[i].name;
    }
}

// The owner count of a byte tells what is wrong: 0 is a byte that neither list names, 2 or more is
// an overlap. Together with the offset test this means a field placed into a gap also needs that
// gap's range shortened.
TEST(WusbLayout, FieldsAndUnusedBytesTileTheRecord)
{
    // Every byte belongs to exactly one field or one unused range.
    std::vector<int> owner(2048, 0);
    // Field ranges exclude their end: offset 56 with width 4 covers bytes 56 to 59.
    for (const auto& f : fields)
        for (size_t b = f.offset; b < f.offset + f.width; ++b)
            owner[b]++;
    // Unused ranges include both ends, hence the <= in the loop: 53 to 55 is three bytes, and 435
    // to 435 is one.
    for (auto [from, to] : unusedRanges)
        for (size_t b = from; b <= to; ++b)
            owner[b]++;
    for (size_t b = 0; b < 2048; ++b)
        EXPECT_EQ(owner[b], 1) << "byte " << b;
}

TEST(WusbLayout, FreshRecordIsZeroAndIntegersAreLittleEndian)
{
    // Makes part of the record nonzero first; otherwise a reset that does nothing could pass on a
    // record that is already zero.
    wusb.chipSize = 0x11223344;
    wusb_reset();
    // Looks at the record as raw bytes, in the order they go on the wire. The pointer refers to
    // the global itself, so it also shows the writes made further down.
    const auto* raw = reinterpret_cast<const uint8_t*>(&wusb);
    // The assertion stops at the first nonzero byte, which avoids up to 2048 failure messages.
    for (size_t i = 0; i < sizeof wusb; ++i)
        ASSERT_EQ(raw[i], 0) << i;

    wusb.chipSize = 0x01020304;
    wusb.spiSpeedCode = spiSpeedNormal;
    wusb.chipIdLow = 0xEF40;
    // chipSize starts at byte 64, so the lowest byte 04 comes first and the highest byte 01 lies
    // at 67.
    EXPECT_EQ(raw[64], 0x04);
    EXPECT_EQ(raw[67], 0x01);
    // The two bytes at 188 and 189 fix the value of spiSpeedNormal as 0x21A8, low byte first.
    EXPECT_EQ(raw[188], 0xA8);
    EXPECT_EQ(raw[189], 0x21);
    EXPECT_EQ(raw[78], 0x40);
    EXPECT_EQ(raw[79], 0xEF);
    EXPECT_EQ(uint32_t(wusb.chipSize), 0x01020304u);
    // Shifting by 16 divides by 65536: 0x01020304 leaves 0x0102, which is 258 blocks.
    EXPECT_EQ(wusb.chipSize >> 16, 0x0102u); // 64 KiB block count, as the programmer reads it
    // The helper yields something that can be assigned to, so this writes into the record. Byte
    // 972 is the fifth byte of uidSettings, which starts at 968.
    wusb_uid_byte(wusb, wusb_uidEnableOffset) = 1;
    EXPECT_EQ(raw[972], 1);

    // Setting every field leaves every unused byte 0.
    std::memset(&wusb, 0, sizeof wusb);
    // Writes by table offset and width instead of by member name, so that a field reaching into an
    // unused range leaves a nonzero byte for the loop below to find.
    for (const auto& f : fields)
        std::memset(reinterpret_cast<uint8_t*>(&wusb) + f.offset, 0xA5, f.width);
    for (auto [from, to] : unusedRanges)
        for (size_t b = from; b <= to; ++b)
            EXPECT_EQ(raw[b], 0) << b;
    // Leaves a zeroed record to tests that run later in the same process.
    wusb_reset();
}
