// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/detection_rules.h"

#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "link/replies.h"

#include <cstring>

// Turns an ID reply into a number, lists the SPI devices that carry it, and makes a chosen name
// the current device. Records are copied out of device_buff with memcpy before their fields are
// read. The listing walks the flat device table, while the selection goes manufacturer by
// manufacturer, because commit_selection needs the manufacturer's record and both indexes in the
// scratch copies.
uint32_t chipIdFromReply(const uint8_t* r)
{
    return replyIdValue(r);
}

std::vector<std::string> devicesWithId(uint32_t id)
{
    std::vector<std::string> out;
    uint32_t count = fhead.deviceCount;
    for (uint32_t k = 0; k < count; ++k) {
        // Computed in 64 bits so that a large deviceCount cannot wrap the offset back under the
        // bound tested next.
        uint64_t off = uint64_t(fhead.deviceTableOffset) + uint64_t(k) * sizeof(device_def);
        if (off + sizeof(device_def) > deviceBuffSize) break;
        device_def d;
        std::memcpy(&d, device_buff + off, sizeof d);
        if (isSpiChip(d.chipType) && uint32_t(d.chipId) == id)
            out.emplace_back(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName));
    }
    return out;
}

namespace {

// Walks the catalogue's devices in catalogue order until f returns true.
template <typename F> bool findDevice(F f)
{
    uint32_t manufs = fhead.manufCount;
    for (uint32_t i = 0; i < manufs && i < catalogueMaxManufacturers; ++i) {
        manuf_def m;
        uint32_t moff = catalogueManufTableOffset + i * uint32_t(sizeof m);
        if (moff + sizeof m > catalogueDeviceTableOffset) break;
        std::memcpy(&m, device_buff + moff, sizeof m);
        for (uint32_t j = 0; j < m.deviceCount; ++j) {
            uint64_t off = uint64_t(m.firstDeviceOffset) + uint64_t(j) * sizeof(device_def);
            if (off < catalogueDeviceTableOffset || off + sizeof(device_def) > deviceBuffSize) break;
            device_def d;
            std::memcpy(&d, device_buff + off, sizeof d);
            if (!f(d)) continue;
            // Starting from the whole of fhead keeps the other header fields, such as the counts
            // and stored options, through the commit; only the four selection fields change.
            sfhead = fhead;
            sdevi = d;
            smanuf = m;
            sfhead.currManufIndex = i;
            sfhead.currDeviceIndex = j;
            sfhead.currManufOffset = moff;
            sfhead.currDeviceOffset = uint32_t(off);
            commit_selection();
            return true;
        }
    }
    return false;
}

} // namespace

bool selectDetectedDevice(const std::string& name)
{
    size_t n = name.size();
    if (n == 0 || n > sizeof device_def::deviceName) return false;
    // The listed record itself first: a shorter name that begins an earlier
    // one (FM25G02, FM25G02B) must not turn into that other chip.
    if (findDevice([&](const device_def& d) {
            return strnlen(d.deviceName, sizeof d.deviceName) == n &&
                   std::memcmp(d.deviceName, name.data(), n) == 0;
        }))
        return true;
    // Compares the first n bytes only, so "FM25G02" (n = 7) would accept "FM25G02B". The length
    // test above keeps n within the name field.
    return findDevice([&](const device_def& d) { return std::memcmp(d.deviceName, name.data(), n) == 0; });
}
