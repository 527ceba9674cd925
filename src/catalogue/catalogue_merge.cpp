// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/catalogue_merge.h"

#include "catalogue/image_check.h"

#include <cstring>
#include <map>
#include <utility>

namespace {

// Merges a user's catalogue image with an installed one, optionally against a base image, by
// decoding each into a flat list of entries, indexing the lists by maker and device name, and
// building one new image from the records chosen. readCatalogueContents runs the image check
// before it decodes anything, and mergeCatalogues compares whole records to decide whose version
// goes in. Results are collected in locals and handed over at the end, so a failure changes
// nothing but the error text.
std::string field(const char* f, size_t size)
{
    return std::string(f, strnlen(f, size));
}

using Key = std::pair<std::string, std::string>;

// The maker is part of the key, so the same device name under two makers stays two chips.
Key keyOf(const CatalogueEntry& e)
{
    return {e.manufacturer, field(e.device.deviceName, sizeof e.device.deviceName)};
}

bool sameRecord(const device_def& a, const device_def& b)
{
    // Compares the full record, including bytes behind a name's terminating zero, so two records
    // that show the same text can still differ.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::map<Key, const device_def*> indexOf(const CatalogueContents& c)
{
    // emplace keeps the first entry of a key, so a repeated maker and name resolves to the earlier
    // record. The pointers lead into c.entries, which must outlive the map and must not be resized
    // meanwhile.
    std::map<Key, const device_def*> out;
    for (const CatalogueEntry& e : c.entries)
        out.emplace(keyOf(e), &e.device);
    return out;
}

} // namespace

bool readCatalogueContents(const uint8_t* image, size_t size, CatalogueContents& out, std::string& error)
{
    const CatalogueMessage check = checkCatalogueImage(image, size);
    if (!check.ok()) {
        error = check.english;
        return false;
    }
    CatalogueContents c;
    std::memcpy(&c.header, image, sizeof c.header);
    for (uint32_t i = 0; i < c.header.manufCount; ++i) {
        manuf_def m;
        std::memcpy(&m, image + catalogueManufTableOffset + size_t(i) * sizeof m, sizeof m);
        const std::string name = field(m.manufName, sizeof m.manufName);
        for (uint32_t j = 0; j < m.deviceCount; ++j) {
            const size_t at = size_t(m.firstDeviceOffset) + size_t(j) * sizeof(device_def);
            CatalogueEntry e;
            e.manufacturer = name;
            std::memcpy(&e.device, image + at, sizeof e.device);
            // The selection is kept as names because record positions shift once the lists are
            // merged.
            if (at == c.header.currDeviceOffset && i == c.header.currManufIndex) {
                c.currentManufacturer = name;
                c.currentDevice = field(e.device.deviceName, sizeof e.device.deviceName);
            }
            c.entries.push_back(std::move(e));
        }
    }
    out = std::move(c);
    return true;
}

bool mergeCatalogues(const std::vector<uint8_t>& user, const std::vector<uint8_t>* base,
                     const std::vector<uint8_t>& installed, std::vector<uint8_t>& out,
                     CatalogueMergeCounts& counts, std::string& error)
{
    CatalogueContents u, b, n;
    if (!readCatalogueContents(user.data(), user.size(), u, error)) {
        error = "the user's catalogue: " + error;
        return false;
    }
    if (!readCatalogueContents(installed.data(), installed.size(), n, error)) {
        error = "the installed catalogue: " + error;
        return false;
    }
    // An unreadable base is no base: then nothing counts as unchanged.
    std::string ignored;
    if (base && !readCatalogueContents(base->data(), base->size(), b, ignored)) b = {};
    const auto userIndex = indexOf(u);
    const auto baseIndex = indexOf(b);
    const auto installedIndex = indexOf(n);

    CatalogueMergeCounts k;
    CatalogueBuildInput in;
    in.header = u.header;
    // These names still resolve in the merged list: each key of the user's list gets in through
    // one of the two loops below.
    in.currentManufacturer = u.currentManufacturer;
    in.currentDevice = u.currentDevice;
    // The installed list's order, each chip in the form the user should have.
    for (const CatalogueEntry& e : n.entries) {
        const Key key = keyOf(e);
        const auto mine = userIndex.find(key);
        const auto was = baseIndex.find(key);
        if (mine == userIndex.end()) {
            // Known to the base but gone from the user's copy: the user removed it.
            if (was != baseIndex.end()) continue;
            in.entries.push_back(e);
            ++k.added;
            continue;
        }
        // The first test also guards the second, since was must not be dereferenced at the end of
        // the index.
        const bool userChanged = was == baseIndex.end() || !sameRecord(*mine->second, *was->second);
        // Equal records are tested first, so they raise no counter even when both sides made the
        // same change.
        if (sameRecord(*mine->second, e.device)) {
            in.entries.push_back(e);
        } else if (userChanged) {
            in.entries.push_back({e.manufacturer, *mine->second});
            ++k.kept;
        } else {
            in.entries.push_back(e);
            ++k.updated;
        }
    }
    // Then the user's chips the installed list does not hold, in their order.
    for (const CatalogueEntry& e : u.entries) {
        const Key key = keyOf(e);
        // What remains includes chips the installed list has dropped: they stay, but count as kept
        // only if they differ from the base or are missing there.
        if (installedIndex.count(key)) continue;
        in.entries.push_back(e);
        const auto was = baseIndex.find(key);
        if (was == baseIndex.end() || !sameRecord(e.device, *was->second)) ++k.kept;
    }
    std::vector<uint8_t> image;
    if (!buildCatalogueImage(in, image, error)) return false;
    out = std::move(image);
    counts = k;
    return true;
}
