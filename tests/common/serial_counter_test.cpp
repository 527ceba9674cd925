// SPDX-License-Identifier: GPL-3.0-or-later
// The one counter rule of serial numbering, which the host and the emulated
// programmer both count by.
#include "common/serial_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the counter arithmetic of serial numbers on plain byte vectors. The table test adds a
// step to a number in either byte order, where 0 puts the least significant byte first and 1 the
// most significant, and compares the whole vector afterwards. The second test covers the printed
// form and the width limits. Nothing is shared between the two tests.
struct Case {
    const char* what;
    std::vector<uint8_t> before; // address order
    uint8_t byteOrder;
    uint32_t step;
    std::vector<uint8_t> after;
};

TEST(SerialCounter, AdvancesWithCarryInEitherByteOrderAndWrapsWithinItsWidth)
{
    // A step of 255 is 256 less one, so it nearly always carries: 0x12345678 becomes 0x12345777,
    // which changes the last two bytes to 57 77.
    const Case cases[] = {
        {"1 byte", {0x05}, 0, 1, {0x06}},
        {"1 byte, step 255", {0x05}, 1, 255, {0x04}},
        {"1 byte wraps", {0xFF}, 0, 1, {0x00}},
        {"2 bytes LS first, carry", {0xFF, 0x00}, 0, 1, {0x00, 0x01}},
        {"2 bytes MS first, carry", {0x00, 0xFF}, 1, 1, {0x01, 0x00}},
        {"2 bytes LS first, step 255", {0x10, 0x00}, 0, 255, {0x0F, 0x01}},
        {"2 bytes MS first, step 255", {0x00, 0x10}, 1, 255, {0x01, 0x0F}},
        {"2 bytes wrap", {0xFF, 0xFF}, 0, 1, {0x00, 0x00}},
        {"4 bytes LS first, carry over three bytes",
         {0xFF, 0xFF, 0xFF, 0x12},
         0,
         1,
         {0x00, 0x00, 0x00, 0x13}},
        {"4 bytes MS first, carry over three bytes",
         {0x12, 0xFF, 0xFF, 0xFF},
         1,
         1,
         {0x13, 0x00, 0x00, 0x00}},
        {"4 bytes MS first, step 255", {0x12, 0x34, 0x56, 0x78}, 1, 255, {0x12, 0x34, 0x57, 0x77}},
        {"4 bytes wrap, step 255", {0xFF, 0xFF, 0xFF, 0xFF}, 1, 255, {0x00, 0x00, 0x00, 0xFE}},
        {"16 bytes LS first, carry through all",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         0,
         1,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {"16 bytes MS first, step 255",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02},
         1,
         255,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01}},
        {"16 bytes wrap", std::vector<uint8_t>(16, 0xFF), 1, 1, std::vector<uint8_t>(16, 0x00)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = c.before;
        // A guard byte behind the number: the carry never reaches it.
        v.push_back(0xA5);
        // The width passed is that of the number without the guard byte, so a carry out of the top
        // byte has to be dropped.
        serialNumberAdvance(v.data(), c.before.size(), c.step, c.byteOrder);
        std::vector<uint8_t> want = c.after;
        want.push_back(0xA5);
        EXPECT_EQ(v, want) << c.what;
    }
}

TEST(SerialCounter, TextIsMostSignificantFirstAndWidthIsClamped)
{
    // With order 0 these bytes mean 0x12345678 and the text turns them round; with order 1 they
    // are printed as they lie.
    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(serialNumberText(bytes, 4, 0), "12345678");
    EXPECT_EQ(serialNumberText(bytes, 4, 1), "78563412");
    EXPECT_EQ(serialNumberText(bytes, 1, 0), "78");
    // A width of 0 is raised to 1 and 255 is lowered to 16; values within the range pass
    // unchanged.
    EXPECT_EQ(serialNumberWidth(0), 1u);
    EXPECT_EQ(serialNumberWidth(3), 3u);
    EXPECT_EQ(serialNumberWidth(16), 16u);
    EXPECT_EQ(serialNumberWidth(255), 16u);
}

} // namespace
