// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/selection_rules.h"

#include "catalogue/display_text.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/gbk.h"

#include <cstring>

namespace {

// Walks the manufacturer and device records in device_buff, and picks, lists or searches them by
// name and chip type. The two read functions check offsets against the image before copying a
// record out, and the list, pick and search functions reach the records through them. Picks write
// the scratch set sfhead, smanuf and sdevi; device picks and lists work within smanuf, so a
// manufacturer has to be picked first. store_read_id is separate: it changes the current selection
// in fhead, devi and wusb, and the image itself.
bool readManuf(uint32_t tableOffset, uint32_t i, manuf_def& m, uint32_t& offset)
{
    uint64_t off = uint64_t(tableOffset) + uint64_t(i) * sizeof(manuf_def);
    if (off + sizeof(manuf_def) > catalogueDeviceTableOffset || off + sizeof(manuf_def) > deviceBuffSize)
        return false;
    std::memcpy(&m, device_buff + off, sizeof m);
    offset = uint32_t(off);
    return true;
}

// Copies device j of the group into d and sets offset to its place in the file. With
// firstDeviceOffset 12288, j = 2 gives 12288 + 2 * 128 = 12544. On false, d and offset are left as
// they were.
bool readDevice(const manuf_def& m, uint32_t j, device_def& d, uint32_t& offset)
{
    if (j >= m.deviceCount) return false;
    // Summed in 64 bits, since a large offset or index would wrap in 32 bits and could pass the
    // range check below.
    uint64_t off = uint64_t(m.firstDeviceOffset) + uint64_t(j) * sizeof(device_def);
    if (off < catalogueDeviceTableOffset || off + sizeof(device_def) > deviceBuffSize) return false;
    std::memcpy(&d, device_buff + off, sizeof d);
    offset = uint32_t(off);
    return true;
}

// Stops at the first zero byte or at the field size, so a field filled to its last byte is still
// read within bounds.
std::string nameOf(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The record matches when its terminated name is n bytes long and equals the
// first n bytes of the wanted name.
bool nameMatches(const char* field, size_t size, const std::string& narrow, size_t n)
{
    size_t len = strnlen(field, size);
    return len == n && narrow.size() >= n && std::memcmp(field, narrow.data(), n) == 0;
}

// Calls f with the index, record and file offset until f returns false, count is reached or a
// record cannot be read. The record is one reused local, so f has to copy what it wants to keep.
template <typename F> void forEachManuf(uint32_t tableOffset, uint32_t count, F f)
{
    manuf_def m;
    uint32_t off;
    for (uint32_t i = 0; i < count && readManuf(tableOffset, i, m, off); ++i)
        if (!f(i, m, off)) return;
}

// Needs no count of its own: readDevice returns false once j reaches m.deviceCount, and also at a
// record outside the image, which ends the walk early. As above, f returns true to go on.
template <typename F> void forEachDevice(const manuf_def& m, F f)
{
    device_def d;
    uint32_t off;
    for (uint32_t j = 0; readDevice(m, j, d, off); ++j)
        if (!f(j, d, off)) return;
}

} // namespace

uint32_t find_manuf_index_addr(const std::string& name)
{
    // The length is counted in narrow bytes: a name with Chinese characters
    // must compare with the whole of its GBK form.
    std::string narrow = sysTochar(name);
    // 24 is the size of manufName. A longer wanted name is matched by its first 24 bytes, against
    // a field that has no zero byte within them.
    size_t n = std::min<size_t>(narrow.size(), 24);
    uint32_t result = 1;
    forEachManuf(sfhead.manufTableOffset, sfhead.manufCount,
                 [&](uint32_t i, const manuf_def& m, uint32_t off) {
                     // In this callback true means try the next record, so a later manufacturer of
                     // the same name can still be chosen when an earlier one is passed over.
                     if (!nameMatches(m.manufName, sizeof m.manufName, narrow, n)) return true;
                     device_def d;
                     uint32_t doff;
                     // A manufacturer without a readable first device cannot be chosen:
                     // the scratch choice must stay a manufacturer and one of its devices.
                     if (!readDevice(m, 0, d, doff)) return true;
                     // Nothing in the scratch set is written until both the name and the first
                     // device are accepted, so a failed search leaves the earlier choice whole.
                     // From here smanuf, sdevi and the four sfhead fields change together and
                     // describe the same pair.
                     smanuf = m;
                     sfhead.currManufIndex = i;
                     sfhead.currManufOffset = off;
                     sfhead.currDeviceIndex = 0;
                     // The same value as doff, because device 0 lies at firstDeviceOffset.
                     sfhead.currDeviceOffset = m.firstDeviceOffset;
                     sdevi = d;
                     result = 0;
                     return false;
                 });
    return result;
}

uint32_t find_device_index_addr(const std::string& name)
{
    std::string narrow = sysTochar(name);
    // 31 bytes leave room for the terminating zero in the 32-byte deviceName. A longer wanted name
    // is cut to 31, and a record whose 32 bytes are all non-zero has length 32 and cannot match.
    size_t n = std::min<size_t>(narrow.size(), 31);
    uint32_t result = 1;
    forEachDevice(smanuf, [&](uint32_t j, const device_def& d, uint32_t off) {
        if (!nameMatches(d.deviceName, sizeof d.deviceName, narrow, n)) return true;
        // Record, index and offset are set together so that sdevi stays the device sfhead points
        // at; without a match all three keep their values.
        sdevi = d;
        sfhead.currDeviceIndex = j;
        sfhead.currDeviceOffset = off;
        result = 0;
        return false;
    });
    return result;
}

std::vector<std::string> manufNamesOfType(int type)
{
    std::vector<std::string> out;
    forEachManuf(sfhead.manufTableOffset, sfhead.manufCount, [&](uint32_t, const manuf_def& m, uint32_t) {
        // For type 0 the device scan is skipped, so a manufacturer without a readable device is
        // listed as well, although find_manuf_index_addr will not pick it.
        bool has = type == 0;
        if (!has)
            forEachDevice(m, [&](uint32_t, const device_def& d, uint32_t) {
                // Returning !has ends the scan at the first device of the type; one is enough to
                // list the manufacturer.
                has = d.chipType == type;
                return !has;
            });
        if (has) out.push_back(nameOf(m.manufName, sizeof m.manufName));
        return true;
    });
    return out;
}

// Reads the devices of smanuf, so the result depends on the last manufacturer picked. It changes
// no scratch state itself.
std::vector<std::string> deviceNamesOfType(int type)
{
    std::vector<std::string> out;
    forEachDevice(smanuf, [&](uint32_t, const device_def& d, uint32_t) {
        if (type == 0 || d.chipType == type) out.push_back(nameOf(d.deviceName, sizeof d.deviceName));
        return true;
    });
    return out;
}

uint32_t pickManufOfType(const std::string& name, int type, std::vector<std::string>& devices)
{
    // Cleared before the lookup, so the caller gets an empty list rather than an old one when the
    // name is not found.
    devices.clear();
    if (find_manuf_index_addr(name) != 0) return 1;
    // Has to follow the manufacturer pick, which sets the smanuf this list is read from.
    devices = deviceNamesOfType(type);
    // The list holds narrow record bytes while the lookup takes window text, hence the conversion
    // back. If no device has the type, sdevi remains the manufacturer's first device, set by the
    // pick above.
    if (!devices.empty()) find_device_index_addr(charTosys(devices.front()));
    return 0;
}

SearchPattern searchPatternOf(const std::string& text)
{
    SearchPattern p;
    // The records hold GBK bytes: compare the narrow form, upper-cased the
    // same way as the names it is compared with.
    std::string upper = upperAsciiGbk(sysTochar(text));
    // Counts the characters of the text before conversion, whereas bytes holds the narrow form.
    // For "w25q" n is 4 and bytes is "W25Q"; two Chinese characters give n = 2 but four GBK bytes.
    p.n = int32_t(utf8Length(text));
    p.bytes = upper.substr(0, 24);
    return p;
}

namespace {
bool deviceMatches(const device_def& d, const SearchPattern& p)
{
    // manuf_Search reads n bytes of the pattern; keep it within the copy.
    char pattern[64] = {};
    // At most 24 of the 64 zeroed bytes are filled, so the pattern is always followed by zeros.
    std::memcpy(pattern, p.bytes.data(), std::min<size_t>(p.bytes.size(), 24));
    // Letter case does not count: the name is compared upper-cased too.
    char name[sizeof d.deviceName + 1] = {};
    // Takes the whole 32-byte field, not just the part before its zero. The copy below reads 32
    // bytes from the result, so upperAsciiGbk has to keep the length. The extra byte in name stays
    // zero and ends a name that fills its field.
    std::string upper = upperAsciiGbk(std::string(d.deviceName, sizeof d.deviceName));
    std::memcpy(name, upper.data(), sizeof d.deviceName);
    return manuf_Search(name, pattern, p.n) == 1;
}
} // namespace

std::vector<SearchHit> searchFirstMatches(const std::string& text)
{
    SearchPattern p = searchPatternOf(text);
    std::vector<SearchHit> out;
    // The table starts at the fixed file offset here, while the name picks use the offset in
    // sfhead; the count comes from sfhead in both.
    forEachManuf(catalogueManufTableOffset, sfhead.manufCount, [&](uint32_t, const manuf_def& m, uint32_t) {
        forEachDevice(m, [&](uint32_t, const device_def& d, uint32_t) {
            if (!deviceMatches(d, p)) return true;
            out.push_back(
                {nameOf(m.manufName, sizeof m.manufName), nameOf(d.deviceName, sizeof d.deviceName)});
            // Ends only the device walk of this manufacturer; the outer callback returns true and
            // goes on to the next. Each manufacturer therefore adds at most one hit.
            return false;
        });
        return true;
    });
    return out;
}

std::vector<std::string> searchManufMatches(const std::string& text)
{
    SearchPattern p = searchPatternOf(text);
    std::vector<std::string> out;
    forEachDevice(smanuf, [&](uint32_t, const device_def& d, uint32_t) {
        if (deviceMatches(d, p)) out.push_back(nameOf(d.deviceName, sizeof d.deviceName));
        return true;
    });
    // Selects the first hit, so that sdevi agrees with the top of the returned list. With no hit
    // the earlier sdevi is kept.
    if (!out.empty()) find_device_index_addr(charTosys(out.front()));
    return out;
}

namespace {
// Both pointers refer to string literals, which live as long as the program. name is compared
// exactly, letter case included; key names the picture.
struct LogoEntry {
    const char* name;
    const char* key;
};
// In the order of the table's letter groups, A to Z; the first equal name wins.
const LogoEntry logoTable[manufLogoCount] = {
    {"ACE Technology", "ACE.ico"},
    {"Actrans", "ACTRANS.ico"},
    {"Adesto Tech", "ADESTO.ico"},
    {"AIT", "AIT.ico"},
    {"AKM", "AKM.ico"},
    {"AMIC", "AMIC.ico"},
    {"Anachip", "ANACHIP.ico"},
    {"Aplus", "APLUS.ico"},
    {"Artschip", "ARTSCHIP.ico"},
    {"ATC", "ATC.ico"},
    {"ATMEL", "ATMEL.ico"},
    {"Axelite", "AXELITE.ico"},
    {"Belling", "BELLING.ico"},
    {"BJX", "BJX.ico"},
    {"Bookly", "BOOKLY.ico"},
    {"Boya Micro", "BOYA.ico"},
    {"Catalyst", "CATALYST.ico"},
    {"CBC Microelectr", "CBC.ico"},
    {"Ceramate", "CERAMATE.ico"},
    {"Chingis", "CHINGIS.ico"},
    {"Chipswinner", "CHIPSWINNER.ico"},
    {"CKD Technology", "CKD.ico"},
    {"Coreriver", "CORERIVER.ico"},
    {"Cypress", "CYPRESS.ico"},
    {"DOUQI", "DOUQI.ico"},
    {"E-CMOS", "ECMOS.ico"},
    {"EON cFeon", "EON.ico"},
    {"Eorex", "EOREX.ico"},
    {"ESCELSEMI", "ESCELSEMI.ico"},
    {"ESMT", "ESMT.ico"},
    {"Estek", "ESTEK.ico"},
    {"EXCELSEMI", "EXCELSEMI.ico"},
    {"Exel", "EXEL.ico"},
    {"Fairchild", "FAIRCHILD.ico"},
    {"FIDELIX", "FIDELIX.ico"},
    {"First Rank", "FIRSTRANK.ico"},
    {"Forward", "FORWARD.ico"},
    {"Fremont", "FREMONT.ico"},
    {"Fudan Microelect", "FUDAN.ico"},
    {"FUJITSU", "FUJITSU.ico"},
    {"Gatelevel", "GATELEVEL.ico"},
    {"GigaDevice", "GD128.ico"},
    {"GeneralPlus", "GENERALPLUS.ico"},
    {"GeniTop", "GENITOP.ico"},
    {"GTM", "GTM.ico"},
    {"Giantec", "GIANTEC.ico"},
    {"GigaDevice", "GIGADEVICE.ico"},
    {"HITACHI", "HITACHI.ico"},
    {"HOLTEK", "HOLTEK.ico"},
    {"Hopefind", "HOPEFIND.ico"},
    {"HuaHong ZealCore", "HUAHONG.ico"},
    {"ICT", "ICT.ico"},
    {"Infineon", "INFINEON.ico"},
    {"Integral", "INTEGRAL.ico"},
    {"Intel", "INTEL.ico"},
    {"ISSI", "ISSI.ico"},
    {"KHIC", "KHIC.ico"},
    {"Kodenshi", "KODENSHI.ico"},
    {"Lize", "LIZE.ico"},
    {"LRC", "LRC.ico"},
    {"Lyontek", "LYONTEK.ico"},
    {"Macronix", "MACRONIX.ico"},
    {"Maxcom", "MAXCOM.ico"},
    {"Vendrel", "vendrel128.ico"},
    {"MicroChip", "MICROCHIP.ico"},
    {"MICRON", "MICRON.ico"},
    {"MSHINE Tech", "MSHINE.ico"},
    {"MXIC", "MXIC128.ico"},
    {"MYSON", "MYSON.ico"},
    {"Nantronics", "NANTRONICS.ico"},
    {"National Semiconductor", "NATIONAL.ico"},
    {"NexFlash", "NEXFLASH.ico"},
    {"NOT", "Not_128.ico"},
    {"Numonyx", "NUMONYX.ico"},
    {"ON Semiconductor", "ONSEMI.ico"},
    {"PCT", "PCT.ico"},
    {"PHILIPS", "PHILIPS.ico"},
    {"PMC", "PMC.ico"},
    {"Portek", "PORTEK.ico"},
    {"Rato", "RATO.ico"},
    {"Raydium", "RAYDIUM.ico"},
    {"RENESAS", "RENESAS.ico"},
    {"ROHM", "ROHM.ico"},
    {"Ramtron", "RAMTRON.ico"},
    {"Samsung", "SAMSUNG.ico"},
    {"SANYO", "SANYO.ico"},
    {"SEIKO", "SEIKO.ico"},
    {"Siemens", "SIEMENS.ico"},
    {"SPANSION", "SPANSION.ico"},
    {"SST", "SST.ico"},
    {"ST", "ST.ico"},
    {"Summit", "SUMMIT.ico"},
    {"Sunmoon", "SUNMOON.ico"},
    {"Saifun", "SAIFUN.ico"},
    {"Terra Semiconductor", "TERRA.ico"},
    {"Turbo_IC", "TURBOIC.ico"},
    {"TMC", "TMC.ico"},
    {"Unigen", "UNIGEN.ico"},
    {"Wave Systems", "WAVE.ico"},
    {"Winbond", "WINBOND.ico"},
    {"Wing Shing", "WINGSHING.ico"},
    {"XICOR", "XICOR.ico"},
    {"XMC", "XMC.ico"},
    {"XTX", "XTX.ico"},
    {"YMC", "YMC.ico"},
    {"ZhengXin", "ZHENGXIN.ico"},
    {"ZemPro Electronic", "ZEMPRO.ico"},
};
} // namespace

// The scan runs from the front, so a name listed twice, as at indexes 41 and 46, always gives the
// lower one.
int manufLogoIndex(const std::string& name)
{
    for (int i = 0; i < manufLogoCount; ++i)
        if (name == logoTable[i].name) return i;
    return -1;
}

// Accepts any index, so the -1 of manufLogoIndex can be passed straight in; values outside the
// table give the fallback picture.
std::string manufLogoKey(int index)
{
    return index >= 0 && index < manufLogoCount ? logoTable[index].key : "Not_128.ico";
}

std::string manufLogoName(int index)
{
    return index >= 0 && index < manufLogoCount ? logoTable[index].name : "";
}

#include "catalogue/device_file.h"
#include "common/wusb.h"

bool store_read_id(uint32_t chipId)
{
    uint32_t off = fhead.currDeviceOffset;
    // Checked before anything is changed, so a refusal leaves devi, wusb and the image alone. The
    // sum is made in 64 bits because an offset near the 32-bit limit would wrap.
    if (off < catalogueDeviceTableOffset || uint64_t(off) + sizeof(device_def) > deviceBuffSize) return false;
    devi.chipId = chipId;
    // The ID is split into two 16-bit halves: 0x001840EF gives low 0x40EF and high 0x0018.
    wusb.chipIdLow = uint16_t(chipId & 0xFFFF);
    wusb.chipIdHigh = uint16_t(chipId >> 16);
    // Writes the whole record, not only the ID, so any other change held in devi reaches the image
    // too. It has to come before SaveDeviceFile for the save to include the new ID.
    std::memcpy(device_buff + off, &devi, sizeof devi);
    // A failed save keeps the ID in memory; the next catalogue save retries it.
    SaveDeviceFile();
    return true;
}
