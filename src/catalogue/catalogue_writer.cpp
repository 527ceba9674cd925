// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/catalogue_writer.h"

#include "common/buffers.h"

#include <cstring>

// Works in two passes: the first checks the names and gathers the devices by maker, the second
// lays out one maker record per group and the device records one after another. The header is
// filled in along the way and copied to the front last, because the current selection is known
// only after the second pass. image is untouched by the early refusals, but already resized and
// filled when the current device is not found.
bool buildCatalogueImage(const CatalogueBuildInput& in, std::vector<uint8_t>& image, std::string& error)
{
    struct Group {
        std::string name;
        std::vector<const device_def*> devices;
    };
    std::vector<Group> groups;
    for (const auto& e : in.entries) {
        if (e.manufacturer.empty() || e.manufacturer.size() >= catalogueManufNameLength ||
            e.manufacturer.find('\0') != std::string::npos) {
            error = "manufacturer name \"" + e.manufacturer + "\" is empty or longer than 23 bytes";
            return false;
        }
        // The name must end inside its field, because the comparison with currentDevice below
        // reads it up to the zero.
        if (!std::memchr(e.device.deviceName, 0, sizeof e.device.deviceName) || e.device.deviceName[0] == 0) {
            error = "a device of " + e.manufacturer + " has an empty name or one longer than 31 bytes";
            return false;
        }
        Group* g = nullptr;
        for (auto& x : groups)
            if (x.name == e.manufacturer) g = &x;
        if (!g) {
            groups.push_back({e.manufacturer, {}});
            // Taken again from the vector, since push_back may move the groups and leave older
            // pointers dangling.
            g = &groups.back();
        }
        g->devices.push_back(&e.device);
    }
    if (groups.empty()) {
        error = "no devices";
        return false;
    }
    if (groups.size() > catalogueMaxManufacturers) {
        error = "more than 376 manufacturers";
        return false;
    }
    const uint64_t total = in.entries.size();
    const uint64_t size = catalogueDeviceTableOffset + total * sizeof(device_def);
    if (size > deviceBuffSize) {
        error = "more devices than a 4 MiB catalogue holds";
        return false;
    }
    // The zero fill also covers the gaps between the header, the maker table and the device table.
    image.assign(size_t(size), 0);

    fhead_def h = in.header;
    h.manufTableOffset = catalogueManufTableOffset;
    h.deviceTableOffset = catalogueDeviceTableOffset;
    h.manufCount = uint32_t(groups.size());
    h.deviceCount = uint32_t(total);
    bool haveCurrent = false;

    // Runs on across the groups: after a first maker with 2 devices, the second one's start at
    // 12288 + 2 x 128 = 12544.
    uint32_t next = catalogueDeviceTableOffset;
    for (size_t i = 0; i < groups.size(); ++i) {
        manuf_def m{};
        std::memcpy(m.manufName, groups[i].name.data(), groups[i].name.size());
        m.firstDeviceOffset = next;
        m.deviceCount = uint32_t(groups[i].devices.size());
        const uint32_t manufOffset = catalogueManufTableOffset + uint32_t(i * sizeof m);
        std::memcpy(image.data() + manufOffset, &m, sizeof m);
        for (size_t j = 0; j < groups[i].devices.size(); ++j) {
            const device_def& d = *groups[i].devices[j];
            std::memcpy(image.data() + next, &d, sizeof d);
            const bool wanted = in.currentManufacturer.empty()
                                    ? (i == 0 && j == 0)
                                    : (groups[i].name == in.currentManufacturer &&
                                       in.currentDevice == std::string(d.deviceName));
            // With duplicate names the first match stays selected.
            if (wanted && !haveCurrent) {
                haveCurrent = true;
                h.currManufIndex = uint32_t(i);
                h.currManufOffset = manufOffset;
                h.currDeviceIndex = uint32_t(j);
                h.currDeviceOffset = next;
            }
            next += sizeof(device_def);
        }
    }
    if (!haveCurrent) {
        error = "current device " + in.currentManufacturer + "/" + in.currentDevice + " is not in the list";
        return false;
    }
    std::memcpy(image.data(), &h, sizeof h);
    return true;
}
