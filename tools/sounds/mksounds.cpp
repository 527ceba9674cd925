// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-mksounds DIR: writes the program's five feedback sounds into DIR as
// 16-bit mono PCM wave files: ok, fail, login, msg and tan.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t sampleRate = 22050;

struct Note {
    double frequency; // Hz; 0 is a rest
    double seconds;
};

// Sine notes with 5 ms ramps at both ends, so no note starts or stops with a click.
std::vector<int16_t> render(const std::vector<Note>& notes, double amplitude)
{
    std::vector<int16_t> out;
    const double pi = std::acos(-1.0);
    for (const Note& n : notes) {
        const size_t count = size_t(n.seconds * sampleRate);
        const size_t ramp = std::min<size_t>(sampleRate / 200, count / 2);
        for (size_t i = 0; i < count; ++i) {
            double env = 1.0;
            if (i < ramp) env = double(i) / double(ramp);
            if (count - i <= ramp) env = double(count - i - 1) / double(ramp);
            const double s = n.frequency > 0 ? std::sin(2 * pi * n.frequency * double(i) / sampleRate) : 0.0;
            out.push_back(int16_t(std::lround(s * env * amplitude * 32767.0)));
        }
    }
    return out;
}

void put16(std::string& s, uint16_t v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, uint16_t(v));
    put16(s, uint16_t(v >> 16));
}

bool writeWave(const std::string& path, const std::vector<int16_t>& samples)
{
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string f = "RIFF";
    put32(f, 36 + dataBytes);
    f += "WAVEfmt ";
    put32(f, 16); // PCM format chunk size
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, sampleRate);
    put32(f, sampleRate * 2); // byte rate
    put16(f, 2);              // block align
    put16(f, 16);             // bits per sample
    f += "data";
    put32(f, dataBytes);
    for (int16_t s : samples)
        put16(f, uint16_t(s));

    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(f.data(), std::streamsize(f.size()));
        if (!out) {
            std::fprintf(stderr, "torva32-mksounds: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: torva32-mksounds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Sound {
        const char* name;
        std::vector<Note> notes;
        double amplitude;
    } sounds[] = {
        {"ok", {{1047, 0.09}, {0, 0.02}, {1568, 0.16}}, 0.5},                    // rising: success
        {"fail", {{330, 0.18}, {0, 0.04}, {247, 0.30}}, 0.55},                   // falling, low: failure
        {"login", {{784, 0.08}, {988, 0.08}, {1175, 0.08}, {1568, 0.14}}, 0.45}, // connected
        {"msg", {{880, 0.12}}, 0.45},                                            // attention
        {"tan", {{1319, 0.05}}, 0.4},                                            // short tick
    };
    bool ok = true;
    for (const Sound& s : sounds)
        ok = writeWave(dir + "/" + s.name + ".wav", render(s.notes, s.amplitude)) && ok;
    return ok ? 0 : 1;
}
