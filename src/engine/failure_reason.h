// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a chip command failed, told in a line under its failure line: what the
// programmer reported, and what it can still be asked without changing the
// chip (its status, the pin contacts, the chip's ID and status register).
#include <cstdint>
#include <string>

// The reason lines the worker adds to the message list after a failed
// command, in the message list's 31-byte form. Called by the worker with the
// command's code and result; nothing for a command stopped by the user or
// one that is not a chip command.
void addFailureReason(uint32_t code, uint32_t result);

// The line with both IDs, added where the ID check refuses a chip (the
// read ID and the catalogue's, six hexadecimal digits each).
void addIdMismatchReason(uint32_t readId, uint32_t libraryId);

// Status register 1 of an SPI NOR chip: the block-protect bits BP0-BP2, TB
// and SEC (bits 2-6); any of BP0-BP2 set protects part of the array.
constexpr uint8_t statusBlockProtectBits = 0x1C;

// The stable name of a reason line (as stored in the message list), or "".
const char* reasonLineKey(const std::string& narrow);
