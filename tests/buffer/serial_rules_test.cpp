// SPDX-License-Identifier: GPL-3.0-or-later
// Serial numbering settings: the placement rules with their messages, the
// repairs of step and width, the value bytes written through to the buffer,
// OK's refusals, Cancel, the host's advance after a chip and the reset on a
// chip change.
#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "buffer_fixture.h"
#include "catalogue/derivation.h"
#include "common/buffers.h"

#include <cstring>

namespace {

// These tests drive the serial settings through the shared wusb record and the UserBuff array, so
// a test sets its chip and fields first, then fires a change handler and reads both the returned
// text and the globals. An address change loads sixteen bytes from the buffer into
// wusb.serialNumValue, and a byte box edit sends the sixteen back. The advance after a chip counts
// the number up in both places and renews the checksum. Width and address depend on each other, so
// the order of those two calls decides which of them meets the placement rules.
class SerialRules : public BufferTest {};

constexpr const char* pastChip = "(set of address+byteSize) > (Device address)";
constexpr const char* addrPastChip = "(set of address) > (Device address)";
constexpr const char* crosses = "(set of address+byteSize) > (32767 address)";

// Flattens the messages into strings with the error flag as a colour prefix, so that one vector
// comparison checks wording, order and severity together.
std::vector<std::string> english(const SerialMessages& m)
{
    std::vector<std::string> out;
    for (const SerialLine& l : m.lines)
        out.push_back((l.error ? "red: " : "green: ") + l.english);
    return out;
}

// The end of the number may equal a limit but not pass it. On a 4096 byte chip 0xFFE + 2 = 0x1000
// is accepted, while 0xFFE + 3 = 0x1001 is refused. On the 1 MiB chip 0x7FFE + 4 = 0x8002 crosses
// the 0x8000 border and is refused, 0x7FFC + 4 ends exactly on it and passes, and a number
// starting at 0x8000 is fine.
TEST_F(SerialRules, PlacementKeepsTheNumberInsideTheChipAndOneBlock)
{
    struct Case {
        uint32_t chipSize;
        const char* address;
        const char* width;
        std::vector<std::string> lines;
        // A refused address is replaced by 0x20, so this is either the typed address or 0x20.
        uint32_t addrAfter;
    };
    const std::string redPast = std::string("red: ") + pastChip;
    // The cases on the small chips expect no green line, those on the 1 MiB chip get one even
    // after a refusal. It echoes the typed text with its spaces kept and its letters in upper
    // case.
    const Case cases[] = {
        {4096, "00000FFE", "2", {}, 0xFFE},
        {4096, "00000FFE", "3", {redPast}, 0x20},
        {1 << 20,
         "00007FFE",
         "4",
         {std::string("red: ") + crosses, "green: you set address = 0x00000020"},
         0x20},
        {1 << 20, "0000 7FFC", "4", {"green: you set address = 0x0000 7FFC"}, 0x7FFC},
        {1 << 20, "00008000", "16", {"green: you set address = 0x00008000"}, 0x8000},
        {1 << 20,
         "00100001",
         "1",
         {std::string("red: ") + addrPastChip, "green: you set address = 0x00000020"},
         0x20},
        // An address at the chip size is outside the chip too.
        {1 << 20,
         "00100000",
         "1",
         {std::string("red: ") + addrPastChip, "green: you set address = 0x00000020"},
         0x20},
        {1 << 20, "000fffff", "1", {"green: you set address = 0x000FFFFF"}, 0xFFFFF},
        {1 << 20,
         "FFFFFFFF",
         "16",
         {std::string("red: ") + addrPastChip, "green: you set address = 0x00000020"},
         0x20},
        // A chip too small even for 0x20 keeps 0x20 with its refusal.
        {16, "00000010", "4", {redPast}, 0x20},
    };
    for (const Case& c : cases) {
        chip(c.chipSize);
        wusb.serialNumAddr = 0;
        // The width goes in first, against address 0 where it fits, so that the address change
        // below is judged with the width of this case.
        serialWidthChanged(c.width, "00000000");
        SerialMessages m = serialAddressChanged(c.address);
        EXPECT_EQ(english(m), c.lines) << c.chipSize << " " << c.address << " width " << c.width;
        EXPECT_EQ(uint32_t(wusb.serialNumAddr), c.addrAfter) << c.address;
        // Replacement text for the address box comes back only when the address was changed to
        // 0x20; an empty string means the typed text can stay.
        EXPECT_EQ(m.addressText,
                  c.addrAfter == 0x20 && std::string(c.address) != "00000020" ? "00000020" : "")
            << c.address;
    }
}

// The address is accepted first and becomes wrong only through the new width: 0xFFE + 3 = 0x1001
// lies past 4096. The width of 3 is kept and the address gives way.
TEST_F(SerialRules, WidthChangeClearsTheAreaAndRunsTheRules)
{
    chip(4096);
    serialAddressChanged("00000FFE");
    SerialMessages m = serialWidthChanged("3", "00000FFE");
    EXPECT_TRUE(m.clear);
    EXPECT_EQ(english(m), std::vector<std::string>{std::string("red: ") + pastChip});
    EXPECT_EQ(wusb.serialNumSize, 3);
    EXPECT_EQ(uint32_t(wusb.serialNumAddr), 0x20u);
    EXPECT_EQ(m.lines[0].chinese, "(设置的地址+字节宽长) 大于 (器件地址)");
}

// A step must be a plain decimal from 1 to 255. Even "010" is refused for its leading zero, and a
// refusal returns "1" as the new box text, while an accepted step returns an empty string.
TEST_F(SerialRules, StepQuantityAndWidthRepairs)
{
    for (const char* bad : {"0", "256", "abc", "", "-1", "010"}) {
        // The 7 differs from the repaired value, so a handler that merely left the step alone
        // would fail.
        wusb.serialNumStep = 7;
        EXPECT_EQ(serialStepChanged(bad), "1") << bad;
        EXPECT_EQ(uint32_t(wusb.serialNumStep), 1u) << bad;
    }
    EXPECT_EQ(serialStepChanged("255"), "");
    EXPECT_EQ(uint32_t(wusb.serialNumStep), 255u);

    serialQtyChanged("12a");
    // A bad quantity is stored as 0 rather than repaired to a usable number, and 0 is what makes
    // OK refuse later.
    EXPECT_EQ(uint32_t(wusb.serialNumQty), 0u);
    serialQtyChanged("999999");
    EXPECT_EQ(uint32_t(wusb.serialNumQty), 999999u);

    // Widths of 0 and 255 are both outside 1 to 16, and opening the dialog turns either into 1.
    for (uint8_t size : {0, 255}) {
        wusb.serialNumSize = size;
        serialOpen();
        EXPECT_EQ(wusb.serialNumSize, 1) << int(size);
    }
    EXPECT_EQ(serialEnabledByteBoxes(4), 4);
    EXPECT_EQ(serialEnabledByteBoxes(16), 16);
    // There are sixteen byte boxes, so a larger width enables no more than these.
    EXPECT_EQ(serialEnabledByteBoxes(40), 16);
}

TEST_F(SerialRules, ByteBoxesWriteAllSixteenBytesThrough)
{
    chip(1 << 20);
    for (int i = 0; i < 16; ++i)
        UserBuff[0x100 + i] = uint8_t(0x10 + i);
    // The address change alone fills all sixteen value bytes, whatever the width is.
    serialAddressChanged("00000100");
    EXPECT_EQ(wusb.serialNumValue[0], 0x10);
    EXPECT_EQ(wusb.serialNumValue[15], 0x1F);

    EXPECT_EQ(serialByteBoxChanged(2, "a5"), "A5");
    EXPECT_EQ(wusb.serialNumValue[2], 0xA5);
    EXPECT_EQ(UserBuff[0x102], 0xA5);

    // One character changes no value byte, but the sixteen go back all the
    // same: a buffer byte changed behind the dialog's back is overwritten.
    UserBuff[0x10F] = 0x00;
    EXPECT_EQ(serialByteBoxChanged(3, "7"), "7");
    // This is still the loaded byte, 0x10 + 3, because a single digit is not yet a complete value.
    EXPECT_EQ(wusb.serialNumValue[3], 0x13);
    EXPECT_EQ(UserBuff[0x10F], 0x1F);
    EXPECT_EQ(UserBuff[0x110], 0xFF) << "nothing behind the sixteen bytes";

    // Invalid digits read as 0.
    serialByteBoxChanged(4, "zz");
    EXPECT_EQ(wusb.serialNumValue[4], 0x00);
    // A row shows eight bytes, so row 1 starts at 0x100 + 8.
    EXPECT_EQ(serialRowAddressText(0x100, 1), "00000108");
}

TEST_F(SerialRules, TheSixteenByteWindowStopsAtTheBufferEnd)
{
    UserBuff[UserBuffSize - 2] = 0x12;
    UserBuff[UserBuffSize - 1] = 0x34;
    // The filler 0xEE makes it visible which value bytes the load leaves alone: only two bytes of
    // the buffer remain at this address.
    std::memset(wusb.serialNumValue, 0xEE, 16);
    wusb.serialNumAddr = uint32_t(UserBuffSize - 2);
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    EXPECT_EQ(wusb.serialNumValue[0], 0x12);
    EXPECT_EQ(wusb.serialNumValue[1], 0x34);
    EXPECT_EQ(wusb.serialNumValue[2], 0xEE) << "bytes beyond the buffer are not read";
    serialByteBoxChanged(0, "56");
    EXPECT_EQ(UserBuff[UserBuffSize - 2], 0x56);
    // A window far beyond the buffer touches nothing and does not wrap round.
    wusb.serialNumAddr = 0xFFFFFFF8u;
    // In 32-bit arithmetic 0xFFFFFFF8 + 8 is 0, so a wrapping write would put value byte 8 onto
    // UserBuff[0].
    UserBuff[0] = 0x77;
    serialByteBoxChanged(0, "99");
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    EXPECT_EQ(UserBuff[0], 0x77);
    // The edit still reaches the value in wusb, and the load after it has nothing to read that
    // could replace it.
    EXPECT_EQ(wusb.serialNumValue[0], 0x99);
}

// The switch is tested with a valid quantity and the quantity with the switch on, so each refusal
// has a single cause. Index 0 of the texts is English and index 1 Chinese.
TEST_F(SerialRules, OkRefusesWhileOffOrWithoutQuantityAndCancelSwitchesOff)
{
    wusb.serialNumEnable = 0;
    wusb.serialNumQty = 10;
    SerialRefusal r = serialOkRefusal(wusb);
    ASSERT_TRUE(r.show);
    EXPECT_STREQ(r.title[0], "error");
    EXPECT_STREQ(r.line1[0], "SerialNumEnable select = false !");
    EXPECT_STREQ(r.line2[1], "重新打开滚动码开关，再试！");
    wusb.serialNumEnable = 1;
    wusb.serialNumQty = 0;
    r = serialOkRefusal(wusb);
    ASSERT_TRUE(r.show);
    EXPECT_STREQ(r.line1[0], "cruuent Product Qty select = 0 !");
    EXPECT_STREQ(r.line2[0], "Product Qty Must > 0 ");
    wusb.serialNumQty = 1;
    EXPECT_FALSE(serialOkRefusal(wusb).show);

    serialCancel(wusb, false);
    EXPECT_EQ(wusb.serialNumEnable, 1) << "Cancel leaves numbering alone while unticked";
    serialCancel(wusb, true);
    EXPECT_EQ(wusb.serialNumEnable, 0) << "even when it was on before the dialog opened";
}

TEST_F(SerialRules, HostAdvancesItsCopyAfterAChipAndTheChecksumFollows)
{
    chip(1 << 20);
    devi.chipSize = 1 << 20;
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 2;
    wusb.serialNumStep = 3;
    // Order 1 puts the high byte at the lowest address, so the bytes 01 FE read as 0x01FE. Adding
    // the step of 3 gives 0x0201, which also proves the carry into the high byte.
    wusb.serialNumByteOrder = 1;
    wusb.serialNumAddr = 0x40;
    UserBuff[0x40] = 0x01;
    UserBuff[0x41] = 0xFE;
    // This byte lies behind the two byte number but inside the sixteen byte window, so the load
    // takes it into wusb.serialNumValue as well.
    UserBuff[0x42] = 0x5A;
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    EXPECT_EQ(serialCurrentText(wusb), "01FE");
    UserBuff[0x42] = 0x6B; // data loaded after the dialog: not the number's
    serialAdvanceAfterChip();
    EXPECT_EQ(serialCurrentText(wusb), "0201");
    EXPECT_EQ(UserBuff[0x40], 0x02);
    EXPECT_EQ(UserBuff[0x41], 0x01);
    // The advance writes back only the two bytes of the number. Writing the whole window, as a
    // byte box does, would bring the old 0x5A back.
    EXPECT_EQ(UserBuff[0x42], 0x6B);
    EXPECT_EQ(uint32_t(wusb.bufferChecksum), byteSum(UserBuff, 1 << 20));
}

TEST_F(SerialRules, ExampleLabelsFollowTheByteOrder)
{
    EXPECT_STREQ(serialFormatLabel(0, 0), "FORMAT : Addr(1->16) = Low->High byte");
    EXPECT_STREQ(serialFormatLabel(1, 0), "FORMAT : Addr(1->16) = High->Low byte");
    EXPECT_STREQ(serialDataLabel(0, 0), "DATA(Hex) =  0x12345678");
    // The second argument picks the language. Order 1 shows the example 0x12345678 with its bytes
    // reversed.
    EXPECT_STREQ(serialDataLabel(1, 1), "数据(十六进制) =  0x78563412");
}

TEST_F(SerialRules, AChipChangeResetsTheSettingsButTheByteOrder)
{
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 9;
    wusb.serialNumStep = 40;
    wusb.serialNumAddr = 0x1234;
    wusb.serialNumQty = 5;
    wusb.serialNumByteOrder = 1;
    wusb.serialNumValue[0] = 0x55;
    wusb.serialNumValue[1] = 0x66;
    std::strcpy(devi.deviceName, "W25Q64JV");
    devi.chipType = chipTypeSpiNor;
    devi.chipSize = 8 << 20;
    fhead_devive_manuf_to_wusb();
    EXPECT_EQ(wusb.serialNumEnable, 0);
    EXPECT_EQ(wusb.serialNumSize, 2);
    EXPECT_EQ(uint32_t(wusb.serialNumStep), 1u);
    EXPECT_EQ(uint32_t(wusb.serialNumAddr), 0x20u);
    EXPECT_EQ(uint32_t(wusb.serialNumQty), 10000u);
    EXPECT_EQ(wusb.serialNumValue[0], 0x00);
    // The reset clears only the first value byte; the others stay until the next load from the
    // buffer.
    EXPECT_EQ(wusb.serialNumValue[1], 0x66);
    EXPECT_EQ(wusb.serialNumByteOrder, 1);
}

} // namespace
