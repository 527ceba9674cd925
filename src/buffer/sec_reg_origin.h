// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the bytes of the security register area came from. A file load fills
// the main memory area only, so the area keeps what an earlier file, a chip
// read or an edit left there unless the new file reaches into it; a program
// run then writes those bytes into the chip's registers. This remembers what
// the last load left in the area, so the window can say so before such a run.
#include "buffer/info_line.h"

#include <cstdint>

// After a successful load; readerResult is the reader's result (the end of
// the data read, from offset 0). The part of the area below it counts as the
// file's, and the area's bytes as the load left them are kept.
void secRegOriginAfterLoad(uint32_t readerResult);
// No file is loaded any more (start-up and chip change fills, failed loads).
void secRegOriginForget();
// True when a file is loaded and the area holds a byte, other than the erased
// 0xFF, that did not come from that file: outside the part the file reached,
// or changed since the load (a chip read, the buffer editor).
bool secRegHoldsForeignBytes();
// The warning line shown before a run that writes the area from the buffer.
InfoLine secRegForeignLine();
