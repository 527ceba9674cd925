// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A station's side of the production record (--record DB [--pool NAME]):
// the run's row, the number each chip takes before it is programmed, and
// each chip's row after it. While the record cannot be written the station
// starts no further chip: it says so in one line, tries again every second
// and goes on by itself once the record is back; the rows of the chips done
// meanwhile wait in memory and are written first.
#include "record/production_record.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

struct CommandContext;

class RecordStation {
  public:
    explicit RecordStation(CommandContext& c) : c_(c) {}
    ~RecordStation();
    RecordStation(const RecordStation&) = delete;
    RecordStation& operator=(const RecordStation&) = delete;

    // Whether the command line asked for a record.
    bool wanted() const;
    bool numbering() const { return !pool_.empty(); }
    // Opens the record, spoils the numbers of runs that died and checks
    // the pool. False with the reason printed.
    bool open();
    // The run's row. False with the reason printed.
    bool beginRun(const record::RunInfo& info);
    // The pool's settings (after open, with a pool).
    const record::PoolSpec& poolSpec() const { return poolState_.spec; }

    enum class Ready { go, wait, poolEmpty, failed };
    // Before chip n: the rows still held are written and, with a pool, the
    // chip's number is taken. wait: the record is away (said once); the
    // caller tries again later.
    Ready beforeChip(uint32_t n, std::optional<record::Taken>& number);
    // A block of count numbers for a stand-alone programmer (waits while
    // the record is away), and the note that the programmer holds it.
    Ready takeBlock(uint64_t count, record::Taken& block);
    bool blockStored(const record::Taken& block);
    // The chip's row: written now, or held until the record is back.
    void afterChip(record::ChipRow row);
    // Writes what is held, waiting for the record while it is away (until
    // a stop is asked for), and ends the run. False when a row was lost.
    bool finish();

    int64_t run() const { return run_; }
    const std::string& pool() const { return pool_; }
    uint64_t held() const { return held_.size(); }

  private:
    bool flush();
    bool retryDue();
    void away(const std::string& why);
    void back();

    CommandContext& c_;
    std::unique_ptr<record::ProductionRecord> rec_;
    std::string pool_;
    record::PoolState poolState_;
    int64_t run_ = 0;
    bool ended_ = false;
    bool isAway_ = false;
    std::chrono::steady_clock::time_point lastTry_{};
    std::deque<record::ChipRow> held_;
};

// The run's description from this process: station (--station, else the
// host name), host, user, process, pool.
record::RunInfo stationRunInfo(CommandContext& c, const std::string& command);
// A number of the pool into the settings record and the buffer at addr
// (the buffer checksum follows): the programmer writes it there, and the
// verify compares it.
void placePoolNumber(uint32_t addr, const record::Taken& number);
// Serial numbering for a run numbered from the pool: its width and byte
// order at addr, step (the programmer's own count, 1 when the host sets
// every number), the value 0 until a number is taken. False with a reason
// when it does not fit the chip.
bool applyPoolNumbering(const record::PoolSpec& pool, uint32_t addr, uint32_t step, uint32_t quantity,
                        std::string& reason);

// The items of the automatic sequence in the settings record, "erase,program,verify".
std::string autoItemsText();
