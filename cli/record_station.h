// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The production record of a command-line run (--record DB [--pool NAME]):
// the station of record/station.h with its lines on the printer and ^C as
// its stop.
#include "record/station.h"

#include <cstdint>
#include <string>

struct CommandContext;

class RecordStation : public record::Station {
  public:
    explicit RecordStation(CommandContext& c);
};

// The run's description from this process: station (--station, else the
// host name), host, user, process, pool, the programmer it drives, the chosen
// chip and items, and the data file with the checksum of what was loaded.
record::RunInfo stationRunInfo(CommandContext& c, const std::string& command, const std::string& dataFile,
                               uint32_t dataChecksum);
// Serial numbering for a run numbered from the pool: its width and byte
// order at addr, step (the programmer's own count, 1 when the host sets
// every number), the value 0 until a number is taken. False with a reason
// when it does not fit the chip.
bool applyPoolNumbering(const record::PoolRange& pool, uint32_t addr, uint32_t step, uint32_t quantity,
                        std::string& reason);

using record::autoItemsText;
using record::placePoolNumber;
