// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/progress.h"

#include "engine/usb_send.h"

#include <mutex>

namespace {
// The observer a session's front end installed.
struct Observer {
    std::mutex lock;
    ProgressObserver observer;
};
Observer& progressObserver()
{
    return Session::current().part<Observer>(SessionPart::progressState);
}
} // namespace

void setProgressObserver(ProgressObserver o)
{
    Observer& p = progressObserver();
    std::lock_guard lock(p.lock);
    p.observer = std::move(o);
}

void set_progress(uint32_t value)
{
    usb_progress_value.store(value);
    Observer& p = progressObserver();
    std::lock_guard lock(p.lock);
    // Runs with the lock held, so replacing the observer waits for a running call to return, and
    // an observer must not call set_progress or setProgressObserver itself. An empty function is
    // skipped.
    if (p.observer) p.observer(value);
}
