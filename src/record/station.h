// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A station's side of the production record, for the command line and the
// window alike: the run's row, the number each chip takes before it is
// programmed, and each chip's row after it. While the record cannot be
// written the station starts no further chip: it says so in one line,
// tries again every second and goes on by itself once the record is back;
// the rows of the chips done meanwhile wait in memory and are written first.
#include "record/production_record.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace record {

// Where a station's lines go, and whether its user asked it to stop.
struct StationVoice {
    // A message line; state 0 normal, 1 failure, 2 warning; key names it
    // whatever the language.
    std::function<void(const std::string& text, int state, const char* key)> line;
    // A reason that ends what the station was doing.
    std::function<void(const std::string& text)> error;
    // True once waiting for the record should end (^C, the window closing).
    std::function<bool()> stopRequested;
};

class Station {
  public:
    Station(std::string target, std::string pool, bool reuseSpoiled, StationVoice voice);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    bool wanted() const { return !target_.empty(); }
    bool numbering() const { return !pool_.empty(); }
    bool isOpen() const { return rec_ != nullptr; }
    // Opens the record, spoils the numbers of runs that died and checks
    // the pool. False with the reason said.
    bool open();
    // The run's row. False with the reason said.
    bool beginRun(const RunInfo& info);
    // The pool's settings (after open, with a pool).
    const PoolRange& poolRange() const { return poolState_.range; }
    const std::string& pool() const { return pool_; }
    int64_t run() const { return run_; }

    enum class Ready { go, wait, poolEmpty, failed };
    // Before chip n: the rows still held are written and, with a pool, the
    // chip's number is taken. wait: the record is away (said once); the
    // caller tries again later. Never waits itself.
    Ready beforeChip(uint32_t n, std::optional<Taken>& number);
    // A block of count numbers for a stand-alone programmer (waits while
    // the record is away), and the note that the programmer holds it.
    Ready takeBlock(uint64_t count, Taken& block);
    bool blockStored(const Taken& block);
    // The chip's row: written now, or held until the record is back.
    void afterChip(ChipRow row);
    // Writes what is held, waiting for the record while it is away (until
    // a stop is asked for), and ends the run. False when a row was lost.
    bool finish();
    // This run's chips as the record counts them (passed, failed, unknown).
    bool runCounts(YieldRow& out);
    uint64_t held() const { return held_.size(); }

  private:
    bool flush();
    bool retryDue();
    void away(const std::string& why);
    void back();

    std::string target_, pool_;
    bool reuseSpoiled_;
    StationVoice voice_;
    std::unique_ptr<ProductionRecord> rec_;
    PoolState poolState_;
    int64_t run_ = 0;
    bool ended_ = false;
    bool isAway_ = false;
    std::chrono::steady_clock::time_point lastTry_{};
    std::deque<ChipRow> held_;
};

// The number into the settings record and the data buffer at addr (the
// buffer checksum follows): the programmer writes it there, and the verify
// compares it.
void placePoolNumber(uint32_t addr, const Taken& number);
// The reason of a failed chip: the last failure line of its sequence's
// message list.
std::string lastFailureLine();
// The items of the automatic sequence in the settings record, "erase,program,verify".
std::string autoItemsText();
// This process as the record names it: host, user, process id; station is
// the given name, else the host name.
void describeProcess(RunInfo& info, const std::string& station);

} // namespace record
