// SPDX-License-Identifier: GPL-3.0-or-later
#include "chips.h"

#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/gbk.h"

#include <cstring>

namespace {

// Flattens the loaded catalogue into ChipEntry values and looks chips up in that list by name.
// catalogueChips copies the fixed-size name fields through fieldText, which stops at the first NUL
// or at the field's end, and findChip builds the list afresh on each call and compares with ASCII
// case folded. The catalogue has to be loaded first, because fhead.manufCount bounds the walk.
std::string fieldText(const char* field, size_t size)
{
    return charTosys(std::string(field, strnlen(field, size)));
}

// The part name without a trailing " [PACKAGE]".
std::string withoutPackage(const std::string& name)
{
    // "ABC12 [SOP8]" gives "ABC12". The bracket must close at the very end, so "A [B] C" stays
    // whole.
    size_t p = name.find(" [");
    if (p != std::string::npos && !name.empty() && name.back() == ']') return name.substr(0, p);
    return name;
}

bool sameName(const std::string& a, const std::string& b)
{
    return asciiLower(a) == asciiLower(b);
}

bool deviceNameMatches(const std::string& device, const std::string& wanted)
{
    return sameName(device, wanted) || sameName(withoutPackage(device), wanted);
}

} // namespace

std::string asciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::vector<ChipEntry> catalogueChips()
{
    std::vector<ChipEntry> out;
    for (uint32_t m = 0; m < uint32_t(fhead.manufCount); ++m) {
        manuf_def mr;
        // A maker that cannot be read ends the whole walk and keeps what was gathered; an
        // unreadable device further down ends only its maker's list.
        if (!catalogue_manuf_at(m, mr)) break;
        std::string maker = fieldText(mr.manufName, sizeof mr.manufName);
        for (uint32_t d = 0; d < uint32_t(mr.deviceCount); ++d) {
            device_def dr;
            if (!catalogue_device_at(mr, d, dr)) break;
            ChipEntry e;
            e.manufIndex = m;
            e.deviceIndex = d;
            e.manufacturer = maker;
            e.device = fieldText(dr.deviceName, sizeof dr.deviceName);
            e.chipType = dr.chipType;
            e.chipSize = dr.chipSize;
            e.chipId = dr.chipId;
            out.push_back(std::move(e));
        }
    }
    return out;
}

ChipMatch findChip(const std::string& name, ChipEntry& out, std::vector<std::string>& candidates)
{
    candidates.clear();
    std::string maker, device = name;
    bool withMaker = false;
    // The first slash splits, so "A/B/C" means maker "A" and device "B/C". A device name holding a
    // slash is therefore found only with its maker in front.
    if (size_t slash = name.find('/'); slash != std::string::npos) {
        maker = name.substr(0, slash);
        device = name.substr(slash + 1);
        withMaker = true;
    }
    std::vector<ChipEntry> all = catalogueChips();
    // These point into all, which must not change while they are in use.
    std::vector<const ChipEntry*> exact, loose;
    for (const ChipEntry& e : all) {
        if (withMaker && !sameName(e.manufacturer, maker)) continue;
        if (sameName(e.device, device))
            exact.push_back(&e);
        else if (deviceNameMatches(e.device, device))
            loose.push_back(&e);
    }
    // An exact full name wins over a name without its package.
    const std::vector<const ChipEntry*>& hits = exact.empty() ? loose : exact;
    if (hits.size() == 1) {
        out = *hits.front();
        return ChipMatch::found;
    }
    if (hits.size() > 1) {
        for (const ChipEntry* e : hits)
            candidates.push_back(e->fullName());
        return ChipMatch::ambiguous;
    }
    // The maker is ignored here, so the right device under a wrong maker still comes up as a
    // suggestion.
    std::string needle = asciiLower(device);
    for (const ChipEntry& e : all)
        if (asciiLower(e.device).find(needle) != std::string::npos) candidates.push_back(e.fullName());
    return ChipMatch::unknown;
}

const char* chipTypeName(uint8_t chipType)
{
    switch (chipType) {
    case chipTypeSpiNor:
        return "nor";
    case chipTypeSpiNand:
        return "nand";
    case chipTypeI2cEeprom:
        return "i2c";
    case chipTypeMicroWire:
        return "microwire";
    case chipTypeMcu:
        return "mcu";
    default:
        return "unknown";
    }
}

uint8_t chipTypeCode(const std::string& name)
{
    // Compares case-sensitively; a type code above 5 would need this bound raised.
    for (uint8_t t = 1; t <= 5; ++t)
        if (name == chipTypeName(t)) return t;
    return 0;
}
