// SPDX-License-Identifier: GPL-3.0-or-later
// Buffer checksum and program-end scan over the whole 512 MiB buffer, and the
// HEX text conversions without file input and output.
#include "buffer/buffer_sums.h"
#include "buffer/intel_hex.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

namespace {
// Times a byte sum and an end scan over UserBuffSize bytes of the shared UserBuff, and HEX
// formatting and parsing of a smaller image. Each benchmark prepares its own data before the timed
// loop, so none depends on what an earlier one left in the buffer. Results go through
// DoNotOptimize so that the compiler cannot drop the measured work.
void fillRandom(uint8_t* p, size_t n)
{
    std::mt19937_64 rng(7);
    // Only whole 8-byte words are written, so a size that is not a multiple of 8 would leave up to
    // 7 tail bytes unchanged.
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = rng();
        std::memcpy(p + i, &v, 8);
    }
}

void BM_BufferChecksum512MiB(benchmark::State& state)
{
    fillRandom(UserBuff, UserBuffSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(byteSum(UserBuff, UserBuffSize));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(UserBuffSize));
}
BENCHMARK(BM_BufferChecksum512MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramEndScan512MiBErased(benchmark::State& state)
{
    std::memset(UserBuff, 0xFF, UserBuffSize);
    // CalculateSmartEnd takes no arguments, so the size is set through this global before the
    // loop.
    DevicebuffSize = uint32_t(UserBuffSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateSmartEnd());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(UserBuffSize));
}
BENCHMARK(BM_ProgramEndScan512MiBErased)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t hexImage = 16u << 20;

void BM_HexFormat16MiB(benchmark::State& state)
{
    fillRandom(UserBuff, hexImage);
    for (auto _ : state)
        benchmark::DoNotOptimize(intelHexText(UserBuff, hexImage));
    state.SetBytesProcessed(int64_t(state.iterations()) * hexImage);
}
BENCHMARK(BM_HexFormat16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HexParse16MiB(benchmark::State& state)
{
    fillRandom(UserBuff, hexImage);
    std::string text = intelHexText(UserBuff, hexImage);
    // Allocated once outside the loop to keep the allocation out of the timing.
    std::unique_ptr<uint8_t[]> dest(new uint8_t[hexImage]);
    for (auto _ : state) {
        // A new reader for each pass starts the parse from a fresh state.
        IntelHexReader r(dest.get(), hexImage, hexImage, true);
        r.feed(text.data(), text.size(), true);
        benchmark::DoNotOptimize(r.endAddress());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * hexImage);
}
BENCHMARK(BM_HexParse16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
