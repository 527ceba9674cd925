// SPDX-License-Identifier: GPL-3.0-or-later
#include "alloc_count.h"

#include <cstdlib>
#include <new>

// Replaces operator new and delete with malloc and free, keeping a running total of requested
// bytes that frees never lower.
std::atomic<size_t> allocatedBytes{0};

void* operator new(size_t n)
{
    allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
