// SPDX-License-Identifier: GPL-3.0-or-later
#include "output.h"

#include "engine/event_lines.h"

#include <cmath>
#include <cstdio>

namespace {
// The length of the well-formed UTF-8 sequence at text[i], or 0 when the
// bytes there are not one (stray continuation, overlong form, surrogate,
// beyond U+10FFFF, cut short).
size_t utf8SequenceAt(const std::string& text, size_t i)
{
    const auto b = [&](size_t k) { return i + k < text.size() ? (unsigned char)text[i + k] : 0u; };
    const unsigned c = b(0);
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return b(1) >= lo && b(1) <= hi && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return b(1) >= lo && b(1) <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}
} // namespace

std::string csvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char ch : s)
        q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
}

// File names are bytes: one that is not UTF-8 is written with U+FFFD in
// place of each byte that does not decode, so every line stays valid JSON.
std::string jsonString(const std::string& text)
{
    std::string s = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                s += buf;
            } else if (c < 0x80) {
                s += char(c);
            } else if (const size_t n = utf8SequenceAt(text, i)) {
                s.append(text, i, n);
                i += n - 1;
            } else {
                s += "\xEF\xBF\xBD";
            }
        }
    }
    return s + "\"";
}

void JsonObject::key(const std::string& k)
{
    // An empty body_ means this is the first field, so no comma goes before it.
    if (!body_.empty()) body_ += ',';
    body_ += jsonString(k) + ':';
}

JsonObject& JsonObject::add(const std::string& k, const std::string& value)
{
    key(k);
    body_ += jsonString(value);
    return *this;
}

JsonObject& JsonObject::add(const std::string& k, int64_t value)
{
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::add(const std::string& k, bool value)
{
    key(k);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::add(const std::string& k, double value)
{
    key(k);
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) value = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    body_ += buf;
    return *this;
}

// The value goes in unescaped, so the caller must pass complete, valid JSON.
JsonObject& JsonObject::addRaw(const std::string& k, const std::string& json)
{
    key(k);
    body_ += json;
    return *this;
}

void Printer::clearProgressLocked()
{
    if (progressShown_) {
        // Returns to column one and erases to the end of the line.
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        progressShown_ = false;
    }
}

void Printer::emitLocked(const std::string& s)
{
    FILE* f = lineStream_ ? lineStream_ : out_;
    if (f == err_)
        clearProgressLocked();
    else if (progressShown_)
        clearProgressLocked();
    std::fputs(s.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

void Printer::line(const std::string& text, int state, const std::string& key)
{
    std::lock_guard l(m_);
    if (json_) {
        JsonObject o;
        o.add("event", "line").add("text", text).add("state", state);
        if (!key.empty()) o.add("key", key);
        emitLocked(o.str());
    } else {
        emitLocked(text);
    }
}

void Printer::line(const FrontEndLine& l, int languageFlag)
{
    // The overload called here takes m_; locking it here as well would deadlock.
    line(l.text(uint8_t(languageFlag)), l.state, l.key);
}

void Printer::line(const InfoLine& l, int languageFlag)
{
    const int state = l.colour == InfoColour::Red ? 1 : l.colour == InfoColour::YellowGreen ? 2 : 0;
    line(l.text(uint8_t(languageFlag)), state);
}

void Printer::progress(uint32_t value)
{
    std::lock_guard l(m_);
    if (int64_t(value) == lastProgress_) return;
    lastProgress_ = value;
    if (json_) {
        emitLocked(JsonObject().add("event", "progress").add("value", value).str());
        return;
    }
    if (!progressLine_) return;
    if (plainProgress_) {
        if (value % 10 == 0) {
            std::fprintf(err_, "[%3u%%]\n", unsigned(value));
            std::fflush(err_);
        }
        return;
    }
    std::fprintf(err_, "\r\033[K[%3u%%]", unsigned(value));
    std::fflush(err_);
    progressShown_ = true;
}

void Printer::endProgress()
{
    std::lock_guard l(m_);
    clearProgressLocked();
    // Lets the next operation show its first value even if it equals the last one shown here.
    lastProgress_ = -1;
}

void Printer::result(const std::string& command, uint32_t code, double seconds, int languageFlag)
{
    const std::string time = elapsedTimeLine(elapsedTimeText(seconds), languageFlag);
    std::lock_guard l(m_);
    if (json_) {
        emitLocked(JsonObject()
                       .add("event", "result")
                       .add("command", command)
                       .add("code", code)
                       .add("seconds", seconds)
                       .add("text", time)
                       .add("key", "time")
                       .str());
        return;
    }
    if (code == 0) {
        emitLocked(time);
        return;
    }
    // Only a nonzero code is spelled out in text: 16 adds "result code 16 (0x10)" after the time.
    char buf[64];
    std::snprintf(buf, sizeof buf, "  result code %u (0x%X)", code, code);
    emitLocked(time + buf);
}

void Printer::record(const JsonObject& object, const std::string& text)
{
    std::lock_guard l(m_);
    emitLocked(json_ ? object.str() : text);
}

void Printer::text(const std::string& text)
{
    std::lock_guard l(m_);
    emitLocked(text);
}

void Printer::error(const std::string& reason)
{
    std::lock_guard l(m_);
    // Goes to err_ as plain text even in JSON mode, whatever lineStream_ is.
    clearProgressLocked();
    std::fprintf(err_, "torva32-cli: %s\n", reason.c_str());
    std::fflush(err_);
}
