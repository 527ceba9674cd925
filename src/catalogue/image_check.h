// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Structural check of a catalogue image before it becomes current: every
// offset and count the program follows must stay inside the file, and every
// name it prints must end inside its field. A catalogue that passes can be
// walked by any reader of the records without leaving the image.
#include "catalogue/status.h"

#include <cstddef>
#include <cstdint>

CatalogueMessage checkCatalogueImage(const uint8_t* image, size_t size);
