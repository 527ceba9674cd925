// SPDX-License-Identifier: GPL-3.0-or-later
// A front end's stretch of exchanges on a thread of its own: it holds the
// link for the whole stretch, runs one at a time and reports a link it
// could not get instead of waiting on.
#include "engine/link_job.h"

#include "link/cusb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Whether a thread other than the caller's could take the link now.
bool linkFreeForOthers()
{
    return std::async(std::launch::async,
                      [] {
                          usbLinkTry t;
                          return t.acquire(0);
                      })
        .get();
}

// Waits, bounded, for flag.
bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 5000 && !flag.load(); ++i)
        std::this_thread::sleep_for(1ms);
    return flag.load();
}

TEST(LinkJob, HoldsTheLinkForTheWholeStretchAndRunsOneJobUntilFinished)
{
    LinkJob job;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> heldInside{false}, othersLockedOut{false}, done{false};
    ASSERT_TRUE(job.start([&, released](bool linkHeld) {
        heldInside = linkHeld;
        othersLockedOut = !linkFreeForOthers();
        released.wait();
        done = true;
    }));
    EXPECT_TRUE(job.running());
    std::atomic<bool> secondRan{false};
    EXPECT_FALSE(job.start([&](bool) { secondRan = true; })) << "one job at a time";

    release.set_value();
    ASSERT_TRUE(waitFor(done));
    // The work has ended, but its result is not taken yet.
    EXPECT_TRUE(job.running());
    job.finish();
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(heldInside.load());
    EXPECT_TRUE(othersLockedOut.load()) << "nobody may come between the job's exchanges";
    EXPECT_TRUE(linkFreeForOthers()) << "the link is given back when the job ends";
    EXPECT_FALSE(secondRan.load());

    // Room for the next job once the last one is finished.
    std::atomic<bool> nextRan{false};
    ASSERT_TRUE(job.start([&](bool) { nextRan = true; }));
    job.finish();
    EXPECT_TRUE(nextRan.load());
}

TEST(LinkJob, ALinkHeldElsewhereIsReportedAfterABoundedWait)
{
    LinkJob job;
    std::atomic<bool> ran{false}, held{true};
    {
        // This thread holds the link for longer than the job waits.
        usbLinkLock hold;
        ASSERT_TRUE(job.start([&](bool linkHeld) {
            held = linkHeld;
            ran = true;
        }));
        ASSERT_TRUE(waitFor(ran)) << "the job must not wait for the link without end";
    }
    job.finish();
    EXPECT_FALSE(held.load()) << "the work runs all the same, told the link was not had";
}

TEST(LinkJob, GoingAwayWaitsForTheRunningJob)
{
    std::atomic<bool> done{false};
    {
        LinkJob job;
        ASSERT_TRUE(job.start([&](bool) {
            std::this_thread::sleep_for(50ms);
            done = true;
        }));
    }
    EXPECT_TRUE(done.load()) << "a job must not outlive its owner";
    EXPECT_TRUE(linkFreeForOthers());
}

} // namespace
