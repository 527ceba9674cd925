// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ms_clock.h"

#include "engine/usb_send.h"

#include <chrono>

// Advances TimerMsCount in 10 ms steps from a worker thread bound to the session that called
// start. A second start is ignored while the worker exists; stop sets stopping_ under mu_, wakes
// the wait and joins.
void MsClock::start()
{
    if (worker_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        stopping_ = false;
    }
    // The clock is the session's that starts it.
    worker_ = std::thread([this, &session = Session::current()] {
        SessionBinding bound(session);
        run();
    });
}

void MsClock::stop()
{
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

void MsClock::run()
{
    using clock = std::chrono::steady_clock;
    constexpr auto tick = std::chrono::milliseconds(10);
    auto next = clock::now() + tick;
    std::unique_lock lock(mu_);
    while (!stopping_) {
        if (cv_.wait_until(lock, next, [this] { return stopping_; })) break;
        auto now = clock::now();
        // A wake-up 35 ms after the last tick adds 30 and leaves next 5 ms ahead.
        while (next <= now) {
            TimerMsCount.fetch_add(10, std::memory_order_relaxed);
            next += tick;
        }
    }
}
