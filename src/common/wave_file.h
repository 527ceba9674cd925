// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PCM wave files of the feedback sounds: the RIFF chunks a player needs.
#include <cstdint>
#include <string>
#include <vector>

struct WaveSound {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;   // 8 (unsigned) or 16 (signed little-endian)
    std::vector<uint8_t> samples; // interleaved frames, whole frames only
};

// Reads an uncompressed PCM RIFF/WAVE image. False with a reason for any
// other format, a chunk that runs past the end or no sample data.
bool parseWave(const std::vector<uint8_t>& file, WaveSound& out, std::string& error);
