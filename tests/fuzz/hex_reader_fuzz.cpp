// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as an Intel HEX file. The reader must stay inside
// its target, and what it returns must be safe for the code that takes it as
// a size: the file checksum, the HEX and binary saves and the program length.
#include "buffer/buffer_sums.h"
#include "buffer/intel_hex.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
// Small enough for a quick run; the limits scale with it.
constexpr size_t targetSize = 256 * 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> dest(new uint8_t[targetSize]); // exact size: ASan sees a stray byte
    std::memset(dest.get(), 0xFF, targetSize);
    IntelHexReader r(dest.get(), targetSize, targetSize, true);
    // In two pieces split where the input says, as a file arrives in chunks.
    size_t cut = size ? data[0] % (size + 1) : 0;
    std::string pending(reinterpret_cast<const char*>(data), cut);
    size_t used = r.feed(pending.data(), pending.size(), false);
    pending.erase(0, used);
    pending.append(reinterpret_cast<const char*>(data) + cut, size - cut);
    if (!r.finished()) r.feed(pending.data(), pending.size(), true);
    if (r.failed()) return 0;
    const uint64_t end = r.endAddress();
    if (end > targetSize) std::abort();
    if (r.writtenLo() < r.writtenHi() && r.writtenHi() > end) std::abort();
    // The consumers of the end: the file checksum sums [0, end), the savers
    // write it back, the program length rounds it to whole blocks.
    uint32_t sum = 0;
    for (uint64_t i = 0; i < end; ++i)
        sum += dest[i];
    std::string text = intelHexText(dest.get(), uint32_t(end));
    IntelHexReader back(dest.get(), targetSize, targetSize, true);
    back.feed(text.data(), text.size(), true);
    if (back.failed() || back.endAddress() != end) std::abort();
    (void)sum;
    return 0;
}
