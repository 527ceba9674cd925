// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the options and SPI speed dialogs on the working settings:
// which option controls are enabled, and the choice of the SPI clock.
#include <cstdint>

struct OptionControls {
    bool idCheckChecked;   // checkDevId
    bool idCheckEnabled;   // checkDevId
    bool idActionEnabled;  // labelDevid and comboDevId
    bool eraseModeEnabled; // comboBox1
};
// The state the options dialog opens with. The ID check box follows the erase
// item of auto programming: without an erase there is no chip to check first.
OptionControls optionControlsFor(uint8_t checkIdEnable, uint8_t autoErase);

// Closing the options dialog: the seven options go from wusb into the
// catalogue header. For a chip without an ID read (I2C, MicroWire EEPROM) the
// derivation holds wusb's ID check at 0; unless the user clicked the box, the
// stored choice is kept, so viewing the options does not turn the check off
// for the SPI chips chosen later.
void option_store(bool idCheckClicked);

// The three SPI clock settings in the dialog's order: fast, normal, slow.
constexpr int spiSpeedChoices = 3;
uint16_t spiSpeedChoiceCode(int index);
// Index of a code among the three, -1 for any other value.
int spiSpeedChoiceOf(uint16_t code);
// Opening the SPI speed dialog: the index to check; a code that is none of
// the three becomes the normal speed in wusb and the catalogue header.
int spi_speed_open();
// A choice: wusb and the catalogue header take its code at once.
void spi_speed_choose(int index);
