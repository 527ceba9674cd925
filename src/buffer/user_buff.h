// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data buffer's globals and the fill rules. UserBuff itself is declared in
// common/buffers.h: main memory image at offset 0, security registers right
// behind it, 0xFF as the erased value.
#include "common/buffers.h"
#include "session/session.h"

#include <cstdint>
#include <string>

constexpr uint8_t erasedByte = 0xFF;

// Copy of the chip size, taken again at every file load; the program-end
// rules and the buffer editor work with it.
#define DevicebuffSize SESSION_VALUE(DevicebuffSize_)
// Path of the last data file loaded, GBK, terminated, at most 255 bytes (the
// offline download dialog shows it).
#define ObjfilePath SESSION_ARRAY(char, [256], ObjfilePath_)

// What the buffer holds besides the erased fill. bufferFileEnd: the end of
// the data file loaded last (the reader's result), 0 when no file is held
// (after a chip fill, a chip read or a reset). bufferPartialReadEnd: a chip
// read that failed had written the chip's bytes [0, this) over what the
// buffer held; 0 when no such read is in it. The worker writes them while a
// read runs; front ends read them once the mailbox is empty.
#define bufferFileEnd SESSION_VALUE(bufferFileEnd_)
#define bufferPartialReadEnd SESSION_VALUE(bufferPartialReadEnd_)
// Bytes of the loaded file beyond the chip's main array and security
// registers (devi): they are in the buffer but go to no chip.
uint64_t bufferBytesPastChip();

// Stores a UTF-8 path into ObjfilePath in its narrow form, cut at a character
// boundary when it is longer than 255 bytes.
void setObjfilePath(const std::string& pathUtf8);

// The extent of the two areas of the current device (devi), clamped to the
// buffer.
size_t mainAreaSize();   // devi.chipSize
size_t secRegAreaSize(); // devi.secRegSize, only what fits behind the main area

// Fills [offset, offset + len) with 0xFF, clamped to the buffer.
void fillErased(size_t offset, size_t len);
// Start-up and chip change: main memory, plus the security register area when
// clearBufferOnChipChange and secRegArea are both 1. Only what the chip uses
// is touched, so the rest of the 512 MiB stays unmapped.
void fillBufferForChip();
// Before every file load: sets DevicebuffSize to the chip size and fills the
// main memory area only. Returns the filled length.
size_t fillBufferForFileLoad();

// Back to program start: DevicebuffSize 0, ObjfilePath empty, UserBuff zero
// where it was touched (the pages are given back to the system).
void buffer_reset();
