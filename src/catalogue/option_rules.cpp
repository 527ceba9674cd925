// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/option_rules.h"

#include "catalogue/derivation.h"
#include "catalogue/records.h"
#include "common/wusb.h"

// Turns stored options into control states and carries dialog results back into the working
// settings. option_store runs when the options dialog closes, copying wusb into fhead. The SPI
// speed functions map between dialog index and clock code through one table, and write a changed
// code to fhead and wusb together so that the two agree.
OptionControls optionControlsFor(uint8_t checkIdEnable, uint8_t autoErase)
{
    OptionControls c;
    c.idCheckChecked = checkIdEnable == 1;
    c.idActionEnabled = checkIdEnable == 1;
    c.eraseModeEnabled = autoErase == 1;
    c.idCheckEnabled = autoErase == 1;
    return c;
}

void option_store(bool idCheckClicked)
{
    // Read before wusb_to_fhead, which overwrites this field; afterwards the stored choice would
    // be gone.
    const uint8_t stored = fhead.checkIdEnable;
    wusb_to_fhead();
    const bool noIdRead = devi.chipType == chipTypeI2cEeprom || devi.chipType == chipTypeMicroWire;
    if (noIdRead && !idCheckClicked) fhead.checkIdEnable = stored;
}

namespace {
const uint16_t codes[spiSpeedChoices] = {spiSpeedFast, spiSpeedNormal, spiSpeedSlow};
}

uint16_t spiSpeedChoiceCode(int index)
{
    return index >= 0 && index < spiSpeedChoices ? codes[index] : spiSpeedNormal;
}

int spiSpeedChoiceOf(uint16_t code)
{
    for (int i = 0; i < spiSpeedChoices; ++i)
        if (codes[i] == code) return i;
    return -1;
}

int spi_speed_open()
{
    int i = spiSpeedChoiceOf(wusb.spiSpeedCode);
    if (i >= 0) return i;
    fhead.spiSpeedCode = spiSpeedNormal;
    wusb.spiSpeedCode = spiSpeedNormal;
    // 1 is the position of spiSpeedNormal in codes, so the literal has to follow any reordering of
    // that table.
    return 1;
}

void spi_speed_choose(int index)
{
    uint16_t c = spiSpeedChoiceCode(index);
    fhead.spiSpeedCode = c;
    wusb.spiSpeedCode = c;
}
