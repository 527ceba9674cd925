// SPDX-License-Identifier: GPL-3.0-or-later
// The mass-production loop against a scripted socket, and its probe against
// the emulated programmer: the status and pin queries, a link held by
// someone else, and the probe on its own thread.
#include "engine/front_end.h"
#include "engine/mass_production.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using enginetest::EngineTest;

// Mass production against a scripted socket.
struct Socket {
    bool chip = false;
    bool busy = false;
    uint32_t result = 0;
    MassProduction::Link link()
    {
        MassProduction::Link l;
        l.connected = true;
        l.mailboxEmpty = !busy;
        l.allLinesShown = true;
        l.lastResult = result;
        l.statusOk = [] { return true; };
        l.chipPresent = [this] { return chip; };
        return l;
    }
};

int count(const std::vector<MassAction>& a, MassAction what)
{
    return int(std::count(a.begin(), a.end(), what));
}

TEST(MassProductionLoop, CountsAChipOnceAndWaitsForItsRemoval)
{
    MassProduction m;
    Socket s;
    EXPECT_TRUE(m.tick(s.link()).empty()); // off: nothing
    m.switchOn();
    // No chip: the insert prompt blinks.
    EXPECT_EQ(count(m.tick(s.link()), MassAction::insertLine), 1);
    EXPECT_EQ(count(m.tick(s.link()), MassAction::insertLine), 0);
    s.chip = true;
    std::vector<MassAction> a = m.tick(s.link());
    EXPECT_EQ(count(a, MassAction::post11), 1);
    s.busy = true; // running
    EXPECT_TRUE(m.tick(s.link()).empty());
    s.busy = false;
    s.result = 3; // failed
    int fails = 0, posts = 0;
    for (int i = 0; i < 10; ++i) {
        a = m.tick(s.link());
        fails += count(a, MassAction::countFail);
        posts += count(a, MassAction::post11);
        if (count(a, MassAction::countFail)) {
            EXPECT_LT(std::find(a.begin(), a.end(), MassAction::countFail) - a.begin(),
                      std::find(a.begin(), a.end(), MassAction::removeLine) - a.begin())
                << "a chip's result comes before its remove prompt";
        }
    }
    EXPECT_EQ(fails, 1); // counted once however long it stays
    EXPECT_EQ(posts, 0); // and not programmed again
    s.chip = false;
    a = m.tick(s.link());
    EXPECT_EQ(count(a, MassAction::countFail) + count(a, MassAction::countOk), 0);
    EXPECT_EQ(m.mass_program_num_Flag, 0);
    s.chip = true;
    EXPECT_EQ(count(m.tick(s.link()), MassAction::post11), 1); // the next chip
}

TEST(MassProductionLoop, ChipTakenOutBeforeThePromptIsCountedThen)
{
    MassProduction m;
    Socket s;
    m.switchOn();
    s.chip = true;
    m.tick(s.link());
    s.chip = false;
    s.result = 0;
    EXPECT_EQ(count(m.tick(s.link()), MassAction::countOk), 1);
    s.busy = true;
    s.chip = true;
    EXPECT_EQ(count(m.tick(s.link()), MassAction::busyLine), 1); // never posted into a full mailbox
}

TEST(MassProductionLoop, NoProbeWhileACommandIsInTheMailboxOrTheProgrammerIsAway)
{
    MassProduction m;
    Socket s;
    m.switchOn();
    s.busy = true;
    int probes = 0;
    MassProduction::Link l = s.link();
    l.statusOk = [&] { return ++probes, true; };
    l.chipPresent = [&] { return ++probes, true; };
    for (int i = 0; i < 3; ++i) {
        std::vector<MassAction> a = m.tick(l);
        EXPECT_EQ(count(a, MassAction::busyLine), 1);
        EXPECT_EQ(count(a, MassAction::post11), 0);
    }
    l.mailboxEmpty = true;
    l.connected = false;
    EXPECT_TRUE(m.tick(l).empty());
    EXPECT_EQ(probes, 0);
    // A status query that did not answer is a tick with nothing to do.
    l.connected = true;
    l.statusOk = [] { return false; };
    EXPECT_TRUE(m.tick(l).empty());
    EXPECT_EQ(m.mass_program_num_Flag, 0);
}

TEST(MassProductionLoop, ChipPresenceFromPins)
{
    EXPECT_TRUE(chipPresentByPins(true, 0xFF, 1));
    EXPECT_FALSE(chipPresentByPins(false, 0xFF, 1));
    EXPECT_FALSE(chipPresentByPins(true, 0xF8, 1));
    EXPECT_TRUE(chipPresentByPins(true, 0xF8, 3));
    EXPECT_FALSE(chipPresentByPins(true, 0xFF, 5));
}

class MassProbeTest : public EngineTest {};

TEST_F(MassProbeTest, StatusAndPinsOfTheSocket)
{
    MassProbeResult r = massProbeNow(1, MassProbe::linkWaitMs);
    EXPECT_TRUE(r.statusOk);
    EXPECT_TRUE(r.chipPresent);
    // An MCU is never seen by the pins.
    EXPECT_FALSE(massProbeNow(5, MassProbe::linkWaitMs).chipPresent);
    prog_->removeChip();
    r = massProbeNow(1, MassProbe::linkWaitMs);
    EXPECT_TRUE(r.statusOk);
    EXPECT_FALSE(r.chipPresent);
}

TEST_F(MassProbeTest, ALinkHeldElsewhereIsANoAnswerAfterTheBoundedWait)
{
    std::atomic<bool> held{false}, release{false};
    // A thread of the test's own session.
    std::thread holder([&, &session = Session::current()] {
        SessionBinding bound(session);
        usbLinkLock hold;
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    const uint64_t before = prog_->exchanges();
    const auto t0 = std::chrono::steady_clock::now();
    MassProbeResult r = massProbeNow(1, 20);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(r.statusOk);
    EXPECT_FALSE(r.chipPresent);
    EXPECT_EQ(prog_->exchanges(), before) << "nothing crosses a link someone else holds";
    EXPECT_LT(waited, std::chrono::seconds(2)) << "the probe gives up instead of waiting for the holder";
    release = true;
    holder.join();
}

TEST_F(MassProbeTest, OnItsOwnThreadOneAtATime)
{
    MassProbe probe;
    EXPECT_FALSE(probe.take()) << "nothing before a probe was started";
    // A probe under way cannot finish while the link is held here.
    std::optional<MassProbeResult> r;
    {
        usbLinkLock hold;
        probe.start(1);
        probe.start(1); // one at a time: this one is ignored
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(probe.take()) << "no reading while the probe waits for the link";
    }
    ASSERT_TRUE(waitFor([&] { return bool(r = probe.take()); }));
    EXPECT_TRUE(r->statusOk);
    EXPECT_TRUE(r->chipPresent);
    EXPECT_FALSE(probe.take()) << "a reading is handed over once";
    prog_->removeChip();
    probe.start(1);
    ASSERT_TRUE(waitFor([&] { return bool(r = probe.take()); }));
    EXPECT_TRUE(r->statusOk);
    EXPECT_FALSE(r->chipPresent);
}

} // namespace
