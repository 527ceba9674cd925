// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/display_text.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(FlashSizeText, ThresholdsAndUnits)
{
    const std::pair<int32_t, const char*> cases[] = {
        {16, "128 bit"},       {127, "1016 bit"},     {128, "1 Kbit"},    {192, "1 Kbit"},
        {256, "2 Kbit"},       {131071, "1023 Kbit"}, {131072, "1 Mbit"}, {8388608, "64 Mbit"},
        {134217728, "1 Gbit"}, {536870912, "4 Gbit"}, {0, "0 bit"},
    };
    for (auto [size, text] : cases)
        EXPECT_EQ(ret_flash_size(size), text) << size;
    // The 64-bit form reaches the programmer's large storage sizes.
    EXPECT_EQ(ret_user_flash_size(int64_t(32) << 30), "256 Gbit");
    EXPECT_EQ(ret_user_flash_size(int64_t(1) << 40), "8192 Gbit");
    // Nonsense sizes give some text, never undefined arithmetic.
    EXPECT_FALSE(ret_user_flash_size(INT64_MIN).empty());
    EXPECT_EQ(ret_flash_size(INT32_MIN), "-17179869184 bit");
}

TEST(VoltageText, TenCodesAndTheDefault)
{
    const std::pair<uint8_t, const char*> cases[] = {
        {15, "1.5"}, {18, "1.8"}, {20, "2.0"}, {25, "2.5"}, {30, "3.0"}, {33, "3.3"}, {35, "3.5"},
        {40, "4.0"}, {45, "4.5"}, {50, "5.0"}, {0, "3.3"},  {19, "3.3"}, {255, "3.3"}};
    for (auto [code, text] : cases)
        EXPECT_EQ(ret_device_volt(code), text) << int(code);
}

// Names are 32-byte record fields.
static std::string run(std::string (*f)(const char*), const std::string& name, bool terminated = true)
{
    char field[32];
    std::memset(field, terminated ? 0 : 'X', sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
    return f(field);
}

TEST(PartAndPackage, SplitAtTheBracket)
{
    struct Case {
        std::string name, part, package;
    };
    const Case cases[] = {
        {"W25Q64JV [SOP16]", "W25Q64JV", "SOP16"},
        {"AT93C46[x16]", "AT93C46", "x16"}, // no space: the part is kept whole up to the bracket
        {"W25Q64JV", "W25Q64JV", "SOP8"},
        {"[WSON8]", "[WSON8]", "SOP8"}, // a bracket at position 0 counts as none
        {"AB [x] [y]", "AB", "x"},
        {"NOCLOSE [abc", "NOCLOSE", "abc"}, // the catalogue must close its brackets; the text still ends
        {"A]B [C]", "A]B", "C"},            // a ']' before the '[' does not end the package
        {"", "", "SOP8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(ret_Type_name, c.name), c.part) << c.name;
        EXPECT_EQ(run(ret_Type_packing, c.name), c.package) << c.name;
    }
}

TEST(PartAndPackage, TheTwoSearchesReachDifferentlyFar)
{
    // '[' at position 29: beyond the part-name search (0-28), within the package search (0-30).
    const std::string name = std::string(29, 'N') + "[P]";
    char field[32] = {};
    std::memcpy(field, name.data(), 31); // "N...N[P" : 31 characters, the ']' does not fit
    EXPECT_EQ(ret_Type_name(field), std::string(29, 'N') + "[P");
    EXPECT_EQ(ret_Type_packing(field), "P");
    // An unterminated 32-byte name is read within its field only.
    EXPECT_EQ(run(ret_Type_name, "", false), std::string(32, 'X'));
    EXPECT_EQ(run(ret_Type_packing, "", false), "SOP8");
}

TEST(NameSearch, PatternMustLieWithinTheFirst23Bytes)
{
    char record[128] = {};
    std::memset(record, '.', 32);
    for (int pos = 0; pos <= 24; ++pos) {
        char r[128];
        std::memcpy(r, record, sizeof r);
        std::memcpy(r + pos, "25Q", 3);
        EXPECT_EQ(manuf_Search(r, "25Q", 3), pos <= 20 ? 1u : 0u) << pos;
    }
    EXPECT_EQ(manuf_Search(record, "x", 0), 1u); // empty pattern matches at once
    EXPECT_EQ(manuf_Search(record, std::string(23, '.').c_str(), 23), 1u);
    EXPECT_EQ(manuf_Search(record, std::string(24, '.').c_str(), 24), 0u);
    EXPECT_EQ(manuf_Search(record, "..", -1), 0u);
    std::memcpy(record, "W25Q64JV", 8);
    EXPECT_EQ(manuf_Search(record, "25q", 3), 0u); // byte-exact; callers upper-case first
}
