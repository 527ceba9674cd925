// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/routines.h"

#include <gtest/gtest.h>

#include <cstring>

// Pins down the text and memory helpers of common/routines.h with literal inputs and results: hex
// and decimal text in both directions, record checksums, bounded searches, copies and the protocol
// class names. Table-driven tests stream the input into the failure message, so a failing row
// names itself. Many helpers answer bad input with 0 or an empty text instead of an error, and the
// rows fix exactly which input counts as bad. Copy tests pre-fill the target, so that bytes which
// must stay untouched can be checked.
TEST(HexText, FixedForms)
{
    struct Case {
        int32_t n;
        const char* hex;
        const char* four;
        const char* two;
    };
    // The shorter forms drop digits from the left: 0x1FF gives 01FF with four digits and FF with
    // two. Negative numbers show their two's complement bits, so -1 is all F.
    const Case cases[] = {
        {0, "0000 0000", "0000", "00"},
        {-1, "FFFF FFFF", "FFFF", "FF"},
        {0x12AB, "0000 12AB", "12AB", "AB"},
        {0x1FF, "0000 01FF", "01FF", "FF"},
        {int32_t(0x80000000u), "8000 0000", "0000", "00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decToHex(c.n), c.hex) << c.n;
        EXPECT_EQ(decTo4Hex(c.n), c.four) << c.n;
        EXPECT_EQ(decTo2Hex(c.n), c.two) << c.n;
    }
    // A digit count of zero or less gives an empty text. A positive count keeps that many low
    // digits, and unlike decToHex no space is put in the middle.
    EXPECT_EQ(decToHex1b(0x12AB, 0), "");
    EXPECT_EQ(decToHex1b(0x12AB, -3), "");
    EXPECT_EQ(decToHex1b(0x12AB, 2), "AB");
    EXPECT_EQ(decToHex1b(0x12AB, 8), "000012AB");
}

TEST(HexText, Readers)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    // A character that is no upper-case hex digit counts as a zero digit in its place and does not
    // end the reading, so 1G gives 0x10. The length of the text selects the form that is read.
    const Case cases[] = {
        {"", 0},
        {"0000 0000", 0},
        {"FFFF FFFF", 0xFFFFFFFF},
        {"0000 12AB", 0x12AB},
        {"12AB", 0x12AB},
        {"12ab", 0x1200}, // lower case reads as 0
        {"1G", 0x10},
        {"123456789", 0x12346789},  // 9 characters: the 'XXXX XXXX' form
        {"1234X5678", 0x12345678},  // whatever the fifth character is
        {"ABCDEF0123", 0xABCDEF01}, // 10 or more: the first 8
        {"12345678", 0x12345678},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexToInt(c.text), c.value) << c.text;
    // The reader returns an unsigned value, so -1 travels as FFFF FFFF and is compared as
    // 0xFFFFFFFF.
    for (int32_t n : {0, -1, 0x12AB, 0x7FFFFFFF})
        EXPECT_EQ(hexToInt(decToHex(n)), uint32_t(n));

    EXPECT_EQ(hexToUchar("ff"), 0);
    EXPECT_EQ(hexToUchar("FF"), 0xFF);
    // The first character is the high nibble even when it stands alone, so A gives 0xA0 and not
    // 0x0A.
    EXPECT_EQ(hexToUchar("A"), 0xA0);
    EXPECT_EQ(hexToUchar(""), 0);
    EXPECT_EQ(hexToChar("F"), 15);
    EXPECT_EQ(hexToChar("f"), 0);
    EXPECT_EQ(hexToChar(""), 0);
    // hexToChar takes exactly one digit; two digits give 0, the same answer as for an empty text.
    EXPECT_EQ(hexToChar("FF"), 0);

    EXPECT_EQ(charhexToint("1F"), 0x1Fu);
    EXPECT_EQ(charhexToint("1234567"), 0x1234567u);
    EXPECT_EQ(charhexToint("12345678"), 0u); // no terminator in the first 8 bytes
    // The x still takes a digit place: 1 is shifted up and a zero follows, giving 0x10.
    EXPECT_EQ(charhexToint("1x"), 0x10u);
}

TEST(DecimalText, Readers)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    // A sign, a blank, a leading zero, a trailing letter or a value above 2147483647 gives 0, so
    // callers cannot tell a rejected text from a real "0".
    const Case cases[] = {{"0", 0},          {"10", 10},         {"010", 0}, {"+10", 0},
                          {"-1", 0},         {" 1", 0},          {"", 0},    {"2147483647", 2147483647u},
                          {"2147483648", 0}, {"99999999999", 0}, {"12a", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(sysDecToInt(c.text), c.value) << c.text;

    // The dot is skipped, not taken as a decimal point. The count covers dots too, and a count of
    // 2 on 447 reads only 44.
    EXPECT_EQ(deccharToint("4.47", 4), 447);
    EXPECT_EQ(deccharToint("447", 3), 447);
    EXPECT_EQ(deccharToint("1.2.3", 5), 123);
    EXPECT_EQ(deccharToint("447", 2), 44);

    EXPECT_EQ(StringToint("  -42abc"), -42);
    EXPECT_EQ(StringToint("+7"), 7);
    EXPECT_EQ(StringToint("x7"), 0);
    EXPECT_EQ(charStrToint("V123", 4), 123);
}

TEST(Checksum, IntelHexRecords)
{
    struct Case {
        const char* pairs;
        const char* sum;
    };
    // The sum is the two's complement of the byte total modulo 256. For 020000040800 the bytes add
    // up to 0x0E, and 0x100 - 0x0E is F2.
    const Case cases[] = {
        {"", "00"},
        {"00000001", "FF"}, // end-of-file record
        {"0300300002337A", "1E"},
        {"020000040800", "F2"},                   // extended linear address 0x0800
        {"1", "F0"},                              // odd final digit is a high nibble
        {"0B0010006164647265737320676170", "A7"}, // a record from the format description
    };
    for (const auto& c : cases)
        EXPECT_EQ(chsum(c.pairs), c.sum) << c.pairs;
}

TEST(Strings, LengthsAndComparison)
{
    // No byte of this array is zero, and slen then answers 0 just as for an empty string. Being
    // static keeps the large array off the stack.
    static char noZero[100001];
    std::memset(noZero, 'a', sizeof noZero);
    EXPECT_EQ(slen(noZero), 0);
    EXPECT_EQ(slen("abc"), 3);
    EXPECT_EQ(slen(""), 0);

    EXPECT_EQ(CompCharC("abcd", "abcd", 4), 0);
    // The result is the one-based position of the first difference: index 2 differs, so 3 comes
    // back and 0 is left to mean equal.
    EXPECT_EQ(CompCharC("abcd", "abXd", 4), 3);
    EXPECT_EQ(CompCharC("abcd", "Xbcd", 0), 0);
    EXPECT_EQ(CompCharC("abcd", "Xbcd", -1), 0);

    EXPECT_EQ(find_str("[SOP8]", "[", 6), 0); // a match at 0 looks like no match
    EXPECT_EQ(find_str("SOP8", "[", 4), 0);
    EXPECT_EQ(find_str("W25Q[SOP8]", "[", 10), 4);
    // The bracket stands at index 4, while a count of 5 searches only indexes 0 to 3.
    EXPECT_EQ(find_str("W25Q[SOP8]", "[", 5), 0); // positions 0..count-2 only
    EXPECT_EQ(find_str("W2\0[", "[", 4), 0);      // the string ends first
    EXPECT_EQ(find_str("a[", "[", 1), 0);

    EXPECT_STREQ(midchar("W25Q64JV", 1, 4), "W25Q");
    // The start position is one-based: position 5 is the character 6.
    EXPECT_STREQ(midchar("W25Q64JV", 5, 2), "64");
}

TEST(Copies, BoundsAndTerminators)
{
    char dst[8];
    std::memset(dst, 'x', sizeof dst);
    mov_ctr(dst, "abcdef", 3); // longer source: no terminator
    EXPECT_EQ(std::string(dst, 8), "abcxxxxx");

    std::memset(dst, 'x', sizeof dst);
    mov_ctr(dst, "ab", 6); // shorter source: one terminator, nothing behind
    // The explicit length keeps the embedded zero; without it the expected string would end after
    // "ab".
    EXPECT_EQ(std::string(dst, 8), std::string("ab\0xxxxx", 8));

    std::memset(dst, 'x', sizeof dst);
    mov_rtr(dst, "a\0b", 3); // zero bytes are copied like any other
    EXPECT_EQ(std::string(dst, 4), std::string("a\0bx", 4));
    // The target is deliberately not refilled here: a null source writes one zero at the front and
    // leaves the rest of the previous copy.
    mov_rtr(dst, nullptr, 5);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 0); // from the previous copy, untouched
    EXPECT_EQ(dst[2], 'b');

    std::memset(dst, 'x', sizeof dst);
    mov_urtr(dst, "abc", 0);
    mov_urtr(dst, "abc", -5);
    EXPECT_EQ(dst[0], 'x');

    char s[16] = "ab";
    mov_rte(s, "cd");
    EXPECT_STREQ(s, "abcd");

    static char full[5000];
    std::memset(full, 'y', 4096); // no terminator among the first 4096 bytes
    full[4096] = 'z';
    // No end is found in the searched part, so the append starts at index 0 and the text becomes Q
    // alone.
    mov_rte(full, "Q");
    EXPECT_EQ(full[0], 'Q');
    EXPECT_EQ(full[1], 0);

    static char16_t wfull[5000];
    static char16_t wsrc[4200];
    for (int i = 0; i < 4200; ++i)
        wsrc[i] = u'k';
    wfull[0] = 0;
    wfull[4096] = u'#';
    mov_rtel(wfull, wsrc); // 4096 units copied: no terminator
    EXPECT_EQ(wfull[4095], u'k');
    EXPECT_EQ(wfull[4096], u'#');

    char16_t w[8];
    charTowchar(w, "A\xC1");
    EXPECT_EQ(w[0], u'A');
    // This holds where plain char is signed: 0xC1 is -63 there, and widening it fills the upper
    // byte with ones.
    EXPECT_EQ(w[1], char16_t(0xFFC1)); // sign-extended
    EXPECT_EQ(w[2], 0);

    char narrow[8] = {};
    const char16_t wide[] = {u'a', char16_t(0x1234), 0, u'z'};
    // Each unit keeps its low byte, so 0x1234 becomes 0x34, and the copy ends at the zero unit
    // before z.
    TCHARtoChar(wide, narrow);
    EXPECT_EQ(narrow[0], 'a');
    EXPECT_EQ(uint8_t(narrow[1]), 0x34);
    EXPECT_EQ(narrow[2], 0);
    EXPECT_EQ(narrow[3], 0);
}

TEST(ProtocolClassNames, BothWays)
{
    const char* names[] = {"ALL", "SPI", "QuadIO", "I2C", "MicroWire", "MCU"};
    for (uint8_t i = 0; i < 6; ++i)
        EXPECT_EQ(pmCharToStr(i), names[i]);
    EXPECT_EQ(pmCharToStr(6), "");
    EXPECT_EQ(pmStrTobyte("SPI_Flash"), 1);
    // An unknown name gives 0, which is also the code of ALL.
    EXPECT_EQ(pmStrTobyte("SPI"), 0); // the reverse table spells it SPI_Flash
    EXPECT_EQ(pmStrTobyte("MCU"), 5);
    EXPECT_EQ(pmStrTobyte("ALL"), 0);
}
