// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/wave_file.h"

#include <cstring>

namespace {
uint32_t le32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16At(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
} // namespace

bool parseWave(const std::vector<uint8_t>& file, WaveSound& out, std::string& error)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    WaveSound w;
    bool haveFormat = false, haveData = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint8_t* chunk = file.data() + at;
        const uint64_t size = le32At(chunk + 4);
        if (at + 8 + size > file.size()) {
            error = "a chunk runs past the end of the file";
            return false;
        }
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || le16At(body) != 1) {
                error = "not uncompressed PCM";
                return false;
            }
            w.channels = le16At(body + 2);
            w.sampleRate = le32At(body + 4);
            w.bitsPerSample = le16At(body + 14);
            if (w.channels < 1 || w.channels > 2 || w.sampleRate < 1000 || w.sampleRate > 192000 ||
                (w.bitsPerSample != 8 && w.bitsPerSample != 16)) {
                error = "unsupported channels, rate or sample size";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            const size_t frame = size_t(w.channels) * (w.bitsPerSample / 8);
            w.samples.assign(body, body + size_t(size) / frame * frame);
            haveData = true;
        }
        at += 8 + size_t(size) + (size & 1); // chunks are padded to even sizes
    }
    if (!haveFormat || !haveData || w.samples.empty()) {
        error = haveFormat ? "no sample data" : "no format chunk";
        return false;
    }
    out = std::move(w);
    return true;
}
