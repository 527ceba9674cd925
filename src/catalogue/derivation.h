// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Working settings from the current selection, and the stored user options
// back into the catalogue header.

// Derives the chip fields of wusb from fhead, manuf and devi and resets the
// serial-number, offline and auto-programming items for the new chip.
void fhead_devive_manuf_to_wusb();
// Copies the seven stored options from wusb into fhead (on disk with the
// next catalogue save).
void wusb_to_fhead();
