// SPDX-License-Identifier: GPL-3.0-or-later
// Page text and a scroll step of the buffer editor over a 512 MiB chip.
#include "alloc_count.h"

#include "buffer/buff_edit_model.h"
#include "common/buffers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {
constexpr uint32_t chipSize = uint32_t(UserBuffSize);

void fillRandom()
{
    std::mt19937_64 rng(11);
    for (size_t i = 0; i < UserBuffSize; i += 8) {
        uint64_t v = rng();
        std::memcpy(UserBuff + i, &v, 8);
    }
}

// Pages spread over the whole buffer, so each redraw reads memory the
// previous one did not.
void BM_PageText512MiB(benchmark::State& state)
{
    fillRandom();
    buffedit::PageText t;
    uint32_t page = 0;
    buffedit::pageText(UserBuff, UserBuffSize, 0, 16, t);
    size_t before = allocatedBytes.load();
    for (auto _ : state) {
        page = (page + 0x1000010u) % (chipSize - buffedit::pageBytes);
        buffedit::pageText(UserBuff, UserBuffSize, page & ~15u, 16, t);
        benchmark::DoNotOptimize(t.data.data());
    }
    state.counters["alloc_bytes_per_iter"] =
        double(allocatedBytes.load() - before) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PageText512MiB)->Unit(benchmark::kMicrosecond);

// One scroll bar step down (a line) and the new page's text, from the start
// of the chip towards its end.
void BM_ScrollStep512MiB(benchmark::State& state)
{
    fillRandom();
    buffedit::BuffEditModel ed;
    ed.open({chipSize, 0, false});
    buffedit::PageText t;
    ed.page(t);
    size_t before = allocatedBytes.load();
    for (auto _ : state) {
        uint32_t next = ed.pageAddr() + 1;
        if (next > ed.scrollMax()) next = 0;
        ed.scrollTo(next);
        ed.page(t);
        benchmark::DoNotOptimize(t.data.data());
    }
    state.counters["alloc_bytes_per_iter"] =
        double(allocatedBytes.load() - before) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ScrollStep512MiB)->Unit(benchmark::kMicrosecond);
} // namespace
