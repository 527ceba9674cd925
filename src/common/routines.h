// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small routines used all over the program: whole-file input and output,
// bounded copies, the fixed hexadecimal and decimal text forms the windows
// show, and the Intel HEX record checksum. "Text" is UTF-8 in std::string;
// narrow strings are GBK bytes (see gbk.h).
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// ---- whole files -----------------------------------------------------------
// Reads the whole file into dest. Returns its size, or 0 when it cannot be
// opened, is empty, or is longer than capacity (nothing half-loaded is used).
uint32_t LoadFile(const char* fileName, void* dest, size_t capacity);
// Writes len bytes into a new file in the same folder (unnamed while it is
// written, where the file system allows, so a save that is killed leaves
// nothing behind), flushed, then put in place of fileName in one step. The
// replaced file keeps its permissions; a symbolic link is written through to
// its target and stays a link. 0 on success, 1 on any failure; the old file
// stays.
uint32_t SaveFile(const char* fileName, const void* src, size_t len);
// The same rule for callers that build their own content.
bool replaceFileAtomically(const std::string& fileName, const void* src, size_t len);
// The same rule for content produced in pieces (files too large to build in
// memory): writeContent writes into the open new file and returns false on
// any failure. On false errno tells why, and the old file stays.
bool replaceFileAtomicallyWith(const std::string& fileName, const std::function<bool(int fd)>& writeContent);
// Writes all len bytes to fd, going on after short writes and EINTR.
bool writeAllBytes(int fd, const void* src, size_t len);

// ---- copies (obj = destination, src = source, counts in elements) ----------
void mov_rtr(void* obj, const void* src, uint32_t len);
void mov_urtr(void* obj, const void* src, int32_t len);
void mov_irtr(uint32_t* obj, const uint32_t* src, uint32_t len);
void mov_rtrl(char16_t* obj, const char16_t* src, uint32_t len);
void mov_ctr(char* obj, const char* src, uint32_t len);
void mov_ctrl(char16_t* obj, const char16_t* src, uint32_t len);
void mov_rte(char* obj, const char* src);
void mov_rtel(char16_t* obj, const char16_t* src);
void mov_rtr_s_l(char* obj, const char16_t* src, uint32_t len);
void mov_rtr_l_s(char16_t* obj, const char* src, uint32_t len);
void charTowchar(char16_t* obj, const char* src);
void wcharTochar(char16_t* obj, const char* src);
void TCHARtoChar(const char16_t* src, char* obj);

// ---- strings ---------------------------------------------------------------
int32_t slen(const char* s);
int32_t CompChar(char* a, const char* b, int32_t count);
int32_t CompCharC(const char* a, const char* b, int32_t count);
int32_t find_str(const char* s, const char* pattern, int32_t count);
// 50-byte result buffer of midchar, overwritten by each call.
#define retdat SESSION_ARRAY(char, [50], retdat_)
char* midchar(const char* s, int32_t start, int32_t count);

// ---- number <-> text -------------------------------------------------------
std::string decTo2Hex(int32_t n);
std::string decToHex(int32_t n); // 'XXXX XXXX'
std::string decTo4Hex(int32_t n);
std::string decToHex1b(int32_t n, int32_t digits);
int8_t hexToChar(const std::string& oneChar);
uint8_t hexToUchar(const std::string& text);
uint32_t hexToInt(const std::string& text);
uint32_t charhexToint(const char* s);
int32_t deccharToint(const char* s, int32_t length);
uint32_t sysDecToInt(const std::string& text);
int32_t StringToint(const std::string& text);
int32_t charStrToint(const char* s, int32_t len);

// ---- checksum --------------------------------------------------------------
std::string chsum(const char* hexPairs);

// ---- protocol class names --------------------------------------------------
std::string pmCharToStr(uint8_t code);
uint8_t pmStrTobyte(const std::string& name);

// Takes a count and does nothing; kept because callers pace themselves by it.
inline void Delay1us(uint32_t) {}
