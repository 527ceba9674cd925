// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mutated and truncated Intel HEX text fed to the reader. Properties checked:
// nothing is written outside the target (the target is a heap block of its
// exact size, so a sanitizer sees any stray access), a success stays inside
// it, a refusal names a line that exists, and reading in pieces of any size
// gives the same result and the same bytes as reading all at once.
#include <cstdint>
#include <string>

// Runs iterations cases from seed; returns "" or a description of the first
// case that broke a property.
std::string runHexFuzz(uint32_t seed, int iterations);
