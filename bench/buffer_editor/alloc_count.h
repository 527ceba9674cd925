// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the bytes allocated through operator new (alloc_count.cpp replaces
// it), so a benchmark can show that a step allocates nothing in proportion
// to the buffer.
#include <atomic>
#include <cstddef>

extern std::atomic<size_t> allocatedBytes;
