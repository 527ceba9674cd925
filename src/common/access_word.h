// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The maker's access word, kept in the settings file only as a slow salted
// derivation: "pbkdf2-sha256:ITERATIONS:SALT:KEY" (hexadecimal salt and
// key). Each install gets its own random salt. The older one-round form
// "SALT:SHA256" is still recognised, so a word set that way keeps working,
// and is replaced by the slow form the first time the word is typed.
#include <cstdint>
#include <string>

// Rounds of new settings: a check costs tens of milliseconds, a guess as much.
constexpr uint32_t accessWordIterations = 100000;

enum class AccessWordMatch : uint8_t { no, yes, yesOldForm };

// Whether word is the one the setting describes; compared in constant time.
// A missing or malformed setting never matches.
AccessWordMatch matchAccessWord(const std::string& setting, const std::string& word);
inline bool accessWordMatches(const std::string& setting, const std::string& word)
{
    return matchAccessWord(setting, word) != AccessWordMatch::no;
}

// A setting for word with a fresh random salt; "" when no random bytes were
// to be had.
std::string makeAccessWordSetting(const std::string& word, uint32_t iterations = accessWordIterations);
// The same with a given salt (hexadecimal), for tests and tools.
std::string makeAccessWordSettingWithSalt(const std::string& word, const std::string& saltHex,
                                          uint32_t iterations = accessWordIterations);

// Puts "key=value" into the section of the INI file at path (adding the
// section or the line when missing), leaves every other line as it was, and
// makes the file readable by its owner only.
bool storeIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);
// The access word's setting as the accessWord line of the [maker] section.
bool storeAccessWordSetting(const std::string& path, const std::string& setting);
