// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as the catalogue file. A refused image leaves a
// reason in both languages; an accepted one can be walked by every reader of
// the records, and its current device is one the operations can work with.
#include "buffer/user_buff.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > deviceBuffSize + 16) return 0;
    catalogue_reset();
    std::vector<uint8_t> image(data, data + size); // exact size
    if (LoadDeviceImage(image.data(), image.size()) == 0) {
        const CatalogueMessage& why = deviceFileLoadStatus();
        if (why.ok() || why.english.empty() || why.chinese.empty()) std::abort();
        return 0;
    }
    manuf_def m;
    uint64_t seen = 0;
    for (uint32_t i = 0; catalogue_manuf_at(i, m); ++i) {
        device_def d;
        for (uint32_t j = 0; catalogue_device_at(m, j, d); ++j) {
            if (d.chipType < chipTypeSpiNor || d.chipType > chipTypeMcu) std::abort();
            if (d.chipSize == 0 || uint64_t(d.chipSize) + d.secRegSize > UserBuffSize) std::abort();
            seen += d.chipSize & 1;
        }
    }
    if (devi.chipSize == 0) std::abort();
    (void)seen;
    return 0;
}
