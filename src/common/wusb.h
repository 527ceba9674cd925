// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The working settings record: the current chip and every setting of the job.
// Its 2048 bytes are also the parameter block sent unchanged to the
// programmer (option download and the stand-alone work area), so the layout
// is a wire format: little-endian integers, unused bytes always 0.
#include "common/chip_type.h"
#include "common/le.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>

struct wusb_def {
    // Chip identity and geometry
    uint8_t reserved0[4];
    char deviceName[24]; // not necessarily terminated
    char manufName[24];  // not necessarily terminated
    uint8_t chipType;    // 1 SPI NOR, 2 SPI NAND, 3 I2C EEPROM, 4 MicroWire, 5 MCU/MPU
    uint8_t unused53[3];
    le32 startAddr;
    le32 programEnd; // exclusive end of program/verify; 0 means chipSize
    le32 chipSize;
    le32 bufferChecksum;
    le32 reservedA;
    le16 chipIdHigh;
    le16 chipIdLow;
    // Configuration registers and options
    uint8_t configReg1;
    uint8_t configReg2;
    uint8_t configReg3;
    uint8_t checkIdEnable;
    uint8_t checkPinsEnable;
    uint8_t voltageCode; // tenths of a volt
    uint8_t pinsMode;    // 16 = 16-pin package
    uint8_t deviceParamA;
    uint8_t configRegCount;
    uint8_t soundEnabled;
    uint8_t unused90[2];
    // Programming areas
    uint8_t areaConfigSel;
    uint8_t areaSecRegSel;
    uint8_t areaFlashSel;
    uint8_t spiIoMode; // 1 standard, 2 dual, 4 quad
    uint8_t unused96[4];
    // Serial numbers
    uint8_t serialNumEnable;
    uint8_t serialNumSize;
    uint8_t unused102[2];
    uint8_t serialNumValue[16];
    le32 serialNumStep;
    le32 serialNumAddr;
    le32 serialNumQty;
    uint8_t serialNumByteOrder; // 0 LSB first, 1 MSB first
    uint8_t unused133[27];
    // User options and chip parameters
    uint8_t idErrorAction; // 0 ask, 1 abort, 2 continue
    uint8_t clearBufferOnChipChange;
    uint8_t offlineControlMode;
    uint8_t eraseMode; // 1 whole chip, 0 smart (non-blank) erase
    uint8_t unused164[8];
    uint8_t idCommand; // 0x9F JEDEC, otherwise 0x90
    uint8_t configDefault1;
    uint8_t configDefault2;
    uint8_t configDefault3;
    uint8_t deviceParamB;
    uint8_t secRegArea;
    uint8_t languageFlag; // 0 English, 1 Chinese
    uint8_t idCommandCopy;
    le32 deviceParamWord;
    le32 secRegSize;
    le16 spiSpeedCode; // 0x42A8 fast, 0x21A8 normal, 0x1058 slow
    uint8_t unused190[2];
    le32 secRegChecksum;
    uint8_t unused196[64];
    // Operation items
    uint8_t offlineAteFlag;
    uint8_t offlineErase;
    uint8_t offlineBlank;
    uint8_t offlineProgram;
    uint8_t offlineVerify;
    uint8_t offlineWriteCfg;
    uint8_t unused266[58];
    uint8_t offlinePinsFlag;
    uint8_t autoErase;
    uint8_t autoBlank;
    uint8_t autoProgram;
    uint8_t autoVerify;
    uint8_t autoWriteCfg;
    uint8_t unused330[82];
    // SPI NAND settings
    le16 nandPageSize;
    le16 nandSpareSize;
    le32 nandBlockSize;
    le16 nandPageSizeB;
    uint8_t nandReservedA;
    uint8_t nandAutoSetting;
    le16 nandStartBlock;
    le16 nandLastBlock;
    le16 nandBlockCount;
    uint8_t nandEccVerifyAction;
    uint8_t nandEccReadAction;
    uint8_t nandBadBlockMode;
    uint8_t nandEccEnable; // 1 on, 0 off, 2 not available
    uint8_t nandEccMaxBits;
    uint8_t unused435;
    le16 nandEccFrameSize;
    le16 nandProgPageSize;
    uint8_t nandEraseArea;
    uint8_t nandIgnoreBadOnErase;
    uint8_t nandMarkBadOnFail;
    uint8_t nandCheckBootBlock;
    uint8_t nandPartTable[136]; // a partition_def record, laid out by the NAND code
    le16 nandBootStartBlock;
    le16 nandBootBlockCount;
    uint8_t unused584[60];
    // Configuration register bit names and UID encryption
    char regBitNames1[8][10];
    char regBitNames2[8][10];
    char regBitNames3[8][10];
    uint8_t unused884[80];
    uint8_t qeBitPresent;
    uint8_t qeRegister;
    uint8_t qeBitIndex;
    uint8_t qeRegCount;
    uint8_t uidSettings[128]; // 968..1095; uidEnable, uidLock, uidKeyIsHex inside
    uint8_t unused1096[952];
};
static_assert(sizeof(wusb_def) == 2048);

// Offsets inside uidSettings of the fields that other code names.
constexpr size_t wusb_uidEnableOffset = 972;
constexpr size_t wusb_uidLockOffset = 973;
constexpr size_t wusb_uidKeyIsHexOffset = 977;
constexpr size_t wusb_uidSettingsOffset = 968;

inline uint8_t& wusb_uid_byte(wusb_def& w, size_t recordOffset)
{
    return w.uidSettings[recordOffset - wusb_uidSettingsOffset];
}

// The spiSpeedCode values the programmer understands.
constexpr uint16_t spiSpeedFast = 0x42A8;
constexpr uint16_t spiSpeedNormal = 0x21A8;
constexpr uint16_t spiSpeedSlow = 0x1058;

#define wusb SESSION_RECORD(wusb_def, wusb_)

// Back to program start: all 2048 bytes zero.
void wusb_reset();
