// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/gbk.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace {

// One converter per direction; iconv descriptors are not thread-safe, so each
// is used under its own lock.
struct Converter {
    // iconv_t(-1) when the system offers no such conversion; convert then returns its input
    // unchanged and nothing is closed.
    iconv_t cd;
    // Held for a whole conversion, since the descriptor keeps its state between iconv calls.
    std::mutex mu;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
};

// Built on first use; the language makes that safe when several threads arrive together.
Converter& toGbk()
{
    static Converter c("GBK", "UTF-8");
    return c;
}
Converter& fromGbk()
{
    static Converter c("UTF-8", "GBK");
    return c;
}

// Converts in, replacing each sequence iconv refuses by `bad` and going on
// after it (one byte, or one UTF-8 character when the input is UTF-8).
std::string convert(Converter& c, const std::string& in, const char* bad, bool inputIsUtf8,
                    bool* clean = nullptr)
{
    std::lock_guard lock(c.mu);
    if (clean) *clean = true;
    std::string out;
    if (c.cd == iconv_t(-1)) return in;
    // Puts the descriptor back in its starting state, so nothing left by an earlier text affects
    // this one.
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[512];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(c.cd, &src, &left, &dst, &room);
        out.append(buf, size_t(dst - buf));
        if (r != size_t(-1)) continue;
        // The buffer is full. Its content is already in out and src has moved on, so the next
        // round continues from there.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence at the end): mark and skip.
        if (clean) *clean = false;
        out += bad;
        size_t skip = 1;
        if (inputIsUtf8) {
            unsigned char lead = static_cast<unsigned char>(*src);
            // The lead byte gives the length of the character, 0xE4 for example three bytes, so a
            // character GBK lacks yields one mark and not three.
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // A character cut off at the end has fewer bytes than its lead byte says; without this
            // limit left would wrap around.
            if (skip > left) skip = left;
        }
        src += skip;
        left -= skip;
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string sysTochar(const std::string& text)
{
    return convert(toGbk(), text, "?", true);
}

std::string charTosys(const std::string& narrow)
{
    // The mark is U+FFFD in UTF-8, put in once for each byte skipped.
    return convert(fromGbk(), narrow, "\xEF\xBF\xBD", false);
}

std::string charTosys(const char* narrow)
{
    return narrow ? charTosys(std::string(narrow)) : std::string();
}

// Runs the conversion just for its flag and drops the text.
bool isValidGbk(const std::string& narrow)
{
    bool clean = true;
    convert(fromGbk(), narrow, "", false, &clean);
    return clean;
}

size_t utf8Length(const std::string& text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
    // once.
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Byte positions where a GBK character starts (lead bytes 0x81-0xFE take two).
static std::string gbkSlice(const std::string& g, size_t from, size_t to)
{
    std::string out;
    size_t i = 0;
    while (i < g.size()) {
        size_t w = (uint8_t(g[i]) >= 0x81 && uint8_t(g[i]) <= 0xFE && i + 1 < g.size()) ? 2 : 1;
        // A two-byte character that crosses either edge is left out whole, so the slice holds no
        // half characters.
        if (i >= from && i + w <= to) out.append(g, i, w);
        i += w;
    }
    return out;
}

// start is 1-based, and start and count are in GBK bytes, not characters: for text of two-byte
// characters, start 3 and count 2 give the second one.
std::string mid(const std::string& text, int32_t start, int32_t count)
{
    if (start < 1 || count <= 0) return {};
    std::string g = sysTochar(text);
    size_t from = size_t(start - 1);
    if (from >= g.size()) return {};
    std::string r = charTosys(gbkSlice(g, from, from + size_t(count)));
    // At most 19 characters.
    size_t chars = 0, i = 0;
    // The loop stops at the first byte of the twentieth character, so the cut never falls inside
    // one.
    for (; i < r.size(); ++i) {
        if ((uint8_t(r[i]) & 0xC0) != 0x80 && chars++ == 19) break;
    }
    return r.substr(0, i);
}

std::string aA_str(const std::string& text)
{
    std::string g = sysTochar(text);
    size_t n = utf8Length(text);
    for (size_t i = 0; i < n && i < g.size(); ++i) {
        uint8_t b = uint8_t(g[i]);
        if (b >= 96 && b <= 122) g[i] = char(b - 32);
    }
    return charTosys(g);
}

std::string upperAsciiGbk(const std::string& narrow)
{
    std::string g = narrow;
    for (size_t i = 0; i < g.size(); ++i) {
        uint8_t b = uint8_t(g[i]);
        // A trail byte can have the value of a small letter; changing it would turn the character
        // into another one.
        if (b >= 0x81 && b <= 0xFE && i + 1 < g.size()) {
            ++i; // lead byte: its trail byte belongs to the character
            continue;
        }
        if (b >= 'a' && b <= 'z') g[i] = char(b - 32);
    }
    return g;
}

// wide needs room for 100 units: up to 99 of text and the closing zero. Longer text is cut, and a
// null narrow gives an empty string.
void CharToTCHAR(const char* narrow, char16_t* wide)
{
    std::string u = charTosys(narrow);
    size_t k = 0;
    for (size_t i = 0; i < u.size() && k < 99;) {
        uint32_t cp;
        uint8_t c = uint8_t(u[i]);
        size_t w = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The mask keeps the payload bits of the lead byte, and each further byte adds six. E4 B8
        // AD starts with 4, becomes 0x138 and ends as U+4E2D.
        cp = w == 1 ? c : c & (0x3F >> (w - 1));
        for (size_t j = 1; j < w && i + j < u.size(); ++j)
            cp = (cp << 6) | (uint8_t(u[i + j]) & 0x3F);
        i += w;
        if (cp >= 0x10000) {
            // A surrogate pair goes in whole or not at all.
            if (k + 2 > 99) break;
            cp -= 0x10000;
            // The upper ten bits go into the first unit and the lower ten into the second: U+1F600
            // leaves 0xF600, which gives D83D DE00.
            wide[k++] = char16_t(0xD800 + (cp >> 10));
            wide[k++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            wide[k++] = char16_t(cp);
        }
    }
    wide[k] = 0;
}
