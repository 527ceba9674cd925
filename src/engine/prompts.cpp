// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/prompts.h"

#include "engine/progress.h"
#include "session/session.h"

#include <atomic>

namespace {
DefaultPrompts defaultPrompts;
// The answerer a session's front end installed.
std::atomic<EnginePrompts*>& installedPrompts()
{
    return Session::current().part<std::atomic<EnginePrompts*>>(SessionPart::promptState);
}
} // namespace

void setEnginePrompts(EnginePrompts* prompts)
{
    installedPrompts().store(prompts, std::memory_order_release);
}

EnginePrompts* enginePrompts()
{
    // Once the worker is asked to stop nobody is asked any more: the window
    // answers on its own thread, which is then waiting for the worker to end.
    if (engine_stop_requested()) return &defaultPrompts;
    EnginePrompts* p = installedPrompts().load(std::memory_order_acquire);
    return p ? p : &defaultPrompts;
}
