// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules every shipped catalogue keeps, beyond what the loader needs:
// unique terminated names, contiguous manufacturer groups, sizes that fit the
// chip type, IDs that start with the maker's JEDEC byte, application images
// of the known families and register descriptions that describe each device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SelfCheckOptions {
    std::string coreDir;   // when set, every appFileName must exist here
    std::string configDir; // when set, every configFileName must exist and describe its devices
};

// Failures as "maker/device: reason" lines; empty when the catalogue passes.
std::vector<std::string> selfCheckCatalogue(const uint8_t* image, size_t size,
                                            const SelfCheckOptions& options);

// The chip-family application names the programmer knows.
const std::vector<std::string>& knownAppNames();
// JEDEC manufacturer bytes a maker's SPI chips may answer first; empty when
// the maker is not known.
std::vector<uint8_t> jedecBytesOf(const std::string& manufName);
