// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue file device/torva32.dev: loading it into device_buff, saving
// it back, and making a selection current.
#include "catalogue/records.h"
#include "catalogue/status.h"

#include <cstdint>
#include <string>

// work.appDir + "/device/torva32.dev".
std::string deviceFilePath();

// Reads the catalogue into device_buff and takes fhead, manuf and devi from
// it. Returns the byte count, 0 when the file is refused; a refused file
// leaves device_buff, fhead, manuf and devi as they were and the reason is
// in deviceFileLoadStatus().
uint32_t LoadDeviceFile();
// Loads an image held in memory by the same rules (the file loader and the
// tools use it). Returns size on success, 0 when refused.
uint32_t LoadDeviceImage(const uint8_t* image, size_t size);
const CatalogueMessage& deviceFileLoadStatus();

// Writes fhead into the image and (deviceCount + 96) x 128 bytes of the image
// to the file, replacing it through a temporary file. 0 written, 1 not (the
// old file stays); the reason is in deviceFileSaveStatus().
uint32_t SaveDeviceFile();
const CatalogueMessage& deviceFileSaveStatus();

// Makes the scratch choice current: fhead <- sfhead, image header <- fhead,
// manuf <- smanuf, devi <- sdevi. The dialogs set the four current-selection
// fields of sfhead before calling it.
void commit_selection();

// Reads records of the loaded image with bounds checks. False when the index
// or offset is outside the tables the header describes.
bool catalogue_manuf_at(uint32_t manufIndex, manuf_def& out);
bool catalogue_device_at(const manuf_def& m, uint32_t deviceIndex, device_def& out);
// Finds "maker" / "device" (exact, case-sensitive bytes) in the loaded image.
bool catalogue_find(const std::string& manufName, const std::string& deviceName, uint32_t& manufIndex,
                    uint32_t& deviceIndex);
// Fills the scratch copies for that choice and commits it. False when the
// indexes are outside the catalogue; nothing changes then.
bool catalogue_select(uint32_t manufIndex, uint32_t deviceIndex);

// Back to program start: every catalogue record, image, companion buffer and
// the application directory zero.
void catalogue_reset();
