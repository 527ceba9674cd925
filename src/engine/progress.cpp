// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/progress.h"

#include "engine/usb_send.h"

#include <mutex>

namespace {
std::mutex observerLock;
ProgressObserver observer;
} // namespace

void setProgressObserver(ProgressObserver o)
{
    std::lock_guard lock(observerLock);
    observer = std::move(o);
}

void set_progress(uint32_t value)
{
    usb_progress_value.store(value);
    // Held during the call, so replacing the observer waits for it to return; the observer must
    // not call either function, the mutex being non-recursive.
    std::lock_guard lock(observerLock);
    if (observer) observer(value);
}
