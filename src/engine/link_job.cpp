// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/link_job.h"

#include "link/cusb.h"

// Runs one job at a time on a thread bound to the starter's session. start() refuses while thread_
// is joinable, and finish(), which the destructor also calls, frees it.
LinkJob::~LinkJob()
{
    finish();
}

bool LinkJob::start(std::function<void(bool linkHeld)> work)
{
    std::lock_guard<std::mutex> hold(m_);
    if (thread_.joinable()) return false;
    // The job runs on the session that starts it.
    thread_ = std::thread([work = std::move(work), &session = Session::current()] {
        SessionBinding bound(session);
        usbLinkTry link;
        const bool held = link.acquire(linkWaitMs);
        work(held);
    });
    return true;
}

bool LinkJob::running() const
{
    std::lock_guard<std::mutex> hold(m_);
    return thread_.joinable();
}

void LinkJob::finish()
{
    std::thread done;
    {
        // Locked only for the move, so running() need not wait for the join.
        std::lock_guard<std::mutex> hold(m_);
        done = std::move(thread_);
    }
    if (done.joinable()) done.join();
}
