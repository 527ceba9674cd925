/*
 * Finds a chip by name in an application directory's catalogue and turns its record into the
 * parameters of an emulated chip. The directory must be set and the device file loaded before the
 * makers and their devices can be walked. Full-name matches and matches without the package suffix
 * are gathered apart, and the first kind wins. Only a single match is converted into out; on
 * failure out stays untouched.
 */
#include "emulator/umockdev/chip_catalogue.h"

#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"

#include <cstring>
#include <vector>

namespace emu {

namespace {

// A name that fills its whole field has no terminator, so the length is capped at n.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// "W25Q64JV [SOP8]" -> "W25Q64JV"
std::string partOf(const std::string& deviceName)
{
    size_t cut = deviceName.find(" [");
    return cut == std::string::npos ? deviceName : deviceName.substr(0, cut);
}

ChipParams paramsOf(const std::string& maker, const device_def& d)
{
    ChipParams p;
    p.kind = ChipKind(d.chipType);
    p.name = maker + "/" + field(d.deviceName, sizeof d.deviceName);
    // The catalogue keeps the answer of the chip's own ID command.
    if (d.idCommand == 0x9F)
        p.id = d.chipId;
    else
        p.id90 = d.chipId;
    p.size = d.chipSize;
    p.secRegSize = d.secRegPresent ? uint32_t(d.secRegSize) : 0;
    p.statusRegs = d.configRegCount > 3 ? 3 : d.configRegCount;
    return p;
}

} // namespace

bool chipFromCatalogue(const std::string& appDir, const std::string& name, ChipParams& out, std::string* error)
{
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    if (!work_set_appDir(appDir)) return fail("unusable application directory \"" + appDir + "\"");
    if (LoadDeviceFile() == 0)
        return fail("cannot read the catalogue " + deviceFilePath() + ": " + deviceFileLoadStatus().english);

    std::string makerWanted, deviceWanted = name;
    size_t slash = name.find('/');
    // Only the first slash splits, so a device name may contain more. Without one makerWanted
    // stays empty and every maker is searched.
    if (slash != std::string::npos) {
        makerWanted = name.substr(0, slash);
        deviceWanted = name.substr(slash + 1);
    }
    struct Match {
        std::string maker;
        device_def dev;
    };
    std::vector<Match> exact, byPart;
    manuf_def m;
    for (uint32_t i = 0; catalogue_manuf_at(i, m); ++i) {
        std::string maker = field(m.manufName, sizeof m.manufName);
        if (!makerWanted.empty() && maker != makerWanted) continue;
        device_def d;
        for (uint32_t j = 0; catalogue_device_at(m, j, d); ++j) {
            std::string dn = field(d.deviceName, sizeof d.deviceName);
            if (dn == deviceWanted)
                exact.push_back({maker, d});
            else if (partOf(dn) == deviceWanted)
                byPart.push_back({maker, d});
        }
    }
    const std::vector<Match>& found = exact.empty() ? byPart : exact;
    if (found.empty()) return fail("no chip \"" + name + "\" in the catalogue " + deviceFilePath());
    // Packages count separately: "W25Q64JV" is refused when both a [SOP8] and a [WSON8] entry
    // exist, and the message lists them.
    if (found.size() > 1) {
        std::string list;
        for (const Match& f : found) list += "\n  " + f.maker + "/" + field(f.dev.deviceName, sizeof f.dev.deviceName);
        return fail("\"" + name + "\" names more than one chip; choose one of:" + list);
    }
    out = paramsOf(found[0].maker, found[0].dev);
    return true;
}

} // namespace emu
