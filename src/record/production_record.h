// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The production record of a line: one row per run (a station driving one
// programmer through one job) and one per chip, and the pools of serial
// numbers the chips are numbered from. The record lives in an SQLite file
// or on a PostgreSQL server (sql_link.h); the schema is created on first
// use and carries its version.
//
// Numbers: a pool hands out first, first + step, ... last, each once. A
// number is taken in one transaction before its chip is programmed and is
// never taken again: a chip that fails, or a station that dies before it
// reported, leaves it spoiled. Only an explicit choice (reuseSpoiled) gives
// spoiled numbers out once more.
#include "record/sql_link.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace record {

constexpr int schemaVersion = 1;
constexpr size_t maxPoolWidth = 16; // bytes, as a serial number of the programmer

using Number = unsigned __int128;

// Hexadecimal text (an optional 0x, at most 32 digits) as a number. False
// when it is not one.
bool parseNumber(const std::string& text, Number& out);
// The number as 2 x width upper-case digits, most significant first.
std::string numberText(Number n, size_t width);
// The width in bytes that holds n (at least 1).
size_t widthFor(Number n);

struct PoolRange {
    std::string name;
    Number first = 0, last = 0;
    uint64_t step = 1;
    size_t width = 0;      // bytes; 0 = as wide as last needs
    uint8_t byteOrder = 0; // 0 least significant byte first, 1 most
};

// Checks a pool before it is created (and fills in its width). False with
// the reason.
bool checkPool(PoolRange& range, std::string& error);

struct PoolState {
    PoolRange range;
    uint64_t size = 0;  // numbers in the pool
    uint64_t given = 0; // taken so far (the next one is first + given x step)
    uint64_t used = 0;  // on chips that passed
    uint64_t spoiled = 0;
    uint64_t inFlight = 0; // taken by a run that has not reported yet
    uint64_t offline = 0;  // reserved for stand-alone programmers
    uint64_t reissued = 0; // spoiled numbers given out again
    uint64_t left() const { return size - given; }
};

struct RunInfo {
    std::string command; // mass, offline-download, ...
    std::string station, host, user;
    long pid = 0;
    std::string programmerPath, programmerSerial;
    std::string chip;
    std::string dataFile, dataChecksum;
    std::string items;
    std::string pool; // "" = no numbering from a pool
};

// A number (or a block of them) taken for a run.
struct Taken {
    int64_t id = 0;     // its row
    uint64_t index = 0; // place in the pool
    uint64_t count = 1;
    Number value = 0; // the first number
    size_t width = 0;
    uint8_t byteOrder = 0;
    uint64_t step = 1;
    std::string text() const { return numberText(value, width); }
    // The value's bytes in address order (byte i at the number's address + i).
    std::vector<uint8_t> bytes() const;
};

enum class ChipResult { pass, fail, unknown };
const char* resultName(ChipResult r);

struct ChipRow {
    int64_t run = 0;
    uint64_t index = 0; // 1-based within the run
    std::optional<Taken> number;
    std::string serialText; // the number the chip got, also without a pool
    ChipResult result = ChipResult::unknown;
    uint32_t code = 0;
    std::string reason;
    double seconds = 0;
    std::string verifiedChecksum;
};

enum class TakeOutcome { taken, poolEmpty, failed };

// One line of a report: a group and its counts.
struct YieldRow {
    std::string group;
    uint64_t chips = 0, passed = 0, failed = 0, unknown = 0;
};

// One chip of a number's history.
struct HistoryRow {
    std::string serial, result, reason, station, host, programmer, chip, dataFile, dataChecksum, recorded,
        pool, numberState, verifiedChecksum;
    int64_t run = 0;
    uint64_t index = 0;
    uint32_t code = 0;
    double seconds = 0;
};

class ProductionRecord {
  public:
    // Opens db (a file or a postgresql:// string) and creates or checks its
    // schema. nullptr with the reason.
    static std::unique_ptr<ProductionRecord> open(const std::string& db, std::string& error);

    const std::string& error() const { return error_; }
    const std::string& target() const { return target_; }

    bool createPool(PoolRange range);
    // False with error() "no pool NAME" when there is none.
    bool pool(const std::string& name, PoolState& out);
    bool pools(std::vector<PoolState>& out);

    bool beginRun(const RunInfo& info, int64_t& run);
    // The run's end: numbers it took and never reported are spoiled.
    bool endRun(int64_t run);

    // The next number of the pool for the run's next chip, in one
    // transaction. reuseSpoiled takes the lowest spoiled number first.
    TakeOutcome take(int64_t run, const std::string& pool, bool reuseSpoiled, Taken& out);
    // count numbers in a row for a stand-alone programmer that counts them
    // on by itself; reserved until blockStored says the programmer has them.
    TakeOutcome takeBlock(int64_t run, const std::string& pool, uint64_t count, Taken& out);
    // The block is in the programmer: its numbers are the programmer's now.
    bool blockStored(const Taken& block);
    // The chip's row, and its number used (passed) or spoiled (failed), in
    // one transaction. Writing the same chip twice keeps the first row.
    bool recordChip(const ChipRow& row);

    // Numbers taken by runs that will never report them (ended, or a
    // process of this host that is gone) become spoiled. Returns how many.
    bool reclaim(uint64_t* count = nullptr);

    // The chips of one run: passed, failed, unknown.
    bool runCounts(int64_t run, YieldRow& out);
    // Yield grouped by station, programmer, chip or reason.
    bool yield(const std::string& by, std::vector<YieldRow>& out);
    // Every chip that got this number, and the number's state in its pool.
    bool history(const std::string& serialHex, std::vector<HistoryRow>& out);

    // After a failure: gets the connection back. False while it is away.
    bool reconnect();

  private:
    ProductionRecord(std::unique_ptr<SqlLink> link, std::string target)
        : db_(std::move(link)), target_(std::move(target))
    {
    }
    bool ensureSchema();
    bool fail(const std::string& why);
    bool q(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows = nullptr);
    TakeOutcome takeIn(int64_t run, const std::string& pool, uint64_t count, bool reuseSpoiled,
                       const char* state, Taken& out);

    std::unique_ptr<SqlLink> db_;
    std::string target_;
    std::string error_;
};

// Now as the record writes it: UTC, "2027-01-03T21:40:00Z".
std::string utcNow();

} // namespace record
