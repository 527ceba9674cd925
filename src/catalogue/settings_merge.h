// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Brings a user's settings file (INI: [section] headers, key=value lines,
// ';' or '#' comments) up to date with a newer installed one, as the chip
// list is: a key the user never changed (its value is still the one of the
// installed file it was last brought up to date with, the base) takes the
// installed value; a key the user changed stays; a new key arrives. Lines
// are kept as they are otherwise, comments included. Without a base, only
// new keys and keys the user's file leaves empty take the installed value.
#include <string>

struct SettingsMergeCounts {
    unsigned added = 0;
    unsigned updated = 0;
};

std::string mergeSettingsText(const std::string& user, const std::string* base, const std::string& installed,
                              SettingsMergeCounts& counts);
