// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/feedback.h"
#include "common/gbk.h"
#include "common/timer.h"
#include "common/wusb.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Checks sounds, message boxes and timers by putting callbacks in place of real output. The
// player, the hook and the wusb settings are shared by the whole process, so each test that
// changes them puts them back before it ends.
TEST(Sounds, PlayOnlyWhenEnabledAndKnown)
{
    std::vector<std::string> played;
    setSoundPlayer([&](const std::string& p) { played.push_back(p); });
    AppPath = "/opt/torva32";
    wusb_reset();

    spk(1); // sound setting 0: nothing
    wusb.soundEnabled = 2;
    spk(1); // only exactly 1 counts
    wusb.soundEnabled = 1;
    // Known sounds are numbered 1 to 5; 6 and 0 lie just outside and must stay silent even with
    // sound enabled.
    spk(6);
    spk(0);
    EXPECT_TRUE(played.empty());

    for (int n = 1; n <= 5; ++n)
        spk(n);
    const std::vector<std::string> expected = {"/opt/torva32/sound/ok.wav", "/opt/torva32/sound/fail.wav",
                                               "/opt/torva32/sound/login.wav", "/opt/torva32/sound/msg.wav",
                                               "/opt/torva32/sound/tan.wav"};
    EXPECT_EQ(played, expected);

    // The installed callback refers to the local list, so it must be removed before that list goes
    // away.
    setSoundPlayer(nullptr);
    spk(1); // no player installed: nothing happens, nothing fails
    wusb_reset();
}

TEST(MessageBox, HookGetsUnicodeTextAndReturnsOne)
{
    std::string shown, title;
    int icon = -1;
    setMessageBoxHook([&](const std::string& m, const std::string& c, int i) {
        shown = m;
        title = c;
        icon = i;
    });
    EXPECT_EQ(msgbox(sysTochar("擦除成功！").c_str(), "TORVA32", 1, 2), 1);
    EXPECT_EQ(shown, "擦除成功！");
    EXPECT_EQ(title, "TORVA32");
    EXPECT_EQ(icon, 2);
    setMessageBoxHook(nullptr);
}

TEST(IntervalTimer, MeasuresOnASteadyClock)
{
    Get_time_start();
    Get_time_start1();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double first = Get_time_end();
    // The limit is 1 ms under the 20 ms sleep, which leaves room for rounding.
    EXPECT_GE(first, 0.019);
    double second = Get_time_end(); // several ends after one start
    EXPECT_GE(second, first);
    EXPECT_GE(Get_time_end1(), 0.019); // the second slot runs on its own
}
