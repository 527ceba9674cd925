// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message list: the lines an operation reports, read by the window every
// 500 ms. Written by the worker (and by the pre-operation check on the window
// thread); start, add and the window's read pass share one lock, so a reader
// never sees a half-cleared list or a line counted before it is written.
#include "engine/texts.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int msgListLines = 20;
constexpr int msgLineTextBytes = 31;

struct funcLine_def {
    char text[msgLineTextBytes]; // zero-terminated when shorter; cut at 31 bytes
    uint8_t state;               // 0 normal, 1 failure
};
struct funcList_def {
    funcLine_def lines[msgListLines];
    int32_t lineCount;
    int32_t shownCount;
};
static_assert(sizeof(funcLine_def) == 32);
static_assert(sizeof(funcList_def) == 648);
static_assert(offsetof(funcList_def, lines) == 0);
static_assert(offsetof(funcList_def, lineCount) == 640);
static_assert(offsetof(funcList_def, shownCount) == 644);

// Touch only through the functions below (they hold the list's lock).
#define msglist SESSION_RECORD(funcList_def, msglist_)

// Clears all 648 bytes, writes line 0 and sets lineCount to 1.
void func_msg_start(const char* text, uint8_t state);
// Writes line lineCount and counts it. A line past the 20th is dropped.
void func_msg_add(const char* text, uint8_t state);
// The same with the text in the current language.
void func_msg_start(const LineText& text, uint8_t state);
void func_msg_add(const LineText& text, uint8_t state);

struct MsgLine {
    std::string text;   // narrow (GBK) bytes
    uint8_t state;      // as stored
    uint8_t shownState; // the colour the window uses: 0 normal, 1 failure
    int32_t index = 0;  // position in the list (0 = the list's first line)
};

// The window's read pass. Returns the lines not shown yet and marks them
// shown. A list whose only line is new shows it in the normal colour, whatever
// its state (a heading that was read before anything else was added).
std::vector<MsgLine> msglist_read_new();
// True when every written line has been handed out by msglist_read_new.
bool msglist_all_shown();
// Marks only the first n lines as shown, so the next read pass hands out the
// rest again (mass production re-shows a sequence below its prompt).
void msglist_set_shown(int32_t n);

// A consistent copy, for front ends that print the whole list and for tests.
funcList_def msglist_snapshot();
std::vector<MsgLine> msglist_lines();

// Back to an empty list.
void msglist_reset();
