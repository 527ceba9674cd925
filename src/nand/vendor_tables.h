// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Page, spare and block geometry and on-chip ECC of the Macronix and Winbond
// SPI NAND families, which the catalogue does not hold, and the starting
// values of the NAND options that follow from them. Run on every chip change
// right after the settings derivation; they read and fill wusb.
#include "session/session.h"

#include <cstdint>

// Number (1-17) of the Macronix row chosen last; 0 before any.
#define dev_sel_num SESSION_VALUE(dev_sel_num_)

// 0 when the NAND fields were set, 1 when the chip is not a Macronix or
// Winbond SPI NAND chip (or an unknown Winbond chip with no usable geometry
// from an earlier chip); then nothing is changed.
uint32_t MXIC_Nand_To_Workdata();
// 0 when the fields were set, 1 when nothing was set.
uint32_t Winbond_Nand_To_Workdata();

// Back to program start (dev_sel_num 0).
void nand_reset();
