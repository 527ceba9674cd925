// SPDX-License-Identifier: GPL-3.0-or-later
#include "self_check.h"

#include "catalogue/image_check.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/routines.h"
#include "config/config_file.h"

#include <cstring>
#include <map>
#include <set>

namespace {
// A maker can own several bytes (MICRON has 0x20 and 0x2C) and a byte can belong to several makers
// (0x20 also serves Numonyx, ST and XMC). The table therefore leads from name to bytes, not from a
// byte to one maker.
struct Maker {
    const char* name;
    std::vector<uint8_t> bytes;
};
// Manufacturer bytes of the JEDEC JEP106 list for the makers the catalogue names.
const Maker jedecMakers[] = {
    {"Winbond", {0xEF}},   {"Macronix", {0xC2}},     {"GigaDevice", {0xC8}},  {"EON cFeon", {0x1C}},
    {"ISSI", {0x9D}},      {"MICRON", {0x20, 0x2C}}, {"Numonyx", {0x20}},     {"ST", {0x20}},
    {"SPANSION", {0x01}},  {"ATMEL", {0x1F}},        {"Adesto Tech", {0x1F}}, {"SST", {0xBF}},
    {"AMIC", {0x37}},      {"ESMT", {0x8C, 0xC8}},   {"XMC", {0x20}},         {"XTX", {0x0B}},
    {"PUYA", {0x85}},      {"Boya Micro", {0x68}},   {"Zetta", {0xBA}},       {"Fudan Microelect", {0xA1}},
    {"Intel", {0x89}},     {"SANYO", {0x62}},        {"Nantronics", {0xD5}},  {"EXCELSEMI", {0x4A}},
    {"Toshiba", {0x98}},   {"Kioxia", {0x98}},       {"FORESEE", {0xCD}},     {"Dosilicon", {0xE5}},
    {"HeYangTek", {0xC9}}, {"Etron", {0xD5}},
};

// v & (v - 1) clears the lowest set bit, so nothing is left of a power of two: 8 & 7 is 0, while
// 12 & 11 is 8. Zero would pass that test and is excluded first.
bool powerOfTwo(uint64_t v)
{
    return v && !(v & (v - 1));
}

// Stops at the first zero byte or after n bytes, so a fixed-width field that is filled completely,
// with no terminator, is still read within its bounds.
std::string field(const char* p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

bool fileExists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Reads at most configBuffSize bytes and trims the buffer to the count LoadFile returns. A count
// of 0 leaves an empty vector, which the self check reports as a missing or empty file.
std::vector<uint8_t> readWhole(const std::string& path)
{
    std::vector<uint8_t> out(configBuffSize);
    uint32_t n = LoadFile(path.c_str(), out.data(), out.size());
    out.resize(n);
    return out;
}
} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. A new family also needs its chip type handled in the switch of selfCheckCatalogue.
const std::vector<std::string>& knownAppNames()
{
    static const std::vector<std::string> names = {"SPI25", "SPI25X", "SPINAND", "I2C24", "MW93", "MCU"};
    return names;
}

// The comparison is exact, including case: "MICRON" is found, "Micron" is not. The self check
// reports an empty result only for SPI devices that carry an ID.
std::vector<uint8_t> jedecBytesOf(const std::string& manufName)
{
    for (const auto& m : jedecMakers)
        if (manufName == m.name) return m.bytes;
    return {};
}

std::vector<std::string> selfCheckCatalogue(const uint8_t* image, size_t size,
                                            const SelfCheckOptions& options)
{
    std::vector<std::string> fails;
    // This has to pass before anything else, because the loops below take counts and offsets
    // straight from the image. It is the one failure that ends the check early; later ones are
    // collected so that a single run shows them together.
    const CatalogueMessage structure = checkCatalogueImage(image, size);
    if (!structure.ok()) {
        fails.push_back(structure.english);
        return fails;
    }
    fhead_def h;
    // Records are copied out instead of being read through a cast pointer, since the image bytes
    // need not be aligned for the struct.
    std::memcpy(&h, image, sizeof h);
    std::set<std::string> makerNames;
    // Keeps each description file after its first use, as many devices can name the same one. A
    // missing file is kept too, as an empty entry, and is not tried again.
    std::map<std::string, std::vector<uint8_t>> configFiles;
    // Both are 64 bits wide so that adding up 32-bit offsets, counts and record sizes cannot wrap.
    uint64_t expectedFirst = catalogueDeviceTableOffset, total = 0;

    for (uint32_t i = 0; i < h.manufCount; ++i) {
        manuf_def m;
        std::memcpy(&m, image + catalogueManufTableOffset + size_t(i) * sizeof m, sizeof m);
        const std::string maker = field(m.manufName, sizeof m.manufName);
        auto fail = [&](const std::string& what) { fails.push_back(maker + ": " + what); };
        if (maker.empty()) fail("empty manufacturer name");
        if (!makerNames.insert(maker).second) fail("manufacturer listed twice");
        if (m.deviceCount == 0) fail("no devices");
        if (m.firstDeviceOffset != expectedFirst)
            fail("device group starts at " + std::to_string(m.firstDeviceOffset) + ", expected " +
                 std::to_string(expectedFirst) + " (groups must follow each other)");
        // Continues from the offset found, not from the one expected. If the second group starts
        // late and the third follows it directly, only the second is reported.
        expectedFirst = uint64_t(m.firstDeviceOffset) + uint64_t(m.deviceCount) * sizeof(device_def);
        total += m.deviceCount;
        const std::vector<uint8_t> jedec = jedecBytesOf(maker);

        // Starts empty for each manufacturer, so two makers may use the same device name.
        std::set<std::string> names;
        for (uint32_t j = 0; j < m.deviceCount; ++j) {
            device_def d;
            std::memcpy(&d, image + m.firstDeviceOffset + size_t(j) * sizeof d, sizeof d);
            const std::string name = field(d.deviceName, sizeof d.deviceName);
            auto dfail = [&](const std::string& what) { fails.push_back(maker + "/" + name + ": " + what); };
            if (name.empty()) dfail("empty device name");
            if (name.size() > 31) dfail("name longer than 31 bytes");
            if (!names.insert(name).second) dfail("device name listed twice for this manufacturer");

            const uint64_t sz = d.chipSize;
            const std::string app = field(d.appFileName, sizeof d.appFileName);
            // Stays empty for an unknown chip type. That silences the size and family mismatch
            // messages below, which would have nothing to compare with.
            std::string wantApp;
            bool sizeOk = powerOfTwo(sz);
            switch (d.chipType) {
            case chipTypeSpiNor:
                sizeOk = sizeOk && sz >= (32u << 10) && sz <= (256u << 20);
                // Exactly 16 MiB, the reach of a 24-bit address, still belongs to SPI25; the next
                // power of two, 32 MiB, needs SPI25X.
                wantApp = sz > (16u << 20) ? "SPI25X" : "SPI25";
                break;
            case chipTypeSpiNand:
                sizeOk = sizeOk && sz >= (64u << 20) && sz <= (1u << 30);
                wantApp = "SPINAND";
                break;
            case chipTypeI2cEeprom:
                sizeOk = sizeOk && sz >= 128 && sz <= (256u << 10);
                wantApp = "I2C24";
                break;
            case chipTypeMicroWire:
                sizeOk = sizeOk && sz >= 16 && sz <= 4096;
                wantApp = "MW93";
                break;
            case chipTypeMcu:
                // Replaces the power-of-two result instead of adding to it, so an MCU size such as
                // 24 KiB (24576) passes.
                sizeOk = sz > 0 && sz <= (16u << 20);
                wantApp = "MCU";
                break;
            default:
                dfail("chip type " + std::to_string(d.chipType) + " is not 1-5");
            }
            if (!wantApp.empty() && !sizeOk)
                dfail("size " + std::to_string(sz) + " is not plausible for chip type " +
                      std::to_string(d.chipType));
            bool knownApp = false;
            for (const auto& a : knownAppNames())
                knownApp = knownApp || a == app;
            // An unknown name is reported as unknown only; the family mismatch and the missing
            // image are looked at for known names.
            if (!knownApp)
                dfail("application \"" + app + "\" is not a known chip family");
            else if (!wantApp.empty() && app != wantApp)
                dfail("application \"" + app + "\" does not fit; expected \"" + wantApp + "\"");
            if (knownApp && !options.coreDir.empty() && !fileExists(options.coreDir + "/" + app))
                dfail("application image Core/" + app + " is missing");

            static const uint8_t volts[] = {15, 18, 20, 25, 30, 33, 35, 40, 45, 50};
            if (!std::memchr(volts, d.voltageCode, sizeof volts))
                dfail("voltage code " + std::to_string(d.voltageCode) + " is not one of the ten codes");

            const bool spi = d.chipType == chipTypeSpiNor || d.chipType == chipTypeSpiNand;
            if (spi && d.chipId != 0) {
                // The first byte of the ID sits in the lowest byte of chipId: 0x1840EF gives 0xEF,
                // which fits Winbond.
                const uint8_t first = uint8_t(d.chipId & 0xFF);
                if (jedec.empty())
                    dfail("no JEDEC manufacturer byte is known for this maker");
                else if (!std::memchr(jedec.data(), first, jedec.size()))
                    dfail("ID does not start with the maker's JEDEC byte");
            }
            // An ID of 0 skips the maker comparison above, so a device that is read with command
            // 0x9F but records no ID has to be caught here.
            if (spi && d.idCommand == 0x9F && d.chipId == 0) dfail("JEDEC ID read but no ID");
            if ((d.chipType == chipTypeI2cEeprom || d.chipType == chipTypeMicroWire) && d.chipId != 0)
                dfail("EEPROMs answer no ID read, the ID must be 0");
            if (d.chipId > 0xFFFFFF) dfail("ID wider than 24 bits");

            // Both sides are reduced to yes or no before comparing, so a flag without a size and a
            // size without a flag are both reported.
            if ((d.secRegPresent != 0) != (d.secRegSize != 0))
                dfail("security register flag and size disagree");
            if (d.secRegSize > (64u << 10)) dfail("security register area larger than 64 KiB");

            const std::string cfg = field(d.configFileName, sizeof d.configFileName);
            if (d.configRegCount > 3) dfail("more than three configuration registers");
            if ((d.configRegCount == 0) != cfg.empty())
                dfail("configuration file named without registers, or registers without a file");
            // When the count and the file name contradict each other, the test above has already
            // reported it, and there is nothing to look up.
            if (d.configRegCount && !cfg.empty() && !options.configDir.empty()) {
                auto it = configFiles.find(cfg);
                // The lookup comes first because the argument of emplace is evaluated in any case,
                // which would read the file again for every device.
                if (it == configFiles.end())
                    it = configFiles.emplace(cfg, readWhole(options.configDir + "/" + cfg)).first;
                const auto& text = it->second;
                if (text.empty()) {
                    dfail("configuration file Config/" + cfg + " is missing or empty");
                } else {
                    const uint32_t len = uint32_t(text.size());
                    // Both calls search for the device's name, and a zero from either means no
                    // entry. The entry is parsed only once the count agrees with the record,
                    // because CfgOutData is given the record's count along with the position.
                    const int32_t count = Find_Config_Byte_Long(text.data(), len, d.deviceName);
                    const int32_t pos = findCfgEntry(text.data(), len, d.deviceName);
                    if (count == 0 || pos == 0)
                        dfail("Config/" + cfg + " holds no entry for this device");
                    else if (count != d.configRegCount)
                        dfail("Config/" + cfg + " describes " + std::to_string(count) +
                              " registers, the record " + std::to_string(d.configRegCount));
                    else if (CfgOutData(text.data(), len, pos, d.configRegCount) != 1)
                        dfail("Config/" + cfg + " entry does not parse");
                }
            }
        }
    }
    // Compares the sum of the group sizes with the header's own count, which the loops above never
    // use.
    if (total != h.deviceCount)
        fails.push_back("the manufacturers' groups hold " + std::to_string(total) +
                        " devices, the header counts " + std::to_string(h.deviceCount));
    return fails;
}
