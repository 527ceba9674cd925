// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_station.h"

#include "catalogue/records.h"
#include "commands.h"
#include "common/gbk.h"
#include "link/cusb.h"
#include "link/replies.h"
#include "output.h"
#include "run_state.h"
#include "session.h"

#include <cstdio>
#include <cstring>

// Hands the base class three callbacks: message lines, errors and the stop question. The first two
// hold c by reference, so the context must outlive the station.
RecordStation::RecordStation(CommandContext& c)
    : record::Station(
          c.opt.recordTarget, c.opt.pool, c.opt.reuseSpoiled,
          {[&c](const std::string& text, int state, const char* key) { c.printer.line(text, state, key); },
           [&c](const std::string& text) { c.printer.error(text); }, [] { return cliStopRequested(); }})
{
}

record::RunInfo stationRunInfo(CommandContext& c, const std::string& command, const std::string& dataFile,
                               uint32_t dataChecksum)
{
    record::RunInfo i;
    i.command = command;
    i.dataFile = dataFile;
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08X", unsigned(dataChecksum));
    i.dataChecksum = sum;
    // The names are fixed-size fields of 24 and 32 bytes; strnlen bounds the copy when a name
    // fills its field without a terminator.
    i.chip = charTosys(std::string(manuf.manufName, strnlen(manuf.manufName, 24))) + "/" +
             charTosys(std::string(devi.deviceName, strnlen(devi.deviceName, 32)));
    i.items = autoItemsText();
    // The programmer this run drives: the chosen one, else the first on the bus.
    i.programmerPath = usbDevicePath();
    // With no programmer on the bus the path stays empty.
    if (i.programmerPath.empty()) {
        const std::vector<std::string> paths = usbListProgrammers();
        if (!paths.empty()) i.programmerPath = paths.front();
    }
    VersionsReply versions;
    // The serial is filled in only when the versions reply arrives; without it the run is still
    // described.
    if (readProgrammerVersions(versions)) i.programmerSerial = versions.infoText;
    record::describeProcess(i, c.opt.station);
    i.pool = c.opt.pool;
    return i;
}

bool applyPoolNumbering(const record::PoolRange& pool, uint32_t addr, uint32_t step, uint32_t quantity,
                        std::string& reason)
{
    SerialNumbering numbering;
    numbering.addr = addr;
    numbering.size = uint8_t(pool.width);
    numbering.step = step;
    numbering.byteOrder = pool.byteOrder;
    // applySerial reads one value byte for each byte of size, so the vector must be exactly as
    // long as the pool is wide. It checks the placement first: on false neither the settings nor
    // the buffer have changed.
    numbering.value.assign(pool.width, 0);
    return applySerial(numbering, quantity, reason);
}
