// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/gbk.h"

#include <gtest/gtest.h>

TEST(Gbk, MessageTextsRoundTrip)
{
    struct Case {
        const char* utf8;
        size_t gbkBytes;
    };
    const Case cases[] = {
        {"擦除成功！", 10}, {"Program OK!", 11}, {"编程失败！", 10}, {"查空 0x1F", 9}, {"", 0},
    };
    for (const auto& c : cases) {
        std::string g = sysTochar(c.utf8);
        EXPECT_EQ(g.size(), c.gbkBytes) << c.utf8;
        EXPECT_TRUE(isValidGbk(g));
        EXPECT_EQ(charTosys(g), c.utf8);
    }
    EXPECT_EQ(sysTochar("擦"), "\xB2\xC1");
}

TEST(Gbk, MalformedBytesAreMarkedNotHidden)
{
    // A lone lead byte at the end, and a lead byte followed by an invalid trail.
    EXPECT_FALSE(isValidGbk("AB\xB2"));
    EXPECT_EQ(charTosys(std::string("AB\xB2")), "AB\xEF\xBF\xBD");
    EXPECT_FALSE(isValidGbk("\x81\x7F"));
    EXPECT_NE(charTosys(std::string("\x81\x7F")).find("\xEF\xBF\xBD"), std::string::npos);
    // A character GBK has no place for.
    EXPECT_EQ(sysTochar("a😀b"), "a?b");
}

TEST(Gbk, MidCountsNarrowBytes)
{
    struct Case {
        const char* text;
        int start, count;
        const char* result;
    };
    const Case cases[] = {
        {"W25Q64JV", 1, 4, "W25Q"},
        {"W25Q64JV", 7, 10, "JV"}, // runs past the end: what exists
        {"W25Q64JV", 20, 3, ""},
        {"擦除成功", 1, 4, "擦除"}, // a Chinese character counts two
        {"擦除成功", 3, 2, "除"},
        {"擦除成功", 1, 3, "擦"},                                     // half a character is dropped
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 30, "ABCDEFGHIJKLMNOPQRS"}, // at most 19
    };
    for (const auto& c : cases)
        EXPECT_EQ(mid(c.text, c.start, c.count), c.result) << c.text;
}

TEST(Gbk, UpperCasingByNarrowBytes)
{
    EXPECT_EQ(aA_str("w25q64jv"), "W25Q64JV");
    EXPECT_EQ(aA_str("a`z{"), "A@Z{");
    // Only the first n bytes (n = characters) of the narrow form: "芯片ab" is
    // four characters but six bytes, so the trailing 'ab' is left as it is.
    EXPECT_EQ(aA_str("芯片ab"), "芯片ab");
    EXPECT_EQ(aA_str("a芯片b"), "A芯片b");
}

TEST(Gbk, NarrowToWide)
{
    char16_t w[120];
    CharToTCHAR(sysTochar("擦A").c_str(), w);
    EXPECT_EQ(w[0], char16_t(0x64E6));
    EXPECT_EQ(w[1], u'A');
    EXPECT_EQ(w[2], 0);
    std::string longText(150, 'x');
    CharToTCHAR(longText.c_str(), w);
    EXPECT_EQ(w[98], u'x');
    EXPECT_EQ(w[99], 0); // at most 99 units
}
