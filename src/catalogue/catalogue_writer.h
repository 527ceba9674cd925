// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds a catalogue image from a list of devices: the inverse of loading.
// Used by the catalogue compiler and by tests that need small catalogues.
#include "catalogue/records.h"

#include <cstdint>
#include <string>
#include <vector>

struct CatalogueEntry {
    std::string manufacturer; // GBK bytes, at most 23
    device_def device;
};

struct CatalogueBuildInput {
    std::vector<CatalogueEntry> entries;
    // Option bytes, SPI speed code and reserved bytes come from here; the
    // writer sets the table offsets, the counts and the current selection.
    fhead_def header{};
    std::string currentManufacturer; // empty: the first device
    std::string currentDevice;
};

// Groups the devices by manufacturer, the groups in order of each maker's
// first entry and the devices of a group in their order in the list. The
// image is exactly 12288 + 128 x devices bytes. False with a reason when the
// list does not fit the format (too many makers or devices, long names, an
// unknown current device).
bool buildCatalogueImage(const CatalogueBuildInput& in, std::vector<uint8_t>& image, std::string& error);
