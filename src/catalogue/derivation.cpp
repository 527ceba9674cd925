// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/derivation.h"

#include "catalogue/records.h"
#include "common/wusb.h"

#include <cstring>

// Fills the working settings in wusb from the three selected catalogue records: options from
// fhead, the maker's name from manuf and the chip's data from devi. The records must therefore
// hold the new selection before the call. Program end, checksum and serial numbering return to
// their starting values, so changes made to them for the previous chip are lost.
void fhead_devive_manuf_to_wusb()
{
    wusb.offlineControlMode = fhead.offlineControlMode;
    wusb.clearBufferOnChipChange = fhead.clearBufferOnChipChange;
    wusb.soundEnabled = fhead.soundEnabled;
    wusb.languageFlag = fhead.languageFlag;
    wusb.checkPinsEnable = fhead.checkPinsEnable;
    // EEPROMs answer no ID read, so the check is off for them whatever is stored.
    const bool noId = devi.chipType == chipTypeI2cEeprom || devi.chipType == chipTypeMicroWire;
    wusb.checkIdEnable = noId ? 0 : fhead.checkIdEnable;
    wusb.idErrorAction = fhead.idErrorAction;
    wusb.eraseMode = fhead.eraseMode;

    static_assert(sizeof wusb.manufName == 24 && sizeof wusb.deviceName == 24);
    std::memcpy(wusb.manufName, manuf.manufName, 24);
    std::memcpy(wusb.deviceName, devi.deviceName, 24);

    wusb.startAddr = devi.startAddr;
    wusb.chipSize = devi.chipSize;
    // The 32-bit ID is split into halves: 0x00EF4018 gives 0x4018 as the low and 0x00EF as the
    // high one.
    wusb.chipIdLow = uint16_t(devi.chipId & 0xFFFF);
    wusb.chipIdHigh = uint16_t(devi.chipId >> 16);

    wusb.chipType = devi.chipType;
    wusb.pinsMode = devi.pinsMode;
    wusb.deviceParamA = devi.deviceParamA;
    wusb.voltageCode = devi.voltageCode;
    wusb.configRegCount = devi.configRegCount;
    wusb.configDefault1 = devi.configDefault1;
    wusb.configDefault2 = devi.configDefault2;
    wusb.configDefault3 = devi.configDefault3;
    wusb.deviceParamB = devi.deviceParamB;
    wusb.idCommandCopy = devi.idCommand;
    wusb.idCommand = devi.idCommand;

    wusb.offlineAteFlag = 0;
    wusb.offlinePinsFlag = 0;

    // The automatic and the offline run start with the same steps, taken from the device record.
    wusb.autoErase = wusb.offlineErase = devi.opErase;
    wusb.autoBlank = wusb.offlineBlank = devi.opBlank;
    wusb.autoProgram = wusb.offlineProgram = devi.opProgram;
    wusb.autoVerify = wusb.offlineVerify = devi.opVerify;
    wusb.autoWriteCfg = wusb.offlineWriteCfg = devi.opWriteConfig;

    wusb.secRegArea = devi.secRegPresent;
    wusb.deviceParamWord = devi.deviceParamWord;
    wusb.secRegSize = devi.secRegSize;

    wusb.reservedA = 0;
    wusb.bufferChecksum = 0;
    wusb.programEnd = devi.chipSize;

    wusb.serialNumEnable = 0;
    wusb.serialNumStep = 1;
    wusb.serialNumSize = 2;
    wusb.serialNumQty = 10000;
    // The same address as serialDefaultAddr (0x20), so the two should change together.
    wusb.serialNumAddr = 32;
    wusb.serialNumValue[0] = 0;
}

// The way back for the options, into the header record in memory only; the table offsets, the
// counts and the current selection in it stay as they are.
void wusb_to_fhead()
{
    fhead.offlineControlMode = wusb.offlineControlMode;
    fhead.clearBufferOnChipChange = wusb.clearBufferOnChipChange;
    fhead.soundEnabled = wusb.soundEnabled;
    fhead.checkPinsEnable = wusb.checkPinsEnable;
    fhead.checkIdEnable = wusb.checkIdEnable;
    fhead.idErrorAction = wusb.idErrorAction;
    fhead.eraseMode = wusb.eraseMode;
}
