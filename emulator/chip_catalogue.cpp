// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/chip_catalogue.h"

#include "catalogue/records.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace emu {

namespace {

// Finds a chip by name in a binary catalogue and turns its record into emulator parameters. The
// file is loaded whole, the manufacturer table leads to each maker's run of device records, and
// matches are gathered as copies before one is chosen. That one record is converted by paramsOf
// and has to pass Chip::refusal before the caller's output is written. Names are fixed-width
// fields that may fill their width without a terminating zero, so they are read with a length
// limit.
std::string field(const char* p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

// "W25Q64JV [SOP8]" -> "W25Q64JV"
std::string partOf(const std::string& name)
{
    // Without a bracket, find gives npos and substr keeps the whole name.
    std::string s = name.substr(0, name.find('['));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// SPI NAND geometry of a catalogued part: its page size is the record's
// parameter word (2048 or 4096), 64 pages make a block, and the spare area
// is 1/32 of a page except where the part's datasheet gives more (the
// Macronix 24AD parts with their wider ECC area, the Winbond KV/KW parts).
void nandGeometry(const std::string& maker, const std::string& device, uint32_t paramWord, ChipParams& p)
{
    // A parameter word other than 4096 counts as 2048. That gives a block of 64 * 2048 = 131072
    // bytes and a spare area of 64; 4096 gives 262144 and 128.
    p.pageSize = paramWord == 4096 ? 4096 : 2048;
    p.blockSize = 64 * p.pageSize;
    p.spareSize = p.pageSize / 32;
    if (maker == "Macronix" && device.find("24AD") != std::string::npos) p.spareSize = p.pageSize / 16;
    if (maker == "Winbond") {
        if (device.rfind("W25N01KV", 0) == 0) p.spareSize = 96;
        if (device.rfind("W25N02K", 0) == 0 || device.rfind("W25N04K", 0) == 0) p.spareSize = 128;
    }
}

struct Hit {
    std::string maker;
    device_def dev;
};

ChipParams paramsOf(const Hit& h)
{
    const device_def& d = h.dev;
    ChipParams p;
    // The range test comes before the cast, so a type number outside the enumeration is treated as
    // SPI NOR.
    p.kind =
        d.chipType >= chipTypeSpiNor && d.chipType <= chipTypeMcu ? ChipKind(d.chipType) : ChipKind::SpiNor;
    p.name = h.maker + "/" + field(d.deviceName, sizeof d.deviceName);
    p.id = d.chipId;
    // A chip identified by the 0x90 read keeps that answer as its ID.
    if (d.idCommand != 0x9F && p.kind != ChipKind::Mcu) p.id90 = d.chipId & 0xFFFF;
    p.size = d.chipSize;
    // Security size and register count are clipped to what the chip model holds, so an oversized
    // record does not fail Chip::refusal on those two limits.
    p.secRegSize = d.secRegPresent ? std::min<uint32_t>(d.secRegSize, securitySpaceSize) : 0;
    p.statusRegs = std::min<uint8_t>(d.configRegCount, 3);
    p.statusInit = {d.configDefault1, d.configDefault2, d.configDefault3};
    p.voltage = d.voltageCode;
    if (d.idCommand != 0x9F && p.kind == ChipKind::SpiNor) p.idCommand = 0x90;
    if (p.kind == ChipKind::SpiNand)
        nandGeometry(h.maker, field(d.deviceName, sizeof d.deviceName), d.deviceParamWord, p);
    // Halving stops at the first unit that divides the size: 2048 bytes takes 4096 down to 2048. A
    // size of 0 leaves the loop at once and is refused later.
    if (p.kind == ChipKind::SpiNor || p.kind == ChipKind::Mcu) {
        // Small parts erase in units that divide them.
        while (p.sectorSize > 1 && p.size % p.sectorSize)
            p.sectorSize /= 2;
    }
    return p;
}

} // namespace

bool chipFromCatalogueImage(const uint8_t* image, size_t size, const std::string& name, ChipParams& out,
                            std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (size < catalogueDeviceTableOffset) return fail("the catalogue is too short");
    fhead_def head;
    std::memcpy(&head, image, sizeof head);
    std::string maker, device = name;
    const auto slash = name.find('/');
    if (slash != std::string::npos) {
        maker = name.substr(0, slash);
        device = name.substr(slash + 1);
    }
    std::vector<Hit> exact, byPart;
    // The count comes from the file, so it is capped before it drives reads from the manufacturer
    // table.
    const uint32_t makers = std::min<uint32_t>(head.manufCount, catalogueMaxManufacturers);
    for (uint32_t i = 0; i < makers; ++i) {
        manuf_def m;
        std::memcpy(&m, image + catalogueManufTableOffset + size_t(i) * sizeof m, sizeof m);
        const std::string mname = field(m.manufName, sizeof m.manufName);
        if (!maker.empty() && mname != maker) continue;
        for (uint32_t j = 0; j < m.deviceCount; ++j) {
            // 64-bit arithmetic keeps a large offset from wrapping round to a small one that would
            // pass the range test. A record outside the device area ends this maker's list, and
            // the search goes on with the next maker.
            const uint64_t off = uint64_t(m.firstDeviceOffset) + uint64_t(j) * sizeof(device_def);
            if (off < catalogueDeviceTableOffset || off + sizeof(device_def) > size) break;
            Hit h{mname, {}};
            std::memcpy(&h.dev, image + off, sizeof h.dev);
            const std::string dname = field(h.dev.deviceName, sizeof h.dev.deviceName);
            if (dname == device)
                exact.push_back(h);
            else if (partOf(dname) == device)
                byPart.push_back(h);
        }
    }
    // Matches without the package count only when no full name matched, so one exact hit is not
    // made ambiguous by partial ones.
    const std::vector<Hit>& hits = exact.empty() ? byPart : exact;
    if (hits.empty()) return fail("no chip named \"" + name + "\" in the catalogue");
    if (hits.size() > 1) {
        std::string list;
        for (const Hit& h : hits)
            list += (list.empty() ? "" : ", ") + h.maker + "/" + field(h.dev.deviceName, 32);
        return fail("\"" + name + "\" names several chips: " + list);
    }
    ChipParams p = paramsOf(hits.front());
    if (const char* why = Chip::refusal(p)) return fail(p.name + ": " + why);
    out = p;
    return true;
}

// Converts without calling Chip::refusal; Chip::create makes that check when the chip is built.
ChipParams chipParamsFor(const std::string& maker, const device_def& record)
{
    return paramsOf(Hit{maker, record});
}

bool chipFromCatalogue(const std::string& appDir, const std::string& name, ChipParams& out,
                       std::string* error)
{
    const std::string path = appDir + "/device/torva32.dev";
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return chipFromCatalogueImage(image.data(), image.size(), name, out, error);
}

} // namespace emu
