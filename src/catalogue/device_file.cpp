// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/device_file.h"

#include "catalogue/app_dir.h"
#include "catalogue/companion_files.h"
#include "catalogue/image_check.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/log.h"
#include "common/routines.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {
// Keeps the loaded catalogue as a byte image beside decoded copies of its header, current maker
// and current device, and holds these in step through load, selection and save. LoadDeviceFile
// examines the file and hands its bytes to LoadDeviceImage, which installs them once the image
// check passes. catalogue_select reads the wanted records, fills the scratch copies and makes them
// current through commit_selection. Loads and saves leave their outcome in a status message for
// the caller to fetch.
struct CatalogueState {
    CatalogueMessage loadStatus;
    CatalogueMessage saveStatus;
    // The ID save runs on the worker while the window may commit a
    // selection; both rewrite the image header.
    std::mutex imageHeaderMutex;
};
CatalogueState& catalogueState()
{
    // The state belongs to the current session, so each session has its own messages and its own
    // mutex.
    return Session::current().part<CatalogueState>(SessionPart::catalogueState);
}

CatalogueMessage msg(CatalogueStatus s, std::string en, std::string zh)
{
    return {{std::move(en), std::move(zh)}, s};
}
} // namespace

std::string deviceFilePath()
{
    static const char name[] = "torva32.dev";
    return appDirOwnFilePath("device", name, sizeof name);
}

const CatalogueMessage& deviceFileLoadStatus()
{
    // This refers to the live status, which the next load or a reset overwrites; a caller that
    // needs it longer must copy it.
    return catalogueState().loadStatus;
}
const CatalogueMessage& deviceFileSaveStatus()
{
    return catalogueState().saveStatus;
}

uint32_t LoadDeviceImage(const uint8_t* image, size_t size)
{
    catalogueState().loadStatus = checkCatalogueImage(image, size);
    // Returning here, before the first write, is what keeps the previous catalogue intact when an
    // image is refused.
    if (!catalogueState().loadStatus.ok()) return 0;
    std::lock_guard lock(catalogueState().imageHeaderMutex);
    // memmove allows image to point into device_buff itself.
    std::memmove(device_buff, image, size);
    // Clears what a longer catalogue loaded earlier would leave behind the new one. The
    // subtraction relies on the check having refused sizes above deviceBuffSize.
    std::memset(device_buff + size, 0, deviceBuffSize - size);
    std::memcpy(&fhead, device_buff, sizeof fhead);
    // Both offsets come from the image's own header, so they may be followed only after the check
    // has accepted it.
    std::memcpy(&manuf, device_buff + fhead.currManufOffset, sizeof manuf);
    std::memcpy(&devi, device_buff + fhead.currDeviceOffset, sizeof devi);
    return uint32_t(size);
}

namespace {

// What the catalogue ended as, for the log: the user sees the same in the
// window's own lines, so it is information, not a warning.
uint32_t loggedLoad(uint32_t size)
{
    // The precisions in the format below bound how far the names are read, since a name field may
    // lack a terminating zero.
    if (size == 0)
        logInfo(LogLayer::catalogue, "not loaded: %s", catalogueState().loadStatus.english.c_str());
    else
        logInfo(LogLayer::catalogue, "loaded %u bytes, %u chips, current %.24s/%.32s", unsigned(size),
                unsigned(fhead.deviceCount), manuf.manufName, devi.deviceName);
    return size;
}

uint32_t loadDeviceFileUnlogged();

} // namespace

uint32_t LoadDeviceFile()
{
    // The loader has many early returns; wrapping it gives one log line per call whichever of them
    // is taken.
    return loggedLoad(loadDeviceFileUnlogged());
}

namespace {

uint32_t loadDeviceFileUnlogged()
{
    const std::string path = deviceFilePath();
    if (work.appDir[0] == 0 || path.empty()) {
        catalogueState().loadStatus =
            msg(CatalogueStatus::noAppDir, "device file: the application folder is not set",
                "器件文件：未设置程序目录");
        return 0;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        catalogueState().loadStatus =
            errno == ENOENT ? msg(CatalogueStatus::fileMissing, "device file: " + path + " does not exist",
                                  "器件文件：" + path + " 不存在")
                            : msg(CatalogueStatus::fileUnreadable, "device file: " + path + " cannot be read",
                                  "器件文件：" + path + " 无法读取");
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        catalogueState().loadStatus =
            msg(CatalogueStatus::fileUnreadable, "device file: " + path + " is not a file",
                "器件文件：" + path + " 不是文件");
        return 0;
    }
    if (st.st_size == 0 || uint64_t(st.st_size) > deviceBuffSize) {
        // Let the image check word the reason; nothing is read.
        static const uint8_t none = 0;
        // Only one byte stands behind this pointer, so the call depends on the check rejecting the
        // size before it reads the content.
        catalogueState().loadStatus = checkCatalogueImage(&none, size_t(st.st_size));
        return 0;
    }
    std::vector<uint8_t> image(size_t(st.st_size));
    uint32_t n = LoadFile(path.c_str(), image.data(), image.size());
    // A count that differs from the size stat gave, for example because the file shrank in
    // between, is treated as unreadable and not loaded in part.
    if (n == 0 || n != image.size()) {
        catalogueState().loadStatus =
            msg(CatalogueStatus::fileUnreadable, "device file: " + path + " cannot be read",
                "器件文件：" + path + " 无法读取");
        return 0;
    }
    return LoadDeviceImage(image.data(), n);
}

} // namespace

uint32_t SaveDeviceFile()
{
    std::lock_guard lock(catalogueState().imageHeaderMutex);
    // The 96 extra units of 128 bytes are the 12288 bytes ahead of the device records, so 1000
    // devices give 1096 x 128 = 140288 bytes. Computing in 64 bits keeps a huge count from
    // wrapping below the limit tested next.
    const uint64_t len = (uint64_t(fhead.deviceCount) + 96) * sizeof(device_def);
    if (len > deviceBuffSize) {
        catalogueState().saveStatus =
            msg(CatalogueStatus::saveTooLarge,
                "device file not saved: the header counts " + std::to_string(fhead.deviceCount) +
                    " devices, more than the image holds",
                "器件文件未保存：文件头的器件数 " + std::to_string(fhead.deviceCount) + " 超出映像");
        return 1;
    }
    const std::string path = deviceFilePath();
    // fhead can change without the image, as when stored options are copied into it, so the image
    // header is refreshed before writing.
    std::memcpy(device_buff, &fhead, sizeof fhead);
    if (work.appDir[0] == 0 || path.empty() || SaveFile(path.c_str(), device_buff, size_t(len)) != 0) {
        catalogueState().saveStatus =
            msg(CatalogueStatus::saveFailed, "device file not saved: cannot write " + path,
                "器件文件未保存：无法写入 " + path);
        return 1;
    }
    catalogueState().saveStatus = catalogueOk();
    logDebug(LogLayer::catalogue, "saved %u bytes", unsigned(len));
    return 0;
}

// Takes imageHeaderMutex itself, and a std::mutex cannot be locked twice by one thread, so the
// caller must not hold it. The whole of sfhead replaces fhead: it has to start as a copy of the
// current header, or old option values come back.
void commit_selection()
{
    std::lock_guard lock(catalogueState().imageHeaderMutex);
    fhead = sfhead;
    std::memcpy(device_buff, &fhead, sizeof fhead);
    manuf = smanuf;
    devi = sdevi;
}

bool catalogue_manuf_at(uint32_t manufIndex, manuf_def& out)
{
    // The index must lie within both the header's count and the table's fixed capacity, so a large
    // count cannot lead the read past the table.
    if (manufIndex >= fhead.manufCount || manufIndex >= catalogueMaxManufacturers) return false;
    std::memcpy(&out, device_buff + catalogueManufTableOffset + size_t(manufIndex) * sizeof out, sizeof out);
    return true;
}

bool catalogue_device_at(const manuf_def& m, uint32_t deviceIndex, device_def& out)
{
    if (deviceIndex >= m.deviceCount) return false;
    // m is supplied by the caller, so its offset is tested again here, in 64 bits so that the sum
    // cannot wrap back into the valid range.
    const uint64_t off = uint64_t(m.firstDeviceOffset) + uint64_t(deviceIndex) * sizeof out;
    if (off < catalogueDeviceTableOffset || off + sizeof out > deviceBuffSize) return false;
    std::memcpy(&out, device_buff + off, sizeof out);
    return true;
}

bool catalogue_find(const std::string& manufName, const std::string& deviceName, uint32_t& manufIndex,
                    uint32_t& deviceIndex)
{
    manuf_def m;
    // Both loops stop when the bounds-checked reader refuses the next index. If a maker's name
    // occurs twice, the search goes on into the later group, and the output indexes are written
    // only on a hit.
    for (uint32_t i = 0; catalogue_manuf_at(i, m); ++i) {
        if (manufName != std::string(m.manufName, strnlen(m.manufName, sizeof m.manufName))) continue;
        device_def d;
        for (uint32_t j = 0; catalogue_device_at(m, j, d); ++j) {
            if (deviceName == std::string(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName))) {
                manufIndex = i;
                deviceIndex = j;
                return true;
            }
        }
    }
    return false;
}

bool catalogue_select(uint32_t manufIndex, uint32_t deviceIndex)
{
    manuf_def m;
    device_def d;
    // Both records are read into locals first, so a bad index leaves the scratch copies as they
    // were.
    if (!catalogue_manuf_at(manufIndex, m) || !catalogue_device_at(m, deviceIndex, d)) return false;
    // Starting from the current header carries the option bytes over; only the four selection
    // fields change.
    sfhead = fhead;
    sfhead.currManufIndex = manufIndex;
    sfhead.currManufOffset = catalogueManufTableOffset + manufIndex * uint32_t(sizeof(manuf_def));
    sfhead.currDeviceIndex = deviceIndex;
    // Index and offset must name the same record: device 3 of a maker starts 3 x 128 = 384 bytes
    // behind its first device.
    sfhead.currDeviceOffset = m.firstDeviceOffset + deviceIndex * uint32_t(sizeof(device_def));
    smanuf = m;
    sdevi = d;
    commit_selection();
    logInfo(LogLayer::catalogue, "chip chosen: %.24s/%.32s", m.manufName, d.deviceName);
    return true;
}

void catalogue_reset()
{
    std::lock_guard lock(catalogueState().imageHeaderMutex);
    std::memset(device_buff, 0, sizeof device_buff);
    // With zero makers in the header, catalogue_manuf_at refuses even index 0, so searches find
    // nothing until the next load.
    fhead = {};
    manuf = {};
    devi = {};
    sfhead = {};
    smanuf = {};
    sdevi = {};
    work = {};
    AppDataFallback.clear();
    catalogueState().loadStatus = {};
    catalogueState().saveStatus = {};
    companion_reset();
}
