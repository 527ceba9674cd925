// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/msglist.h"

#include "common/log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The mutex belongs to the current session. It is not recursive, so helpers called with it held,
// such as writeLine, must not take it again.
std::mutex& listLock()
{
    return Session::current().part<std::mutex>(SessionPart::lineState);
}

// The caller holds the list's lock and has made sure index lies in 0..19.
void writeLine(int index, const char* text, uint8_t state)
{
    funcLine_def& line = msglist.lines[index];
    // Clearing first ends a short text with zeros and turns a null text into an empty line.
    std::memset(line.text, 0, sizeof line.text);
    if (text) {
        size_t n = strnlen(text, msgLineTextBytes);
        std::memcpy(line.text, text, n);
    }
    line.state = state;
}

std::string lineString(const funcLine_def& line)
{
    // A text of the full 31 bytes has no terminating zero, so the length needs this bound.
    return std::string(line.text, strnlen(line.text, msgLineTextBytes));
}

// A count outside 0..20 can only come from a list overwritten by hand; treat
// it as the nearest sane value rather than reading past the lines.
int clampCount(int32_t n)
{
    return std::clamp<int32_t>(n, 0, msgListLines);
}

// Every line the user is shown also goes into the log, in English where it
// has an English form (the log is read by whoever supports the program).
void logMessageLine(const char* text, uint8_t state)
{
    if (!text || !logEnabled(LogLevel::info)) return;
    std::string ascii;
    // The log copy stops at 64 bytes, and each byte from 0x80 up becomes one '?', so a two-byte
    // character shows as two.
    for (const char* p = text; *p && ascii.size() < 64; ++p)
        ascii += (static_cast<unsigned char>(*p) < 0x80) ? *p : '?';
    logInfo(LogLayer::engine, "line%s: %s", state == 1 ? " (failure)" : "", ascii.c_str());
}

void func_msg_start_unlogged(const char* text, uint8_t state)
{
    std::lock_guard lock(listLock());
    std::memset(&msglist, 0, sizeof msglist);
    writeLine(0, text, state);
    msglist.lineCount = 1;
}

void func_msg_add_unlogged(const char* text, uint8_t state)
{
    std::lock_guard lock(listLock());
    int n = msglist.lineCount;
    // The test also catches a negative count, which would index before the first line.
    if (n < 0 || n >= msgListLines) return; // full: the line is dropped
    writeLine(n, text, state);
    msglist.lineCount = n + 1;
}

} // namespace

void func_msg_start(const char* text, uint8_t state)
{
    logMessageLine(text, state);
    func_msg_start_unlogged(text, state);
}

void func_msg_add(const char* text, uint8_t state)
{
    logMessageLine(text, state);
    func_msg_add_unlogged(text, state);
}

void func_msg_start(const LineText& text, uint8_t state)
{
    // The log gets the English text whatever the language; the list gets the one lineText picks.
    logMessageLine(text.en, state);
    func_msg_start_unlogged(lineText(text), state);
}
void func_msg_add(const LineText& text, uint8_t state)
{
    logMessageLine(text.en, state);
    func_msg_add_unlogged(lineText(text), state);
}

std::vector<MsgLine> msglist_read_new()
{
    std::lock_guard lock(listLock());
    std::vector<MsgLine> out;
    int count = clampCount(msglist.lineCount);
    int shown = clampCount(msglist.shownCount);
    if (count == shown) return out;
    // A lone failure line goes out with state 1 but shownState 0.
    if (count == 1 && shown == 0) {
        const funcLine_def& l = msglist.lines[0];
        out.push_back({lineString(l), l.state, 0, 0});
        msglist.shownCount = 1;
        return out;
    }
    for (int i = shown; i < count; ++i) {
        const funcLine_def& l = msglist.lines[i];
        out.push_back({lineString(l), l.state, uint8_t(l.state == 1 ? 1 : 0), i});
    }
    msglist.shownCount = count;
    return out;
}

void msglist_set_shown(int32_t n)
{
    std::lock_guard lock(listLock());
    // With 5 lines, n = 8 becomes 5 and n = -1 becomes 0.
    msglist.shownCount = std::clamp(n, 0, clampCount(msglist.lineCount));
}

bool msglist_all_shown()
{
    std::lock_guard lock(listLock());
    return msglist.shownCount == msglist.lineCount;
}

funcList_def msglist_snapshot()
{
    std::lock_guard lock(listLock());
    return msglist;
}

std::vector<MsgLine> msglist_lines()
{
    // The snapshot takes and releases the lock itself, so the strings are built without blocking
    // writers. shownState is the stored state here, without the lone-line rule of the read pass.
    funcList_def copy = msglist_snapshot();
    std::vector<MsgLine> out;
    int count = clampCount(copy.lineCount);
    for (int i = 0; i < count; ++i)
        out.push_back({lineString(copy.lines[i]), copy.lines[i].state, copy.lines[i].state, i});
    return out;
}

void msglist_reset()
{
    std::lock_guard lock(listLock());
    std::memset(&msglist, 0, sizeof msglist);
}
