// SPDX-License-Identifier: GPL-3.0-or-later
// The installed feedback sounds: valid RIFF/WAVE PCM files of a short tone.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Loads five installed WAV files and walks their RIFF chunks, checking that the sizes agree with
// the file and that the sound is short PCM. le32 and le16 read the little-endian fields without a
// bounds check, so the assertions on file and chunk size have to come before the reads they
// protect.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

TEST(SoundFiles, FiveWaveFilesParse)
{
    for (const char* name : {"ok", "fail", "login", "msg", "tan"}) {
        const std::string path = std::string(TORVA32_APPDIR) + "/sound/" + name + ".wav";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
        ASSERT_GE(b.size(), 44u) << path;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF") << name;
        EXPECT_EQ(le32(b, 4), b.size() - 8) << name;
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE") << name;

        // Walk the chunks: a PCM format chunk, then the samples.
        size_t at = 12;
        bool haveFormat = false, haveData = false;
        uint16_t channels = 0, bits = 0, align = 0;
        uint32_t rate = 0;
        while (at + 8 <= b.size()) {
            const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
            const uint32_t size = le32(b, at + 4);
            ASSERT_LE(at + 8 + size, b.size()) << name << " chunk " << id;
            if (id == "fmt ") {
                // The last field read below ends at at + 23, just inside a 16-byte chunk body.
                ASSERT_GE(size, 16u);
                EXPECT_EQ(le16(b, at + 8), 1) << name << ": PCM";
                channels = le16(b, at + 10);
                rate = le32(b, at + 12);
                align = le16(b, at + 20);
                bits = le16(b, at + 22);
                EXPECT_EQ(le32(b, at + 16), rate * align) << name << ": byte rate";
                EXPECT_EQ(align, channels * bits / 8) << name;
                haveFormat = true;
            } else if (id == "data") {
                // Until a format chunk is read, align and rate are zero, and the remainder and
                // division below would divide by zero.
                ASSERT_TRUE(haveFormat) << name << ": format before data";
                ASSERT_GT(size, 0u);
                EXPECT_EQ(size % align, 0u);
                // For 16-bit mono at 8000 Hz, align is 2, so 1600 bytes last 1600 / 16000 = 0.1 s.
                const double seconds = double(size) / (double(rate) * align);
                EXPECT_GT(seconds, 0.02) << name;
                EXPECT_LT(seconds, 1.0) << name << ": a short sound";
                bool silent = true;
                for (size_t i = at + 8; i < at + 8 + size && silent; ++i)
                    silent = b[i] == 0;
                EXPECT_FALSE(silent) << name;
                haveData = true;
            }
            // Chunks start on even offsets and the size field leaves out the pad byte: a size of 5
            // advances 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
        EXPECT_TRUE(haveFormat && haveData) << name;
        EXPECT_GE(channels, 1);
        EXPECT_TRUE(bits == 8 || bits == 16) << name;
        EXPECT_GE(rate, 8000u);
    }
}

} // namespace
