// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/msglist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The message list is shared by the whole process, so it is emptied before and after each test;
// otherwise lines left by one test would shift the counts and indexes in the next.
class MsgList : public ::testing::Test {
  protected:
    void SetUp() override { msglist_reset(); }
    void TearDown() override { msglist_reset(); }
};

TEST_F(MsgList, StartClearsEverythingAndWritesTheHeading)
{
    func_msg_start("old", 1);
    func_msg_add("line", 1);
    // Marks both old lines as shown, so the zero shownCount below proves that a start resets this
    // count too.
    msglist_read_new();
    func_msg_start("Erase Start..", 0);
    funcList_def l = msglist_snapshot();
    EXPECT_EQ(l.lineCount, 1);
    EXPECT_EQ(l.shownCount, 0);
    EXPECT_STREQ(l.lines[0].text, "Erase Start..");
    EXPECT_EQ(l.lines[0].state, 0);
    for (int i = 1; i < msgListLines; ++i) {
        funcLine_def zero{};
        // Compares the whole record, so stale bytes behind a terminator are noticed as well as
        // visible text.
        EXPECT_EQ(std::memcmp(&l.lines[i], &zero, sizeof zero), 0) << "line " << i;
    }
}

TEST_F(MsgList, TheTwentyFirstLineIsDroppedNotWrittenPastTheEnd)
{
    func_msg_start("heading", 0);
    // The heading takes index 0, so line i lands in lines[i]. Numbers 1 to 19 fill the list up to
    // 20 entries and 20 to 24 are dropped; the last one kept has state 19 & 1 = 1.
    for (int i = 1; i < 25; ++i)
        func_msg_add(("line " + std::to_string(i)).c_str(), uint8_t(i & 1));
    funcList_def l = msglist_snapshot();
    EXPECT_EQ(l.lineCount, 20);
    EXPECT_EQ(l.shownCount, 0) << "the count after the lines is untouched";
    EXPECT_STREQ(l.lines[19].text, "line 19");
    EXPECT_EQ(l.lines[19].state, 1);
}

TEST_F(MsgList, LongTextIsCutAtThirtyOneBytes)
{
    std::string longText(40, 'x');
    func_msg_start(longText.c_str(), 1);
    funcList_def l = msglist_snapshot();
    // The length is given explicitly because the 31 text bytes are all used and hold no
    // terminator.
    EXPECT_EQ(std::string(l.lines[0].text, 31), std::string(31, 'x'));
    EXPECT_EQ(l.lines[0].state, 1) << "the state byte follows the 31 text bytes";
    auto lines = msglist_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string(31, 'x'));
}

TEST_F(MsgList, ReadPassShowsALoneHeadingInTheNormalColour)
{
    func_msg_start("Blank Start..", 1);
    auto first = msglist_read_new();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].shownState, 0) << "a lone unshown line is shown normal";
    EXPECT_EQ(first[0].state, 1);
    EXPECT_TRUE(msglist_all_shown());
    EXPECT_TRUE(msglist_read_new().empty());

    func_msg_add("Blank Fail!", 1);
    func_msg_add("Addr:0x0000 1000Val: 00", 1);
    auto next = msglist_read_new();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].text, "Blank Fail!");
    EXPECT_EQ(next[0].shownState, 1);
    EXPECT_EQ(next[1].shownState, 1);
    // One heading from the first pass plus two lines from the second.
    EXPECT_EQ(msglist_snapshot().shownCount, 3);
}

TEST_F(MsgList, ReadPassShowsEveryLineInItsColourWhenSeveralAreNew)
{
    func_msg_start("Program Start..", 0);
    func_msg_add("Program Fail!", 1);
    auto lines = msglist_read_new();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].shownState, 0);
    EXPECT_EQ(lines[1].shownState, 1);
}

// Writer and reader on two threads: the reader never sees a line counted
// before it is written, and never a half-cleared list (TSan checks the rest).
TEST_F(MsgList, ConcurrentWriterAndReaderStayConsistent)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int run = 0; run < 300; ++run) {
            func_msg_start("heading", 0);
            for (int i = 1; i < 12; ++i)
                func_msg_add(("line " + std::to_string(i)).c_str(), 1);
        }
        done = true;
    });
    auto check = [](const std::vector<MsgLine>& lines) {
        for (const MsgLine& l : lines) {
            // A failed ASSERT leaves only this lambda, so the reading loop goes on and the writer
            // is still joined.
            ASSERT_FALSE(l.text.empty());
            ASSERT_TRUE(l.text == "heading" || l.text.rfind("line ", 0) == 0) << l.text;
        }
    };
    while (!done)
        check(msglist_read_new());
    writer.join();
    // The writer may add lines after the loop's last pass, so one more pass is needed before the
    // counts are compared: one heading and 11 lines make 12.
    auto rest = msglist_read_new();
    check(rest);
    funcList_def l = msglist_snapshot();
    EXPECT_EQ(l.lineCount, 12);
    EXPECT_EQ(l.shownCount, 12);
}

} // namespace
