// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex_fuzz.h"

#include "buffer/intel_hex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {
// Edits generated Intel HEX text at random and checks that the readers agree on it. The first loop
// of runHexFuzz reads a text whole and again in pieces and compares outcome and target bytes; the
// second writes a text to a temporary file and compares readIntelHexFile with the in-memory read.
// One generator drives both loops, so an added or moved draw changes the cases that follow it. A
// broken property ends the run with a message; the empty string means that all held.
constexpr size_t targetSize = 96 * 1024;

struct Outcome {
    bool failed;
    DataFileFault fault;
    uint32_t line;
    uint64_t end;
};

// Reads text into a target of targetSize that starts as image (0xFF when
// empty), in pieces of at most piece bytes (0 = all at once).
Outcome readText(const std::string& text, size_t piece, std::vector<uint8_t>& image)
{
    std::unique_ptr<uint8_t[]> dest(new uint8_t[targetSize]);
    if (image.size() == targetSize)
        std::copy(image.begin(), image.end(), dest.get());
    else
        std::memset(dest.get(), 0xFF, targetSize);
    IntelHexReader r(dest.get(), targetSize, targetSize, true);
    std::string pending;
    size_t pos = 0;
    if (piece == 0) {
        r.feed(text.data(), text.size(), true);
    } else {
        // feed returns how many characters it used; the rest stays in pending in front of the next
        // piece. With 12 characters and piece 5, pos goes 5, 10, 12 and atEnd is true at 12.
        while (!r.finished() && pos < text.size()) {
            size_t n = std::min(piece, text.size() - pos);
            pending.append(text, pos, n);
            pos += n;
            bool atEnd = pos == text.size();
            size_t used = r.feed(pending.data(), pending.size(), atEnd);
            pending.erase(0, used);
        }
        if (!r.finished() && !pending.empty()) r.feed(pending.data(), pending.size(), true);
    }
    image.assign(dest.get(), dest.get() + targetSize);
    return {r.failed(), r.error().fault, r.error().line, r.endAddress()};
}

std::string makeBase(std::mt19937& rng)
{
    std::uniform_int_distribution<int> byte(0, 255);
    // Above 65536 bytes the text needs a second address record; 70000 still fits the 98304 of the
    // target.
    size_t len = std::uniform_int_distribution<size_t>(0, 70000)(rng);
    std::vector<uint8_t> data(len);
    for (auto& b : data)
        b = uint8_t(byte(rng));
    std::string text = intelHexText(data.data(), uint32_t(len));
    switch (rng() % 4) {
    case 0:
        break;
    case 1: { // LF line ends
        std::string lf;
        for (char c : text)
            if (c != '\r') lf += c;
        text = lf;
        break;
    }
    case 2: // lower-case digits
        for (char& c : text)
            if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        break;
    case 3: // segment records and a jump past the target
        // Replaces the first line. Segment 0x1000 times 16 is 65536, which leaves 32768 bytes up
        // to the end of the target; longer data runs past it.
        text = ":020000021000EC\r\n" + text.substr(text.find('\n') + 1);
        break;
    }
    return text;
}

// Checksums are not adapted to the edits. The loop stops on an empty text, since a remainder by
// size 0 is undefined.
void mutate(std::string& t, std::mt19937& rng)
{
    // Holds a zero byte, so its length comes from sizeof less the final terminator and not from
    // strlen.
    static const char alphabet[] = ":0123456789ABCDEFabcdef\r\n \tZ\x00\xff";
    int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !t.empty(); ++e) {
        size_t at = rng() % t.size();
        switch (rng() % 6) {
        case 0:
            t[at] = alphabet[rng() % (sizeof alphabet - 1)];
            break;
        case 1:
            t.insert(t.begin() + long(at), alphabet[rng() % (sizeof alphabet - 1)]);
            break;
        case 2:
            t.erase(at, 1 + rng() % 8);
            break;
        case 3:
            t.resize(at);
            break; // truncated file
        case 4: {  // a line repeated elsewhere
            // In "ab\ncd\n" with at 4, s becomes 3 and e2 5, so 3 characters, line end included,
            // are copied.
            size_t s = t.rfind('\n', at);
            s = s == std::string::npos ? 0 : s + 1;
            size_t e2 = t.find('\n', s);
            std::string line = t.substr(s, e2 == std::string::npos ? std::string::npos : e2 - s + 1);
            t.insert(rng() % (t.size() + 1), line);
            break;
        }
        case 5: { // a byte count or type digit changed
            size_t c = t.find(':', at);
            // The eight characters behind a colon are count, address and type, so address digits
            // change here too.
            if (c != std::string::npos && c + 8 < t.size())
                t[c + 1 + rng() % 8] = "0123456789ABCDEF"[rng() % 16];
            break;
        }
        }
    }
}
} // namespace

std::string runHexFuzz(uint32_t seed, int iterations)
{
    std::mt19937 rng(seed);
    std::string base;
    for (int i = 0; i < iterations; ++i) {
        // Every 50th case gets a new base and reads it unedited: 3000 iterations make 60 bases
        // with 49 edited texts after each.
        if (i % 50 == 0) base = makeBase(rng);
        std::string text = base;
        if (i % 50 != 0) mutate(text, rng);
        std::vector<uint8_t> whole, pieces;
        Outcome a = readText(text, 0, whole);
        size_t piece = 1 + rng() % 5000;
        Outcome b = readText(text, piece, pieces);
        char what[200];
        auto lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
        if (!a.failed && a.end > targetSize) {
            // The end is what checksums, saves and program lengths take as a
            // size: it may never point past the target, address records or not.
            std::snprintf(what, sizeof what, "case %d: end 0x%llx past the target", i,
                          static_cast<unsigned long long>(a.end));
            return what;
        }
        if (a.failed && (a.line == 0 || a.line > lines)) {
            std::snprintf(what, sizeof what, "case %d: fault on line %u of %zu", i, a.line, lines);
            return what;
        }
        if (a.failed != b.failed || a.fault != b.fault || a.line != b.line || a.end != b.end ||
            whole != pieces) {
            std::snprintf(what, sizeof what, "case %d: reading in %zu-byte pieces differs (%d/%d line %u/%u)",
                          i, piece, int(a.fault), int(b.fault), a.line, b.line);
            return what;
        }
    }
    // Whole files through the file reader with a small read size.
    char dir[] = "/tmp/torva32-hexfuzz-XXXXXX";
    if (!mkdtemp(dir)) return "cannot make a temporary folder";
    std::string path = std::string(dir) + "/f.hex";
    std::string failure;
    // A failure ends the loop and not the function, so the file and the folder are still removed.
    for (int i = 0; i < iterations / 20 && failure.empty(); ++i) {
        std::string text = makeBase(rng);
        mutate(text, rng);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::unique_ptr<uint8_t[]> dest(new uint8_t[targetSize]);
        // The part the caller can restore is erased, the rest holds a pattern
        // that a refused file must leave alone.
        for (size_t k = 0; k < targetSize; ++k)
            dest[k] = k < targetSize / 2 ? 0xFF : uint8_t(k * 7);
        std::vector<uint8_t> before(dest.get(), dest.get() + targetSize);
        std::vector<uint8_t> expect = before;
        // expect starts as the pattern, so after a good read it shows the gaps untouched as well.
        Outcome a = readText(text, 0, expect);
        DataFileError why;
        uint64_t end =
            readIntelHexFile(path, dest.get(), targetSize, targetSize / 2, &why, 1 + rng() % 20000);
        bool ok = end != 0;
        // 0 means refused for the file reader, so a text read without fault but with end 0 counts
        // as refused too.
        if (ok != (!a.failed && a.end != 0))
            failure = "file reader and text reader disagree";
        else if (!ok && !std::equal(before.begin(), before.end(), dest.get()))
            failure = "a refused file changed the buffer";
        else if (ok && !std::equal(expect.begin(), expect.end(), dest.get()))
            failure = "two-pass file reading stored other bytes than one pass";
        // The answer is not compared; the call runs on edited input for the sanitizers to watch.
        IsHexFile(path);
    }
    unlink(path.c_str());
    rmdir(dir);
    return failure;
}
