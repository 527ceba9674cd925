// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer editor's rules: page text, cursor, typing, scrolling, the area
// tabs, goto, fill and copy, and that nothing reaches outside the buffer.
#include "buffer/buff_edit_model.h"
#include "buffer/buff_edit_tools.h"
#include "buffer_fixture.h"

#include <cstring>

using namespace buffedit;

namespace {

// Drives the buffer editor's model and its goto, fill and copy tools, and compares cursor, page
// text and raw bytes of UserBuff. Fixture tests usually call open, which sets up a chip, fills its
// area with erased bytes and opens ed on it. Page and scroll positions live in globals beside the
// model, and state carries on from step to step within a test, so the order of steps matters. The
// plain TEST cases check free functions and GotoField, which need no chip.
class BuffEdit : public BufferTest {
  public:
    void SetUp() override
    {
        BufferTest::SetUp();
        // Page state sits in globals that outlive ed, so the reset is made for each test.
        buff_edit_reset();
    }
    // A chip, the start-up fill and an opened editor.
    void open(uint32_t size, uint32_t secReg = 0)
    {
        chip(size, 1, secReg, secReg ? 1 : 0);
        // The fill covers the main area and the security registers behind it, which is why
        // untouched bytes read 0xFF in the tests below.
        fillErased(0, size_t(size) + secReg);
        ed.open(currentEditorChip());
    }
    std::vector<std::string> lines(const std::string& s) const
    {
        std::vector<std::string> out;
        size_t b = 0;
        // The rest after the last newline is always added as a line, so a text ending in a newline
        // would give one extra, empty line and fail the line counts.
        for (size_t e; (e = s.find('\n', b)) != std::string::npos; b = e + 1)
            out.push_back(s.substr(b, e - b));
        out.push_back(s.substr(b));
        return out;
    }
    PageText text() const
    {
        PageText t;
        ed.page(t);
        return t;
    }
    BuffEditModel ed;
};

TEST(BuffEditRules, CharacterRule)
{
    // 0x2F, 0x5B, 0x60 and 0x7B lie just outside the digit and letter ranges and print as dots.
    // 0x3D does too, although its neighbours 0x3C and 0x3E print as themselves.
    struct {
        uint8_t b;
        char c;
    } cases[] = {{0x3C, '<'}, {0x3D, '.'}, {0x3E, '>'}, {0x3F, '?'}, {0x40, '@'}, {0x7F, '.'}, {0xC1, '.'},
                 {'0', '0'},  {'9', '9'},  {'A', 'A'},  {'Z', 'Z'},  {'a', 'a'},  {'z', 'z'},  {0x20, '.'},
                 {0x2F, '.'}, {0x5B, '.'}, {0x60, '.'}, {0x7B, '.'}, {0x00, '.'}, {0xFF, '.'}};
    for (auto c : cases)
        EXPECT_EQ(byteChar(c.b), c.c) << int(c.b);
}

TEST(BuffEditRules, CaretColumnPicksByteAndDigit)
{
    // A byte takes three columns: a space, the high digit, the low digit. Column 5 is 5 / 3 = byte
    // 1 with remainder 2, its low digit; column 3 is the space before byte 1 and counts as its
    // high digit. Columns outside the line go to its first or last digit.
    struct {
        int column, index;
        bool low;
    } cases[] = {{-3, 0, false}, {0, 0, false},   {1, 0, false},  {2, 0, true},   {3, 1, false},
                 {5, 1, true},   {45, 15, false}, {47, 15, true}, {48, 15, true}, {200, 15, true}};
    for (auto c : cases) {
        DataCell d = dataCellAt(c.column);
        EXPECT_EQ(d.index, c.index) << c.column;
        EXPECT_EQ(d.low, c.low) << c.column;
    }
}

TEST_F(BuffEdit, PageOfSmallChipsIsFixedWithEightOrSixteenLines)
{
    // A line shows 16 bytes, so 128 bytes give 8 lines and 256 give 16.
    struct {
        uint32_t size, lines;
    } cases[] = {{128, 8}, {256, 16}};
    for (auto c : cases) {
        open(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            UserBuff[i] = uint8_t(i);
        PageText t = text();
        auto addr = lines(t.address), data = lines(t.data), ascii = lines(t.ascii);
        ASSERT_EQ(addr.size(), c.lines);
        ASSERT_EQ(data.size(), c.lines);
        ASSERT_EQ(ascii.size(), c.lines);
        EXPECT_EQ(addr[1], " 0000_0010");
        EXPECT_EQ(data[0], " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
        EXPECT_EQ(ascii[3], "0123456789..<.>?");
        EXPECT_NE(t.data.back(), '\n');
        // The whole chip fits on one page, so scrolling and the wheel have nowhere to go and
        // answer 0.
        EXPECT_FALSE(ed.scrolls()) << c.size;
        EXPECT_EQ(ed.scrollTo(0x80), 0u);
        EXPECT_EQ(ed.wheel(-3), 0u);
    }
    EXPECT_EQ(std::string(pageHeading),
              "  Address   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F     ASCII");
}

TEST_F(BuffEdit, TypingHexDigitsChangesNibblesAndMovesOn)
{
    open(0x10000);
    ed.clickData(0, 1); // high digit of byte 0
    // The byte starts erased: the high digit turns 0xFF into 0xAF, and the low digit then makes
    // 0xA5 and moves the cursor on.
    EXPECT_TRUE(ed.typeHex('a'));
    EXPECT_EQ(UserBuff[0], 0xAF);
    EXPECT_TRUE(ed.lowDigit());
    EXPECT_TRUE(ed.typeHex('5'));
    EXPECT_EQ(UserBuff[0], 0xA5);
    EXPECT_EQ(ed.cursor(), 1u);
    EXPECT_FALSE(ed.lowDigit());
    EXPECT_EQ(lines(text().data)[0].substr(0, 6), " A5 FF");
    EXPECT_EQ(ed.currentAddrText(), " 0000 0001");

    // Refused keys leave the byte and the cursor.
    for (char c : {'G', 'x', ' ', '\n'})
        EXPECT_FALSE(ed.typeHex(c)) << c;
    EXPECT_EQ(UserBuff[1], 0xFF);
    EXPECT_EQ(ed.cursor(), 1u);

    // Low digit of a line's last byte: on to the next line's first byte.
    ed.clickData(0, 47);
    EXPECT_TRUE(ed.typeHex('0'));
    EXPECT_EQ(UserBuff[15], 0xF0);
    EXPECT_EQ(ed.cursor(), 16u);
    EXPECT_FALSE(ed.lowDigit());
    // The page's last byte keeps the cursor on its low digit.
    ed.clickData(15, 46);
    EXPECT_TRUE(ed.typeHex('1'));
    EXPECT_TRUE(ed.typeHex('2'));
    EXPECT_EQ(UserBuff[255], 0x12);
    EXPECT_EQ(ed.cursor(), 255u);
    EXPECT_TRUE(ed.lowDigit());
    // With the cursor held on the low digit, another key replaces that digit, 0x12 to 0x13, and
    // byte 256 on the next page stays erased.
    EXPECT_TRUE(ed.typeHex('3'));
    EXPECT_EQ(UserBuff[255], 0x13);
    EXPECT_EQ(UserBuff[256], 0xFF);
}

TEST_F(BuffEdit, CursorStopsAtTheEndOfSmallPages)
{
    struct {
        uint32_t size, lastByte;
    } cases[] = {{128, 127}, {64, 63}, {16, 15}};
    for (auto c : cases) {
        open(c.size);
        // The byte behind the chip is outside the fill, so its value is read here rather than
        // assumed.
        uint8_t behind = UserBuff[c.size];
        ed.clickData(15, 47); // clicks beyond the chip land on its last byte
        EXPECT_EQ(ed.cursor(), c.lastByte);
        ed.clickAscii(int(c.lastByte / 16), int(c.lastByte % 16));
        EXPECT_TRUE(ed.typeByte('Q'));
        // The cursor cannot leave the last byte, so the second character replaces the first
        // instead of landing behind the chip.
        EXPECT_TRUE(ed.typeByte('R'));
        EXPECT_EQ(UserBuff[c.lastByte], 'R') << c.size;
        EXPECT_EQ(UserBuff[c.size], behind) << c.size;
    }
}

TEST_F(BuffEdit, TypingCharactersStoresBytesAndWrapsLines)
{
    open(0x1000);
    ed.clickAscii(2, 15);
    EXPECT_EQ(ed.cursor(), 0x2Fu);
    EXPECT_TRUE(ed.typeByte('k'));
    EXPECT_EQ(UserBuff[0x2F], 'k');
    EXPECT_EQ(ed.cursor(), 0x30u);
    // The line's last byte starts at character 15 * 3 = 45.
    EXPECT_EQ(lines(text().data)[2].substr(45), " 6B");
    EXPECT_EQ(lines(text().ascii)[2].back(), 'k');
}

TEST_F(BuffEdit, ViewModeAndABusyBufferChangeNothing)
{
    open(0x1000);
    ed.clickData(1, 4);
    ed.setViewOnly(true);
    ed.clickData(3, 10); // clicks do not move the cursor
    EXPECT_EQ(ed.cursor(), 0x11u);
    EXPECT_FALSE(ed.typeHex('0'));
    EXPECT_FALSE(ed.typeByte('A'));
    ed.setViewOnly(false);
    // The callback reads this variable by reference, so setting it to true later frees the buffer
    // without a second setBufferFree.
    bool free = false;
    ed.setBufferFree([&] { return free; });
    EXPECT_FALSE(ed.typeHex('0'));
    EXPECT_FALSE(ed.typeByte('A'));
    for (uint32_t i = 0; i < 0x1000; ++i)
        ASSERT_EQ(UserBuff[i], 0xFF) << i;
    free = true;
    // The refused keys did not move the cursor either: the digit still lands at 0x11 and turns
    // 0xFF into 0x0F.
    EXPECT_TRUE(ed.typeHex('0'));
    EXPECT_EQ(UserBuff[0x11], 0x0F);
}

TEST_F(BuffEdit, ScrollBarValuesBecomeLineStartsInsideTheFlashArea)
{
    open(0x1000000);
    struct {
        uint32_t from, value, page;
    } cases[] = {
        {0x100, 0x101, 0x110},                              // one step down: the next line
        {0x100, 0x109, 0x100},                              // further down: the line at or below
        {0x100, 0x1234, 0x1230},                            // a drag
        {0x200, 0x1FF, 0x1F0},                              // up: the line at or below
        {0x100, 0xFFFFFF, 0xFFFF00},                        // the end shows the last page
        {0x100, 0xFFFF80, 0xFFFF00}, {0x100, 0x1000000, 0}, // at or beyond the chip: back to 0
    };
    for (auto c : cases) {
        // Each case sets the previous scroll value itself, so it does not depend on the case
        // before. A value one past a line start goes on to the next line, 0x101 to 0x110; other
        // values inside the area round down to a line start, and the last page caps them.
        OldvScrollBar1Value = c.from;
        EXPECT_EQ(ed.scrollTo(c.value), c.page) << std::hex << c.value;
        EXPECT_EQ(buffCurrentAddr, c.page);
        EXPECT_EQ(OldvScrollBar1Value, c.page);
    }
    ed.scrollTo(0xFFFFFF);
    EXPECT_EQ(ed.scrollMin(), 0u);
    // The maximum is the start of the last page, 0x1000000 - 0x100, not the last address.
    EXPECT_EQ(ed.scrollMax(), 0xFFFF00u);
    EXPECT_EQ(lines(text().address).back(), " 00FF_FFF0");
}

TEST_F(BuffEdit, WheelMovesByLinesAndStopsAtTheAreaEnds)
{
    open(0x1000);
    EXPECT_EQ(ed.wheel(1), 0u); // not above the start
    // Negative steps go down, 16 bytes a step: three lines down give 0x30, one back up 0x20. The
    // lowest page start is 0x1000 - 0x100 = 0xF00.
    EXPECT_EQ(ed.wheel(-3), 0x30u);
    EXPECT_EQ(ed.wheel(1), 0x20u);
    EXPECT_EQ(ed.wheel(-1000), 0xF00u); // not below the last page
    EXPECT_EQ(ed.wheel(-1), 0xF00u);
}

TEST_F(BuffEdit, SecurityRegisterTabShowsItsOwnArea)
{
    // 768 is 0x300 bytes, placed directly behind the main area, so the registers run from
    // 0x1000000 to 0x10002FF.
    open(0x1000000, 768);
    EXPECT_TRUE(ed.twoTabs());
    EXPECT_EQ(ed.flashRangeText(), "0000 0000-00FF FFFF");
    EXPECT_EQ(ed.secRegRangeText(), "0100 0000-0100 02FF");
    ed.selectArea(Area::SecurityRegisters);
    EXPECT_EQ(ed.pageAddr(), 0x1000000u);
    // DevicebuffSize follows the chosen tab: here it is the end of the registers, and on Flash the
    // end of the main area.
    EXPECT_EQ(DevicebuffSize, 0x1000300u);
    EXPECT_EQ(lines(text().address)[0], " 0100_0000");
    // Values from the main area, such as 0x500, go to the registers' start. 0x1000111 is one past
    // a line start and moves on to 0x1000120, and 0x10002F0 is held at the last page, 0x1000300 -
    // 0x100.
    struct {
        uint32_t from, value, page;
    } cases[] = {{0x1000000, 0x500, 0x1000000},
                 {0x1000000, 0x1000000, 0x1000000},
                 {0x1000000, 0x1000111, 0x1000120},
                 {0x1000000, 0x1000115, 0x1000110},
                 {0x1000000, 0x10002F0, 0x1000200}};
    for (auto c : cases) {
        OldvScrollBar1Value = c.from;
        EXPECT_EQ(ed.scrollTo(c.value), c.page) << std::hex << c.value;
    }
    EXPECT_EQ(ed.wheel(-5), 0x1000200u);
    // Far more steps than there are lines: the page stops at the registers' start and does not run
    // up into the main area.
    EXPECT_EQ(ed.wheel(100), 0x1000000u);
    // Typing lands in the security register image.
    ed.clickData(0, 1);
    EXPECT_TRUE(ed.typeHex('0'));
    EXPECT_EQ(UserBuff[0x1000000], 0x0F);
    // Back to Flash: page 0, the main area again.
    ed.selectArea(Area::Flash);
    EXPECT_EQ(ed.pageAddr(), 0u);
    EXPECT_EQ(DevicebuffSize, 0x1000000u);

    open(0x1000000);
    EXPECT_FALSE(ed.twoTabs());
    EXPECT_EQ(ed.secRegRangeText(), "0000 0000-0000 0000");
    // Without security registers the second tab cannot be chosen, and the area stays Flash.
    ed.selectArea(Area::SecurityRegisters);
    EXPECT_EQ(ed.area(), Area::Flash);
}

TEST_F(BuffEdit, ReopensAtTheLastPageKeptInsideTheArea)
{
    open(0x1000000);
    OldvScrollBar1Value = 0;
    ed.scrollTo(0x345670);
    // A second model has no history of its own and finds the page through the globals.
    BuffEditModel again;
    again.open(currentEditorChip());
    EXPECT_EQ(again.pageAddr(), 0x345670u);
    // A smaller chip since: the page comes back into it.
    open(0x10000);
    // Puts back the larger chip's page, far outside this one; open has to bring it to the last
    // page, 0x10000 - 0x100.
    buffCurrentAddr = 0x345670;
    ed.open(currentEditorChip());
    EXPECT_EQ(ed.pageAddr(), 0xFF00u);
}

TEST_F(BuffEdit, KeysMoveAcrossLineAndPageEnds)
{
    open(0x1000);
    ed.clickData(0, 47); // low digit of byte 15
    // With true as the second argument Left and Right go digit by digit: from the low digit of
    // byte 15 to the high digit of byte 16, and back.
    ed.move(Move::Right, true);
    EXPECT_EQ(ed.cursor(), 16u);
    EXPECT_FALSE(ed.lowDigit());
    ed.move(Move::Left, true);
    EXPECT_EQ(ed.cursor(), 15u);
    EXPECT_TRUE(ed.lowDigit());
    ed.move(Move::Up, true); // on the first line of the area: stays
    EXPECT_EQ(ed.cursor(), 15u);
    ed.clickData(15, 47);
    ed.move(Move::Right, true); // past the page's last byte: one line down
    EXPECT_EQ(ed.pageAddr(), 0x10u);
    EXPECT_EQ(ed.cursor(), 0x100u);
    // Up stays on the page, and the first Down returns to 0x100. The second reaches 0x110, just
    // behind a page that starts at 0x10, so the page follows by one line.
    ed.move(Move::Up, false);
    ed.move(Move::Down, false);
    ed.move(Move::Down, false);
    EXPECT_EQ(ed.pageAddr(), 0x20u);
    EXPECT_EQ(ed.cursor(), 0x110u);
    // Page and cursor both move by 0x100, so the cursor keeps its place on the screen.
    ed.move(Move::PageDown, false);
    EXPECT_EQ(ed.pageAddr(), 0x120u);
    EXPECT_EQ(ed.cursor(), 0x210u);
    ed.move(Move::AreaEnd, false);
    EXPECT_EQ(ed.pageAddr(), 0xF00u);
    EXPECT_EQ(ed.cursor(), 0xFFFu);
    // At the end of the area neither a page nor a byte forward takes the cursor past 0xFFF.
    ed.move(Move::PageDown, true);
    ed.move(Move::Right, false);
    EXPECT_EQ(ed.cursor(), 0xFFFu);
    ed.move(Move::LineStart, false);
    EXPECT_EQ(ed.cursor(), 0xFF0u);
    ed.move(Move::PageUp, false);
    EXPECT_EQ(ed.pageAddr(), 0xE00u);
    EXPECT_EQ(ed.cursor(), 0xEF0u);
    ed.move(Move::AreaStart, false);
    EXPECT_EQ(ed.pageAddr(), 0u);
    EXPECT_EQ(ed.cursor(), 0u);
    ed.move(Move::Left, false);
    EXPECT_EQ(ed.cursor(), 0u);
}

TEST_F(BuffEdit, GotoMovesInsideTheAreaAndClampsOutside)
{
    open(0x1000000, 768);
    EXPECT_FALSE(ed.goTo(0x123456).has_value());
    EXPECT_EQ(ed.pageAddr(), 0x123450u);
    EXPECT_EQ(ed.cursor(), 0x123456u);
    EXPECT_EQ(NewbuffCurrentAddr, 0x123456u);
    EXPECT_FALSE(ed.goTo(0xFFFFFF).has_value());
    EXPECT_EQ(ed.pageAddr(), 0xFFFF00u);
    EXPECT_EQ(ed.cursor(), 0xFFFFFFu);

    // Beyond the chip: the start of its last page, the chip size minus 256,
    // also beyond the buffer.
    for (uint32_t addr : {0x1000000u, 0x12345000u, 0x20000000u, 0xFFFFFFFFu}) {
        ed.goTo(0);
        EXPECT_FALSE(ed.goTo(addr).has_value()) << addr;
        EXPECT_EQ(ed.pageAddr(), 0xFFFF00u) << addr;
        EXPECT_EQ(ed.cursor(), 0xFFFF00u) << addr;
    }
    ed.goToCancelled();
    EXPECT_EQ(ed.pageAddr(), 0u);

    ed.selectArea(Area::SecurityRegisters);
    EXPECT_FALSE(ed.goTo(0x10002A0).has_value());
    EXPECT_EQ(ed.pageAddr(), 0x1000200u);
    EXPECT_EQ(ed.cursor(), 0x10002A0u);
    ed.goTo(0x100); // below the area: its start
    EXPECT_EQ(ed.cursor(), 0x1000000u);
    ed.goTo(0x2000000); // beyond it: its last page
    EXPECT_EQ(ed.pageAddr(), 0x1000200u);
    EXPECT_EQ(ed.cursor(), 0x1000200u);
    ed.goToCancelled();
    EXPECT_EQ(ed.pageAddr(), 0x1000000u);
}

// A chip of one page or less has nowhere else to go: address 0.
TEST_F(BuffEdit, GotoBeyondASmallChipGoesToZero)
{
    for (uint32_t size : {128u, 256u}) {
        open(size, 0);
        EXPECT_FALSE(ed.goTo(0x5000).has_value());
        EXPECT_EQ(ed.pageAddr(), 0u) << size;
        EXPECT_EQ(ed.cursor(), 0u) << size;
    }
}

TEST_F(BuffEdit, NothingOutsideTheBufferIsShownOrWritten)
{
    // A chip as large as the buffer: its security registers have no room.
    ed.open({uint32_t(UserBuffSize), 768, true});
    ed.move(Move::AreaEnd, true);
    EXPECT_EQ(ed.pageAddr(), UserBuffSize - 256);
    EXPECT_EQ(lines(text().address).back(), " 1FFF_FFF0");
    ed.selectArea(Area::SecurityRegisters);
    // The registers would begin where the buffer ends, so the page shown must still lie inside the
    // buffer, and both kinds of typing are refused.
    EXPECT_LE(ed.pageAddr() + 256, UserBuffSize);
    EXPECT_FALSE(ed.typeHex('0'));
    EXPECT_FALSE(ed.typeByte('0'));
    EXPECT_TRUE(ed.goTo(uint32_t(UserBuffSize) - 1).has_value());

    // A page cut by the buffer's end loses the lines behind it.
    uint8_t small[40] = {};
    PageText t;
    // From address 16 of 40 bytes 24 are left: one full line and one of 8 bytes, at three
    // characters a byte, although 16 lines are asked for.
    pageText(small, sizeof small, 16, 16, t);
    EXPECT_EQ(lines(t.address).size(), 2u);
    EXPECT_EQ(lines(t.data)[1].size(), 8u * 3);
}

TEST(BuffGoto, DigitsStepAndTheAddressFollows)
{
    GotoField f;
    EXPECT_EQ(f.text(), "  0000 0000");
    EXPECT_EQ(f.digit(), 2);
    // Digits sit at positions 2 to 5 and 7 to 10 with a space at 6, so the fifth digit goes to
    // position 7 and the field waits at 8.
    for (char c : {'1', '2', '3', '4', '5'})
        EXPECT_TRUE(f.type(c));
    EXPECT_EQ(f.text(), "  1234 5000");
    EXPECT_EQ(f.address(), 0x12345000u);
    EXPECT_EQ(gototempaddr, 0x12345000u);
    EXPECT_EQ(f.digit(), 8);
    EXPECT_FALSE(f.type('x'));
    EXPECT_FALSE(f.type(' '));
    EXPECT_EQ(f.text(), "  1234 5000");
    // a, b and c fill positions 8 to 10; d then overwrites c on the last one.
    for (char c : {'a', 'b', 'c', 'd'})
        EXPECT_TRUE(f.type(c));
    EXPECT_EQ(f.text(), "  1234 5ABD"); // stays on the last digit
    EXPECT_EQ(f.address(), 0x12345ABDu);

    // Clicks before the first digit go to 2, one on the middle space to 7, and those behind the
    // text to 10.
    struct {
        int caret, digit;
    } clicks[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {6, 7}, {7, 7}, {10, 10}, {11, 10}, {40, 10}};
    for (auto c : clicks) {
        f.click(c.caret);
        EXPECT_EQ(f.digit(), c.digit) << c.caret;
    }
    f.click(7);
    // The arrows skip the middle space too, from 7 to 5 and back.
    f.left();
    EXPECT_EQ(f.digit(), 5);
    f.right();
    EXPECT_EQ(f.digit(), 7);
    GotoField fresh; // a new dialog starts at 0
    EXPECT_EQ(gototempaddr, 0u);
}

TEST(BuffCopy, AddressTextsInBothForms)
{
    // Blanks around the address are accepted, as is the one between two groups of four digits, but
    // not the one in "12 34". More than eight digits and an 0x prefix are refused.
    struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {{"0000 0100", true, 0x100},
                 {"100", true, 0x100},
                 {" 1fff ffff ", true, 0x1FFFFFFF},
                 {"12345678", true, 0x12345678},
                 {"", false, 0},
                 {"123456789", false, 0},
                 {"12 34", false, 0},
                 {"0x100", false, 0},
                 {"G", false, 0}};
    for (auto c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(parseHexAddress(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(BuffEdit, FillSetsTheMainAreaOnly)
{
    open(0x200000, 256);
    struct {
        const char* text;
        bool filled;
        uint8_t value;
    } cases[] = {
        {"FF", true, 0xFF}, {"00", true, 0x00}, {"ff", true, 0xFF}, {"55", false, 0}, {"", false, 0}};
    for (auto c : cases) {
        // The pattern covers the main area, the 256 register bytes and 256 more, so a fill that
        // runs too far shows at 0x200000. A refused text must leave the pattern everywhere it is
        // checked.
        std::memset(UserBuff, 0x5A, 0x200000 + 512);
        FillResult r = fillMainArea(c.text);
        EXPECT_EQ(r.filled, c.filled) << c.text;
        uint8_t expect = c.filled ? c.value : 0x5A;
        EXPECT_EQ(UserBuff[0], expect) << c.text;
        EXPECT_EQ(UserBuff[0x1FFFFF], expect) << c.text;
        EXPECT_EQ(UserBuff[0x200000], 0x5A) << c.text; // security registers and beyond untouched
        // A successful fill has no status text; only refusals carry one.
        EXPECT_EQ(r.status.english.empty(), c.filled);
    }
    EXPECT_EQ(fillMainArea("55").status.chinese, "数值只能为 00 或 FF!");
    // While a command runs the worker owns the buffer.
    std::memset(UserBuff, 0x11, 16);
    // The texts are valid ones, so these refusals come from the last argument alone, which says
    // that the buffer is not free.
    EXPECT_FALSE(fillMainArea("FF", false).filled);
    EXPECT_FALSE(copyRange("0", "10", "100", 0x1000, false).copied);
    EXPECT_EQ(copyRange("0", "10", "100", 0x1000, false).status.english, bufferInUseLine().english);
    EXPECT_EQ(UserBuff[0], 0x11);
    EXPECT_EQ(UserBuff[0x100], 0x5A);
}

TEST_F(BuffEdit, CopyChecksItsAddressesAndCopiesLowestFirst)
{
    open(0x1000);
    const uint8_t behind = UserBuff[0x1000];
    // The end address is exclusive: 0 to 100 is 0x100 bytes, which just fit at F00, while F01
    // would end at 0x1001. A target between start and end is refused, as copying upwards would
    // overwrite bytes not yet read; the start itself, the end and lower targets pass. FFFF FFFF
    // must be refused although its sum with the length wraps in 32 bits.
    struct {
        const char *s, *e, *d;
        bool copied;
        const char* status;
    } cases[] = {
        {"0000 0000", "0000 0010", "0000 0100", true, "copy = OK!"},
        {"100", "200", "180", false, "Object Address Error!"},
        {"100", "200", "101", false, "Object Address Error!"},
        {"100", "200", "80", true, "copy = OK!"},
        {"100", "200", "200", true, "copy = OK!"},
        {"100", "200", "100", true, "copy = OK!"},
        {"100", "100", "0", false, "(start = end) Address Error!"},
        {"200", "100", "0", false, "(start > end) Address Error!"},
        {"0", "1001", "2000", false, "(end > 0000 1000) Address Error!"},
        {"0", "100", "F01", false, "(object end > 0000 1000) Address Error!"},
        {"0", "100", "FFFF FFFF", false, "(object end > 0000 1000) Address Error!"},
        {"0", "100", "F00", true, "copy = OK!"},
        {"zz", "100", "0", false, "Copy Start address: not a hex address!"},
        {"0", "", "0", false, "Copy End address: not a hex address!"},
        {"0", "1", "0x1", false, "Object Start address: not a hex address!"},
    };
    for (auto c : cases) {
        // 256 * 7 is a multiple of 256, so without the added i >> 8 each 256-byte block would look
        // alike, and a copy from 0x100 to 0x200 could not be seen.
        for (uint32_t i = 0; i < 0x1000; ++i)
            UserBuff[i] = uint8_t(i * 7 + (i >> 8));
        const std::vector<uint8_t> before(UserBuff, UserBuff + 0x1000);
        CopyResult r = copyRange(c.s, c.e, c.d, DevicebuffSize);
        EXPECT_EQ(r.copied, c.copied) << c.s << " " << c.e << " " << c.d;
        EXPECT_EQ(r.status.english, c.status) << c.s << " " << c.e << " " << c.d;
        EXPECT_EQ(r.status.colour, c.copied ? InfoColour::Green : InfoColour::Red);
        // A refused copy must leave the area exactly as it was, so the expectation starts from the
        // old content.
        std::vector<uint8_t> expect = before;
        if (c.copied) {
            uint32_t s = 0, e = 0, d = 0;
            parseHexAddress(c.s, s), parseHexAddress(c.e, e), parseHexAddress(c.d, d);
            // Copying 0x100-0x200 to 0x80 overlaps: byte 0x100 is read in the first round and
            // overwritten 0x80 rounds later, so this order keeps the source intact until it is
            // read.
            for (uint32_t i = s; i < e; ++i) // lowest address first
                expect[d + i - s] = expect[i];
        }
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), UserBuff)) << c.s << " " << c.e << " " << c.d;
        EXPECT_EQ(UserBuff[0x1000], behind); // nothing behind the area
    }
    EXPECT_EQ(copyRange("100", "200", "180", 0x1000).status.chinese, "目标地址 = 错误!");
    EXPECT_EQ(copyRange("0", "10", "20", 0x1000).status.chinese, "复制 = 成功!");
    // Never beyond the buffer, whatever the area says.
    EXPECT_EQ(copyRange("1FFF FF00", "2000 0001", "0", 0xFFFFFFFF).status.english,
              "(end > 2000 0000) Address Error!");
}

} // namespace
