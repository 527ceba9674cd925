// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The language torva32-combination starts in.
#include <cstdint>
#include <string>
#include <vector>

// envValue: TORVA32_LANGUAGE as the main window passes it when it starts the
// tool ("0" English, "1" Chinese), since its choice may be newer than the
// catalogue file. Otherwise the language stored in the catalogue of the
// first application directory whose catalogue loads, otherwise English.
uint8_t toolLanguage(const char* envValue, const std::vector<std::string>& appDirs);

// Where the tool looks for the application directory: the folder above its
// own when it runs as Tools/combination, then the current directory.
std::vector<std::string> toolAppDirs(const std::string& executablePath, const std::string& currentDir);
