// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The narrow code page. Records, catalogue names and message lines hold GBK
// bytes (code page 936) on every platform, so their byte limits mean what
// they mean on a Chinese system. Window text is UTF-8. Conversion goes
// through iconv, which reports malformed input instead of hiding it: a byte
// sequence that is not GBK becomes U+FFFD, a character GBK cannot hold '?'.
#include <cstdint>
#include <string>

// UTF-8 text -> GBK narrow string.
std::string sysTochar(const std::string& text);
// GBK narrow string (up to its zero byte) -> UTF-8 text.
std::string charTosys(const char* narrow);
std::string charTosys(const std::string& narrow);
// False when the narrow bytes are not valid GBK.
bool isValidGbk(const std::string& narrow);

// count characters from 1-based start, counted in GBK bytes (a Chinese
// character counts two); a character cut in half is dropped. At most 19
// characters come back.
std::string mid(const std::string& text, int32_t start, int32_t count);
// Upper-cases a-z (and '`' to '@') among the first n bytes of the GBK form,
// n being the text's character count, as the catalogue search expects.
std::string aA_str(const std::string& text);
// The GBK bytes with a-z upper-cased in the one-byte characters only; the
// two bytes of a double-byte character stay as they are, even where the
// second one looks like a letter.
std::string upperAsciiGbk(const std::string& narrow);
// Narrow (GBK) to UTF-16, at most 99 units and a terminator.
void CharToTCHAR(const char* narrow, char16_t* wide);
// Number of characters (code points) of UTF-8 text.
size_t utf8Length(const std::string& text);
