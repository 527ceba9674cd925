// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's pictures are drawn, not loaded: no artwork files to ship.
#include <QIcon>
#include <QPixmap>

// The opening animation's chip: step 0 dark, 1 blue, 2 green with "OK".
QPixmap paintChipPicture(int step);
// The tool bar's icons: 0 load, 1 save, 2 buffer, 3 device, 4 config,
// 5 info, 6 option, anything else help.
QIcon paintToolIcon(int kind);
