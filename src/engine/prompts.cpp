#include "engine/prompts.h"

#include <atomic>

namespace {
DefaultPrompts defaultPrompts;
std::atomic<EnginePrompts*> installed{nullptr};
} // namespace

void setEnginePrompts(EnginePrompts* prompts) { installed.store(prompts, std::memory_order_release); }

EnginePrompts* enginePrompts()
{
    EnginePrompts* p = installed.load(std::memory_order_acquire);
    return p ? p : &defaultPrompts;
}
