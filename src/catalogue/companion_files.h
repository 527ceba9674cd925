// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The companion files of the current device: the programmer application
// image (Core/<appFileName>), the programmer main core (Core/Main.core) and
// the register description text (Config/<configFileName>). Each has a
// 128 KiB image in the session; a larger file is refused, never cut.
#include "common/bilingual.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t companionBuffSize = 131072;
constexpr size_t appImageSaveSize = 65536; // the application area of the programmer

#define app_buff SESSION_ARRAY(uint8_t, [companionBuffSize], app_buff_)
#define mainCore_buff SESSION_ARRAY(uint8_t, [companionBuffSize], mainCore_buff_)
// The description text; its parser and LoadConfigFile live with the register
// code, which reads and fills these two.
#define config_buff SESSION_ARRAY(uint8_t, [companionBuffSize], config_buff_)
#define CfgFileLen SESSION_VALUE(CfgFileLen_)

// Paths below work.appDir; "" when the record's file name is unusable.
std::string appFilePath();      // Core/ + devi.appFileName
std::string mainCoreFilePath(); // Core/Main.core
std::string configFilePath();   // Config/ + devi.configFileName

// Whole-file read into buff (capacity companionBuffSize) through a staging
// copy, so a refused or failed read leaves buff as it was; after a good read
// the bytes behind the file are zero. Byte count, 0 on failure (missing,
// empty, unreadable, larger than 128 KiB, no usable name).
uint32_t loadCompanionFile(const std::string& path, uint8_t* buff);

// Why loadCompanionFile refused a file, naming it: "Core/SPI25: the file
// does not exist" and its Chinese form. folder and nameField are what the
// path was built from, so an unusable name is shown as it stands.
Bilingual companionLoadReason(const char* folder, const char* nameField, size_t fieldSize);

uint32_t LoadAppFile();      // byte count, 0 = failure
uint32_t SaveAppFile();      // 0 written, 1 not; writes 65536 bytes
uint32_t LoadMainCoreFile(); // byte count, 0 = failure
uint32_t SaveMainCoreFile(); // 0 written, 1 not; writes 131072 bytes

// Zeroes the three images and CfgFileLen (part of catalogue_reset).
void companion_reset();
