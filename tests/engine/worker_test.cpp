// SPDX-License-Identifier: GPL-3.0-or-later
// The worker: connection poll, mailbox hand-over, lost programmer, shutdown.
#include "engine_fixture.h"

namespace enginetest {
namespace {

using Worker = EngineTest;
constexpr uint32_t MiB = 1u << 20;

TEST_F(Worker, UnknownCodeIsTakenAndDropped)
{
    usb_send_func_ret.store(77);
    EXPECT_EQ(post(25), 77u) << "the result of the last command stays";
    EXPECT_EQ(usb_send_func_bank.load(), 25u);
}

TEST_F(Worker, UnpluggedDuringProgramFailsAndThePollReconnects)
{
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 20);
    ASSERT_EQ(check_app_work_download(), 0u);
    const uint32_t made = usbConnectionsMade.load();
    ASSERT_GE(made, 1u) << "the fixture's connection counts";
    // Pull the cable once a fifth of the chip is written.
    std::atomic<bool> pulled{false};
    setProgressObserver([&](uint32_t v) {
        if (v >= 20 && !pulled.exchange(true)) prog_->unplug();
    });
    uint32_t r = post(funcProgram);
    EXPECT_EQ(r, 4u);
    EXPECT_TRUE(pulled.load());
    auto l = listLines();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], (Line{"Program Fail!", 1}));
    EXPECT_EQ(l.back(), (Line{"programmer gone!", 1})) << "and why";
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 0; })) << "the poll notices";
    EXPECT_EQ(usb_send::newUsb.load(), 0u);

    // A command posted now waits in the mailbox until the programmer is back.
    ASSERT_TRUE(usb_send_post(funcBlank));
    uint32_t polls = usb_send::busbTimerTemp.load();
    ASSERT_TRUE(waitFor([&] { return usb_send::busbTimerTemp.load() >= polls + 2000; })) << "two more polls";
    EXPECT_EQ(usb_send_func.load(), funcBlank);
    EXPECT_EQ(usbConnectionsMade.load(), made) << "polls that find nothing make no connection";

    prog_->replug();
    ASSERT_TRUE(waitFor([] { return usb_send_idle(); }));
    EXPECT_EQ(UsbConnectStatus.load(), 1u);
    EXPECT_EQ(usb_send_func_bank.load(), funcBlank);
    EXPECT_EQ(usbConnectionsMade.load(), made + 1) << "the programmer found again is one new connection";
}

// A started worker polls at once: with the clock standing still it still
// connects, and the next poll is a whole period away.
TEST_F(Worker, FirstPollRunsAtOnceAndTheNextAfterThePeriod)
{
    usb_send::usb_Colse();
    clock_.stop();
    UsbConnectStatus.store(0);
    usb_send::newUsb.store(0);
    TimerMsCount.store(5000);
    usb_send::usb_load();
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 1; })) << "connected without the clock moving";
    EXPECT_EQ(usb_send::busbTimerTemp.load(), 6000u);
    EXPECT_EQ(TimerMsCount.load(), 5000u);
}

// The poll is due once the clock has passed its time, also across the wrap
// of the 32-bit millisecond clock.
TEST_F(Worker, PollIsDueAcrossTheClockWrap)
{
    stopWorkerKeepLink();
    clock_.stop();
    struct Case {
        uint32_t due, now;
        bool polls;
    };
    const Case cases[] = {
        {1000, 999, false},        {1000, 1000, false},
        {1000, 1001, true},        {0xFFFFFFE8u, 0xFFFFFF00u, false},
        {0xFFFFFFE8u, 0x10, true}, {0x10, 0xFFFFFFE8u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.due << " " << c.now);
        usb_send::busbTimerTemp.store(c.due);
        TimerMsCount.store(c.now);
        usb_send::UsbConnentThreads();
        EXPECT_EQ(usb_send::busbTimerTemp.load(), c.polls ? c.now + 1000 : c.due);
        EXPECT_EQ(UsbConnectStatus.load(), 1u);
    }
}

TEST_F(Worker, ConnectionCheckLinesWhenNotConnectedOrBusy)
{
    stopWorkerKeepLink();
    UsbConnectStatus.store(0);
    EXPECT_EQ(usb_send::usb_manual_obj_erase(), resultNotConnected);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Erase Start..", 0}, {"Usb Connect Fail!", 1}}));
    UsbConnectStatus.store(1);
    ASSERT_TRUE(prog_->setFaultScript("nopass@1"));
    EXPECT_EQ(usb_send::usb_manual_obj_blank(), resultLinkBusy);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Blank Start..", 0}, {"Usb Connect Busy!", 1}}));
}

TEST_F(Worker, ShutdownDuringAnOperationEndsPromptly)
{
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 21);
    ASSERT_EQ(check_app_work_download(), 0u);
    std::atomic<bool> started{false};
    // Hold the worker inside the operation until the stop has been asked for.
    setProgressObserver([&](uint32_t v) {
        if (v >= 10 && !started.exchange(true))
            while (!engine_stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(usb_send_post(funcProgram));
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    usb_send::usb_Colse();
    EXPECT_FALSE(usb_send::running());
    EXPECT_TRUE(usb_send_idle());
    EXPECT_EQ(usb_send_func_ret.load(), resultFailed);
    EXPECT_FALSE(usbLinkOpen());
}

TEST_F(Worker, ShutdownDuringALongEraseWaitDoesNotWaitItOut)
{
    // 64 MiB: the table allows 800 s, longer than the test's own time limit,
    // and the slowed model would take far longer still.
    ChipSetup big = w25q80();
    big.chip.name = "W25Q512JV";
    big.chip.id = 0x2040EF;
    big.chip.size = 64u << 20;
    big.chip.secRegSize = 0;
    big.secRegSize = 0;
    useChip(big);
    prog_->setTimeScale(100.0);
    ASSERT_EQ(check_app_work_download(), 0u);
    prog_->clearLog();
    ASSERT_TRUE(usb_send_post(funcErase));
    ASSERT_TRUE(waitFor([&] { return countCommands(cmdChip, opErase) == 1; }));
    usb_send::usb_Colse();
    EXPECT_TRUE(usb_send_idle());
    EXPECT_EQ(usb_send_func_ret.load(), resultFailed);
    auto l = listLines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), (Line{"Erase Fail!", 1}));
}

// An answerer that keeps the worker inside the ID-mismatch question until
// the test lets it go.
class HoldingPrompts : public ScriptedPrompts {
  public:
    uint8_t idMismatch(uint32_t chipId, uint32_t libraryId) override
    {
        asked = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ScriptedPrompts::idMismatch(chipId, libraryId);
    }
    std::atomic<bool> asked{false}, release{false};
};

TEST_F(Worker, MailboxTakesNoSecondCodeWhileACommandRuns)
{
    HoldingPrompts holding;
    setEnginePrompts(&holding);
    devi.chipId = 0x123456;
    ASSERT_EQ(check_app_work_download(), 0u);
    ASSERT_TRUE(usb_send_post(funcBlank));
    ASSERT_TRUE(waitFor([&] { return holding.asked.load(); }));
    EXPECT_FALSE(usb_send_post(funcErase));
    EXPECT_EQ(usb_send_func.load(), funcBlank);
    EXPECT_FALSE(usb_send_idle());
    holding.release = true;
    ASSERT_TRUE(waitFor([] { return usb_send_idle(); }));
    EXPECT_EQ(usb_send_func_bank.load(), funcBlank);
    EXPECT_EQ(usb_send_func_ret.load(), resultIdRejected) << "no answer queued: END";
    setEnginePrompts(&prompts_);
}

// A question the operation reaches after the stop was asked for goes to
// nobody: the window that would answer it is waiting for the worker to end.
TEST_F(Worker, NoQuestionIsPutOnceTheStopIsAskedFor)
{
    wusb.secRegArea = 0;
    devi.chipId = 0x123456; // the chip answers another ID: the window would be asked
    prompts_.idAnswers = {idAnswerSkip};
    ASSERT_EQ(check_app_work_download(), 0u);
    std::atomic<bool> started{false};
    // Hold the worker at the operation's first step until the stop is asked for.
    setProgressObserver([&](uint32_t v) {
        if (v == 5 && !started.exchange(true))
            while (!engine_stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(usb_send_post(funcProgram));
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    usb_send::usb_Colse();
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.idAsked; }), 0);
    EXPECT_EQ(usb_send_func_ret.load(), resultIdRejected) << "the ID check ends the operation";
    EXPECT_EQ(enginePrompts(), &prompts_) << "asked again once the worker is stopped";
}

TEST(ClockDriver, AdvancesInTensFromTheSteadyClock)
{
    TimerMsCount.store(0);
    MsClock c;
    c.start();
    uint32_t last = 0;
    for (int i = 0; i < 5; ++i) {
        while (TimerMsCount.load() == last)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uint32_t now = TimerMsCount.load();
        EXPECT_GT(now, last);
        EXPECT_EQ(now % 10, 0u);
        last = now;
    }
    c.stop();
    EXPECT_FALSE(c.running());
    TimerMsCount.store(0);
}

struct WaitRow {
    uint32_t size;
    uint32_t erase, blank, at24;
};
class WaitTables : public ::testing::TestWithParam<WaitRow> {};
TEST_P(WaitTables, BySize)
{
    wusb_reset();
    wusb.chipSize = GetParam().size;
    EXPECT_EQ(usb_send::get_type_chip_erase_time(), GetParam().erase);
    EXPECT_EQ(usb_send::get_type_chip_blank_time(), GetParam().blank);
    EXPECT_EQ(usb_send::get_AT24_chip_Program_time(), GetParam().at24);
    wusb_reset();
}
constexpr uint32_t K = 1024, M = 1024 * 1024;
INSTANTIATE_TEST_SUITE_P(
    Sizes, WaitTables,
    ::testing::Values(WaitRow{256, 2000, 1000, 2000}, WaitRow{4 * K, 2000, 1000, 2000},
                      WaitRow{32 * K, 2000, 1000, 8000}, WaitRow{64 * K, 3000, 1000, 16000},
                      WaitRow{512 * K, 12000, 2000, 128000}, WaitRow{1 * M, 25000, 3000, 2000},
                      WaitRow{16 * M, 300000, 30000, 2000}, WaitRow{128 * M, 160000, 160000, 2000},
                      WaitRow{512 * M, 640000, 640000, 2000},
                      // Sizes the erase table does not list: never below a listed neighbour.
                      WaitRow{96 * K, 6000, 1000, 2000}, WaitRow{3 * M, 80000, 1000, 2000},
                      WaitRow{96 * M, 800000, 1000, 2000}, WaitRow{1024 * M, 800000, 1000, 2000}));

} // namespace
} // namespace enginetest
