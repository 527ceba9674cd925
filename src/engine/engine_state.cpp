// SPDX-License-Identifier: GPL-3.0-or-later
// The pin reply copy and the stop flags of the session's engine. Kept apart
// from the worker so that the window and the front ends can link against
// them on their own.
#include "engine/progress.h"
#include "engine/usb_send.h"

#include <cstring>
#include <mutex>

namespace {
std::mutex& pinsReplyMutex()
{
    return Session::current().part<std::mutex>(SessionPart::pinsState);
}
} // namespace

void keepPinsReply(const uint8_t* reply)
{
    std::lock_guard<std::mutex> hold(pinsReplyMutex());
    // A non-null reply must have 64 readable bytes; null clears the kept reply to zeros.
    if (reply)
        std::memcpy(lastPinsReply, reply, sizeof lastPinsReply);
    else
        std::memset(lastPinsReply, 0, sizeof lastPinsReply);
}

std::array<uint8_t, 64> pinsReplyCopy()
{
    std::lock_guard<std::mutex> hold(pinsReplyMutex());
    std::array<uint8_t, 64> copy;
    std::memcpy(copy.data(), lastPinsReply, copy.size());
    return copy;
}

bool engine_stop_requested()
{
    return Session::current().engineStopping_.load();
}
bool engine_shutdown_requested()
{
    return Session::current().engineShuttingDown_.load();
}
