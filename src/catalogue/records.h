// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three record layouts of the catalogue file and the session's copies
// of the current selection. The file is a byte image (header, manufacturer
// table, device table) whose records are located by file offset; the layouts
// are fixed by the file format, so every multi-byte field is little-endian.
#include "common/chip_type.h"
#include "common/le.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>

// Header: bytes 0-255 of the file. Also the small settings store (current
// selection, user options); bytes not named here are carried unchanged.
struct fhead_def {
    uint8_t headerReserved[20];
    le32 manufTableOffset; // always 256
    le32 headerWord24;
    le32 deviceTableOffset; // always 12288
    le32 headerWord32;
    le32 manufCount;
    le32 deviceCount;      // all manufacturers together
    le32 currManufIndex;   // catalogue order, 0-based
    le32 currDeviceIndex;  // within the manufacturer's group, 0-based
    le32 currManufOffset;  // file offset of the current manufacturer record
    le32 currDeviceOffset; // file offset of the current device record
    le16 spiSpeedCode;
    uint8_t headerReserved62[3];
    uint8_t offlineControlMode;
    uint8_t clearBufferOnChipChange;
    uint8_t soundEnabled;
    uint8_t languageFlag; // 0 English, 1 Chinese
    uint8_t headerReserved69[9];
    uint8_t checkPinsEnable;
    uint8_t checkIdEnable;
    uint8_t idErrorAction;
    uint8_t eraseMode;
    uint8_t headerReserved82[174];
};

struct manuf_def {
    char manufName[24]; // zero-terminated; compared on at most 24 bytes
    le32 firstDeviceOffset;
    le32 deviceCount;
};

struct device_def {
    char deviceName[32];     // zero-terminated, "PART [PACKAGE]"
    char appFileName[20];    // programmer application image in Core/
    char configFileName[20]; // register description in Config/
    le32 startAddr;
    le32 chipSize;
    le32 chipId; // first ID byte the chip returns in bits 0-7; 0 = none
    uint8_t chipType;
    uint8_t pinsMode; // 16 = 16-pin package
    uint8_t deviceParamA;
    uint8_t idCommand; // 0x9F JEDEC read, else the 0x90 read
    uint8_t voltageCode;
    uint8_t configRegCount;
    uint8_t configDefault1;
    uint8_t configDefault2;
    uint8_t configDefault3;
    uint8_t deviceParamB;
    uint8_t opErase;
    uint8_t opBlank;
    uint8_t opProgram;
    uint8_t opVerify;
    uint8_t opWriteConfig;
    uint8_t secRegPresent;
    le32 deviceParamWord;
    le32 secRegSize;
    uint8_t deviceReserved[20];
};

static_assert(sizeof(fhead_def) == 256);
static_assert(offsetof(fhead_def, headerReserved) == 0);
static_assert(offsetof(fhead_def, manufTableOffset) == 20);
static_assert(offsetof(fhead_def, headerWord24) == 24);
static_assert(offsetof(fhead_def, deviceTableOffset) == 28);
static_assert(offsetof(fhead_def, headerWord32) == 32);
static_assert(offsetof(fhead_def, manufCount) == 36);
static_assert(offsetof(fhead_def, deviceCount) == 40);
static_assert(offsetof(fhead_def, currManufIndex) == 44);
static_assert(offsetof(fhead_def, currDeviceIndex) == 48);
static_assert(offsetof(fhead_def, currManufOffset) == 52);
static_assert(offsetof(fhead_def, currDeviceOffset) == 56);
static_assert(offsetof(fhead_def, spiSpeedCode) == 60);
static_assert(offsetof(fhead_def, headerReserved62) == 62);
static_assert(offsetof(fhead_def, offlineControlMode) == 65);
static_assert(offsetof(fhead_def, clearBufferOnChipChange) == 66);
static_assert(offsetof(fhead_def, soundEnabled) == 67);
static_assert(offsetof(fhead_def, languageFlag) == 68);
static_assert(offsetof(fhead_def, headerReserved69) == 69);
static_assert(offsetof(fhead_def, checkPinsEnable) == 78);
static_assert(offsetof(fhead_def, checkIdEnable) == 79);
static_assert(offsetof(fhead_def, idErrorAction) == 80);
static_assert(offsetof(fhead_def, eraseMode) == 81);
static_assert(offsetof(fhead_def, headerReserved82) == 82);

static_assert(sizeof(manuf_def) == 32);
static_assert(offsetof(manuf_def, manufName) == 0);
static_assert(offsetof(manuf_def, firstDeviceOffset) == 24);
static_assert(offsetof(manuf_def, deviceCount) == 28);

static_assert(sizeof(device_def) == 128);
static_assert(offsetof(device_def, deviceName) == 0);
static_assert(offsetof(device_def, appFileName) == 32);
static_assert(offsetof(device_def, configFileName) == 52);
static_assert(offsetof(device_def, startAddr) == 72);
static_assert(offsetof(device_def, chipSize) == 76);
static_assert(offsetof(device_def, chipId) == 80);
static_assert(offsetof(device_def, chipType) == 84);
static_assert(offsetof(device_def, pinsMode) == 85);
static_assert(offsetof(device_def, deviceParamA) == 86);
static_assert(offsetof(device_def, idCommand) == 87);
static_assert(offsetof(device_def, voltageCode) == 88);
static_assert(offsetof(device_def, configRegCount) == 89);
static_assert(offsetof(device_def, configDefault1) == 90);
static_assert(offsetof(device_def, configDefault2) == 91);
static_assert(offsetof(device_def, configDefault3) == 92);
static_assert(offsetof(device_def, deviceParamB) == 93);
static_assert(offsetof(device_def, opErase) == 94);
static_assert(offsetof(device_def, opBlank) == 95);
static_assert(offsetof(device_def, opProgram) == 96);
static_assert(offsetof(device_def, opVerify) == 97);
static_assert(offsetof(device_def, opWriteConfig) == 98);
static_assert(offsetof(device_def, secRegPresent) == 99);
static_assert(offsetof(device_def, deviceParamWord) == 100);
static_assert(offsetof(device_def, secRegSize) == 104);
static_assert(offsetof(device_def, deviceReserved) == 108);

// Fixed geometry of the file.
constexpr uint32_t catalogueHeaderSize = 256;
constexpr uint32_t catalogueManufTableOffset = 256;
constexpr uint32_t catalogueDeviceTableOffset = 12288; // 0x3000
constexpr uint32_t catalogueMaxManufacturers =
    (catalogueDeviceTableOffset - catalogueManufTableOffset) / sizeof(manuf_def); // 376
constexpr uint32_t catalogueManufNameLength = sizeof(manuf_def::manufName);
constexpr uint32_t catalogueDeviceNameLength = sizeof(device_def::deviceName);

// The current selection (copies of the records at the header's offsets) and
// the scratch copies the selection dialogs work on until OK.
#define fhead SESSION_RECORD(fhead_def, fhead_)
#define manuf SESSION_RECORD(manuf_def, manuf_)
#define devi SESSION_RECORD(device_def, devi_)
#define sfhead SESSION_RECORD(fhead_def, sfhead_)
#define smanuf SESSION_RECORD(manuf_def, smanuf_)
#define sdevi SESSION_RECORD(device_def, sdevi_)
