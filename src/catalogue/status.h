// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a catalogue could not be loaded or saved, in both interface languages.
// The window shows the text for the language flag; the command-line tools
// print the English one.
#include "common/bilingual.h"

#include <cstdint>
#include <string>

enum class CatalogueStatus : int {
    ok = 0,
    fileMissing,
    fileUnreadable,
    fileEmpty,
    fileTooLarge,
    headerTruncated,
    manufTableMisplaced,
    deviceTableMisplaced,
    tooManyManufacturers,
    noDevices,
    deviceTableOutsideFile,
    manufGroupOutsideTable,
    manufNameUnterminated,
    deviceNameUnterminated,
    fileNameUnterminated,
    deviceRecordInvalid, // a chip type or size no operation can work with
    selectionInvalid,
    saveTooLarge,
    saveFailed,
    noAppDir,
};

struct CatalogueMessage : Bilingual {
    CatalogueStatus status = CatalogueStatus::ok;
    bool ok() const { return status == CatalogueStatus::ok; }
};

inline CatalogueMessage catalogueOk()
{
    return {};
}
