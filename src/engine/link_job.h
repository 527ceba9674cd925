// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stretch of exchanges that a front end starts and must not wait for (the
// programmer's versions, the maker's core reads): it runs on a thread of its
// own and holds the link from its first exchange to its last, so neither the
// worker nor another thread comes between. The front end hands its result
// back to its own thread and then calls finish().
#include <functional>
#include <mutex>
#include <thread>

class LinkJob {
  public:
    // How long the job waits for the link. The worker's poll holds it a few
    // milliseconds; anything longer means it is busy with more.
    static constexpr unsigned linkWaitMs = 500;

    LinkJob() = default;
    ~LinkJob();
    LinkJob(const LinkJob&) = delete;
    LinkJob& operator=(const LinkJob&) = delete;

    // Runs work on its own thread; linkHeld tells work whether the link
    // could be taken within linkWaitMs (work runs either way, to report).
    // False, and nothing runs, while an earlier job is not finished.
    bool start(std::function<void(bool linkHeld)> work);
    // From start until finish: a job's result not yet taken counts as running.
    bool running() const;
    // Waits for the job's thread to end and makes room for the next job.
    void finish();

  private:
    mutable std::mutex m_;
    std::thread thread_;
};
