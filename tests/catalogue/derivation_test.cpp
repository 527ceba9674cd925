// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "catalogue/derivation.h"
#include "common/wusb.h"

#include <gtest/gtest.h>

namespace {
// Before each test the fixture fills the global header, manufacturer and device records, from
// which fhead_devive_manuf_to_wusb builds the wusb record. The tests then change a source field or
// leave an old value in wusb, run the derivation and check what was copied, reset or left alone.
// The way back, wusb_to_fhead, is checked to carry only the stored options into the header. All
// these records are shared globals, so a test must change them before it calls the derivation.
class Derivation : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Both resets come first because the records outlive a test and would carry its values
        // into the next one.
        catalogue_reset();
        wusb_reset();
        std::strcpy(manuf.manufName, "Winbond");
        devi = fixture::device("W25Q64JV [SOP16]");
        std::strcpy(devi.configFileName, "W25Q.cfg");
        devi.startAddr = 0x100;
        devi.chipId = 0x1770EF;
        devi.pinsMode = 16;
        devi.deviceParamA = 3;
        devi.deviceParamB = 7;
        devi.deviceParamWord = 0x01020304;
        devi.configRegCount = 3;
        devi.configDefault1 = 0x11;
        devi.configDefault2 = 0x22;
        devi.configDefault3 = 0x33;
        devi.opWriteConfig = 1;
        // Blank check is the one operation set to 0 here, so a derivation that simply switched
        // everything on would be noticed.
        devi.opBlank = 0;
        devi.secRegPresent = 1;
        devi.secRegSize = 768;
        fhead.offlineControlMode = 1;
        fhead.clearBufferOnChipChange = 1;
        fhead.soundEnabled = 1;
        fhead.languageFlag = 1;
        fhead.checkPinsEnable = 1;
        fhead.checkIdEnable = 1;
        fhead.idErrorAction = 2;
        fhead.eraseMode = 1;
    }
};
} // namespace

TEST_F(Derivation, CopiesTheDeviceAndTheStoredOptions)
{
    // These are leftovers of an earlier chip, chosen to differ from the expected defaults, so that
    // each reset below is really seen.
    wusb.serialNumEnable = 1;
    wusb.serialNumStep = 9;
    wusb.serialNumSize = 8;
    wusb.serialNumQty = 5;
    wusb.serialNumAddr = 0x1000;
    wusb.serialNumValue[0] = 0xAA;
    wusb.serialNumValue[1] = 0xBB;
    wusb.offlineAteFlag = 1;
    wusb.bufferChecksum = 1234;
    wusb.configReg1 = 0x5A;
    wusb.spiSpeedCode = spiSpeedFast;
    fhead_devive_manuf_to_wusb();

    EXPECT_EQ(0, std::memcmp(wusb.manufName, manuf.manufName, 24));
    // The device name field has 32 bytes in the catalogue, but only the first 24 go into wusb.
    EXPECT_EQ(0, std::memcmp(wusb.deviceName, devi.deviceName, 24));
    EXPECT_EQ(wusb.startAddr, 0x100u);
    EXPECT_EQ(wusb.chipSize, 8u << 20);
    // The program end starts out as the full chip size, without regard to the buffer contents.
    EXPECT_EQ(wusb.programEnd, 8u << 20);
    // The ID is split into 16-bit halves: 0x1770EF gives 0x70EF and 0x0017.
    EXPECT_EQ(wusb.chipIdLow, 0x70EF);
    EXPECT_EQ(wusb.chipIdHigh, 0x0017);
    EXPECT_EQ(wusb.chipType, chipTypeSpiNor);
    EXPECT_EQ(wusb.pinsMode, 16);
    EXPECT_EQ(wusb.deviceParamA, 3);
    EXPECT_EQ(wusb.deviceParamB, 7);
    EXPECT_EQ(wusb.deviceParamWord, 0x01020304u);
    EXPECT_EQ(wusb.idCommand, 0x9F);
    EXPECT_EQ(wusb.idCommandCopy, 0x9F);
    EXPECT_EQ(wusb.voltageCode, 33);
    EXPECT_EQ(wusb.configRegCount, 3);
    EXPECT_EQ(wusb.configDefault1, 0x11);
    EXPECT_EQ(wusb.configDefault3, 0x33);
    // One operation flag of the device feeds two fields, the automatic and the offline one.
    EXPECT_EQ(wusb.autoErase, 1);
    EXPECT_EQ(wusb.offlineErase, 1);
    EXPECT_EQ(wusb.autoBlank, 0);
    EXPECT_EQ(wusb.offlineBlank, 0);
    EXPECT_EQ(wusb.autoWriteCfg, 1);
    EXPECT_EQ(wusb.offlineWriteCfg, 1);
    EXPECT_EQ(wusb.secRegArea, 1);
    EXPECT_EQ(wusb.secRegSize, 768u);
    EXPECT_EQ(wusb.offlineControlMode, 1);
    EXPECT_EQ(wusb.languageFlag, 1);
    EXPECT_EQ(wusb.checkIdEnable, 1);
    EXPECT_EQ(wusb.idErrorAction, 2);
    EXPECT_EQ(wusb.eraseMode, 1);
    // Reset for every new chip.
    EXPECT_EQ(wusb.serialNumEnable, 0);
    EXPECT_EQ(wusb.serialNumStep, 1u);
    EXPECT_EQ(wusb.serialNumSize, 2);
    EXPECT_EQ(wusb.serialNumQty, 10000u);
    EXPECT_EQ(wusb.serialNumAddr, 32u);
    EXPECT_EQ(wusb.serialNumValue[0], 0);
    EXPECT_EQ(wusb.serialNumValue[1], 0xBB); // the other serial bytes keep their values
    EXPECT_EQ(wusb.offlineAteFlag, 0);
    EXPECT_EQ(wusb.bufferChecksum, 0u);
    // Left to other steps.
    EXPECT_EQ(wusb.configReg1, 0x5A);
    EXPECT_EQ(wusb.spiSpeedCode, spiSpeedFast);
}

TEST_F(Derivation, EepromsNeverCheckTheIdButTheStoredOptionStays)
{
    for (uint8_t type : {chipTypeI2cEeprom, chipTypeMicroWire}) {
        devi.chipType = type;
        fhead_devive_manuf_to_wusb();
        // The check is switched off in wusb alone. Since the header keeps its 1, going back to a
        // SPI NOR below restores the check without asking the user again.
        EXPECT_EQ(wusb.checkIdEnable, 0) << int(type);
        EXPECT_EQ(fhead.checkIdEnable, 1);
    }
    devi.chipType = chipTypeSpiNor;
    fhead_devive_manuf_to_wusb();
    EXPECT_EQ(wusb.checkIdEnable, 1);
    devi.chipType = chipTypeMcu;
    fhead_devive_manuf_to_wusb();
    EXPECT_EQ(wusb.checkIdEnable, 1);
}

// The second run starts from a filled record instead of a reset one, so nothing in the result may
// depend on what wusb held or add up over repeated calls.
TEST_F(Derivation, TwoDerivationsGiveTheSameRecord)
{
    fhead_devive_manuf_to_wusb();
    const wusb_def first = wusb;
    fhead_devive_manuf_to_wusb();
    EXPECT_EQ(0, std::memcmp(&first, &wusb, sizeof wusb));
}

TEST_F(Derivation, NamesAreCopiedAsTwentyFourBytesWhateverFollows)
{
    // Without a terminator a string copy would run on into the fields behind the name; the copy
    // has to go by length.
    std::memset(devi.deviceName, 'D', sizeof devi.deviceName); // 32 bytes, no terminator
    std::memset(manuf.manufName, 'M', sizeof manuf.manufName);
    fhead_devive_manuf_to_wusb();
    // The length is given explicitly because a full name in wusb has no terminator either.
    EXPECT_EQ(std::string(wusb.deviceName, 24), std::string(24, 'D'));
    EXPECT_EQ(std::string(wusb.manufName, 24), std::string(24, 'M'));
    EXPECT_EQ(wusb.chipType, chipTypeSpiNor); // the next field is untouched by the copy
}

TEST_F(Derivation, StoredOptionsGoBackIntoTheHeaderOnly)
{
    // A snapshot for the byte comparison at the end, which catches changes to fields that have no
    // check of their own.
    fhead_def before = fhead;
    wusb.offlineControlMode = 0;
    wusb.clearBufferOnChipChange = 0;
    wusb.soundEnabled = 0;
    wusb.checkPinsEnable = 0;
    wusb.checkIdEnable = 0;
    wusb.idErrorAction = 1;
    wusb.eraseMode = 0;
    wusb.languageFlag = 0;
    wusb_to_fhead();
    EXPECT_EQ(fhead.offlineControlMode, 0);
    EXPECT_EQ(fhead.clearBufferOnChipChange, 0);
    EXPECT_EQ(fhead.soundEnabled, 0);
    EXPECT_EQ(fhead.checkPinsEnable, 0);
    EXPECT_EQ(fhead.checkIdEnable, 0);
    EXPECT_EQ(fhead.idErrorAction, 1);
    EXPECT_EQ(fhead.eraseMode, 0);
    EXPECT_EQ(fhead.languageFlag, 1); // the language travels only from the header into wusb
    // Nothing else of the header changes.
    auto* a = reinterpret_cast<uint8_t*>(&before);
    auto* b = reinterpret_cast<uint8_t*>(&fhead);
    // The skipped offsets, 65 to 67 and 78 to 81, are seven bytes for the seven options that
    // travel back; every other byte must be as before.
    for (size_t i = 0; i < sizeof fhead; ++i)
        if (i != 65 && i != 66 && i != 67 && (i < 78 || i > 81)) {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    // Only a stored option survives the next device change.
    fhead.soundEnabled = 1;
    // This 0 is never handed to wusb_to_fhead, so the derivation overwrites it with the header's
    // 1.
    wusb.soundEnabled = 0;
    fhead_devive_manuf_to_wusb();
    EXPECT_EQ(wusb.soundEnabled, 1);
}
