// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_state.h"

#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/wusb.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
std::atomic<bool> stopRequested{false};
std::mutex selectionLock;
bool haveStored = false;
// Meaningful only once haveStored is true; selectionLock guards these and the flag.
uint32_t storedManufIndex, storedDeviceIndex, storedManufOffset, storedDeviceOffset;
} // namespace

bool cliStopRequested()
{
    return stopRequested.load();
}
void cliRequestStop()
{
    stopRequested.store(true);
}
void cliClearStop()
{
    stopRequested.store(false);
}

void rememberStoredSelection()
{
    std::lock_guard l(selectionLock);
    storedManufIndex = fhead.currManufIndex;
    storedDeviceIndex = fhead.currDeviceIndex;
    storedManufOffset = fhead.currManufOffset;
    storedDeviceOffset = fhead.currDeviceOffset;
    haveStored = true;
}

// Changes the record in memory first and then writes the file, so a failed save still leaves the
// new ID in devi, wusb and device_buff.
bool storeReadIdForRun(uint32_t chipId)
{
    std::lock_guard l(selectionLock);
    const uint32_t off = fhead.currDeviceOffset;
    // Refuses an offset before the device table or a record that would run past the buffer; the
    // 64-bit sum cannot wrap.
    if (off < catalogueDeviceTableOffset || uint64_t(off) + sizeof(device_def) > deviceBuffSize) return false;
    devi.chipId = chipId;
    // The ID is split into 16-bit halves: 0xEF4018 gives low 0x4018 and high 0x00EF.
    wusb.chipIdLow = uint16_t(chipId & 0xFFFF);
    wusb.chipIdHigh = uint16_t(chipId >> 16);
    std::memcpy(device_buff + off, &devi, sizeof devi);
    // The header carries the stored selection only during the save; the copy puts this run's
    // selection back afterwards, whether or not the save succeeded.
    const fhead_def runHeader = fhead;
    if (haveStored) {
        fhead.currManufIndex = storedManufIndex;
        fhead.currDeviceIndex = storedDeviceIndex;
        fhead.currManufOffset = storedManufOffset;
        fhead.currDeviceOffset = storedDeviceOffset;
    }
    const bool saved = SaveDeviceFile() == 0;
    fhead = runHeader;
    return saved;
}
