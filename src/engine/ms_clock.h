// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives TimerMsCount for front ends that have no window timer (the command
// line, tests): a thread that adds 10 for every 10 ms of a steady clock, the
// same rule as the window's 10 ms tick. Catching up after a late wake-up adds
// the missed ticks, so the clock never runs behind the steady clock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class MsClock {
  public:
    MsClock() = default;
    ~MsClock() { stop(); }
    MsClock(const MsClock&) = delete;
    MsClock& operator=(const MsClock&) = delete;

    void start();
    void stop();
    bool running() const { return worker_.joinable(); }

  private:
    void run();
    std::thread worker_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
};
