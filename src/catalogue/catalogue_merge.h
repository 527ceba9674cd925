// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Brings a user's catalogue up to date with a newer installed chip list.
// The user's copy keeps its header (current chip, language, options), every
// chip the user added and every chip record the user changed; it takes the
// installed list's new chips and the records the installed list changed.
// "Changed by the user" is judged against the installed list the user's copy
// was last brought up to date with (the base); without a base every record
// that differs from the installed one counts as the user's.
#include "catalogue/catalogue_writer.h"

#include <cstdint>
#include <string>
#include <vector>

struct CatalogueContents {
    fhead_def header{};
    std::vector<CatalogueEntry> entries; // in file order
    std::string currentManufacturer;
    std::string currentDevice;
};

// Reads a catalogue image by the loader's rules. False with a reason when
// the image check refuses it.
bool readCatalogueContents(const uint8_t* image, size_t size, CatalogueContents& out, std::string& error);

struct CatalogueMergeCounts {
    unsigned added = 0;   // chips of the installed list new to the user's copy
    unsigned updated = 0; // records replaced by the installed list's newer one
    unsigned kept = 0;    // records the user changed or added, left as they are
};

// base may be null (no record of the installed list the user's copy came
// from). The result image is written to out; false with a reason when one
// of the images is refused or the merged list does not fit the format, and
// then out is left alone.
bool mergeCatalogues(const std::vector<uint8_t>& user, const std::vector<uint8_t>* base,
                     const std::vector<uint8_t>& installed, std::vector<uint8_t>& out,
                     CatalogueMergeCounts& counts, std::string& error);
