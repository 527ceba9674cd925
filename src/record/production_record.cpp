// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/production_record.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace record {

std::unique_ptr<SqlLink> openSqliteLink(const std::string& path, std::string& error);
std::unique_ptr<SqlLink> openPostgresLink(const std::string& target, std::string& error);

namespace {

constexpr uint64_t maxPoolSize = uint64_t(INT64_MAX); // kept in a signed 64-bit column

uint64_t toU64(const SqlValue& v)
{
    return v ? std::strtoull(v->c_str(), nullptr, 10) : 0;
}
int64_t toI64(const SqlValue& v)
{
    return v ? std::strtoll(v->c_str(), nullptr, 10) : 0;
}
std::string text(const SqlValue& v)
{
    return v ? *v : std::string();
}
std::string dec(uint64_t v)
{
    return std::to_string(v);
}

// The schema, version 1. Numbers of a pool are kept as their place in it
// (next_index); serials holds every number or block taken, with its state:
// reserved (its chip is being programmed), used, spoiled, offline (stored
// in a stand-alone programmer) or reissued (a spoiled number given again,
// which has a new row of its own).
std::vector<std::string> schemaStatements(SqlDialect d)
{
    const std::string key = d == SqlDialect::sqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
    return {
        "CREATE TABLE pools (id " + key +
            ", name TEXT NOT NULL UNIQUE, first_value TEXT NOT NULL, last_value TEXT NOT NULL,"
            " step BIGINT NOT NULL, width INTEGER NOT NULL, byte_order TEXT NOT NULL, size BIGINT NOT NULL,"
            " next_index BIGINT NOT NULL DEFAULT 0, created TEXT NOT NULL)",
        "CREATE TABLE runs (id " + key +
            ", command TEXT NOT NULL, station TEXT NOT NULL, host TEXT NOT NULL, user_name TEXT NOT NULL,"
            " pid BIGINT NOT NULL, programmer_path TEXT NOT NULL, programmer_serial TEXT NOT NULL,"
            " chip TEXT NOT NULL, data_file TEXT NOT NULL, data_checksum TEXT NOT NULL, items TEXT NOT NULL,"
            " pool_id BIGINT REFERENCES pools(id), started TEXT NOT NULL, seen TEXT, ended TEXT, ended_how "
            "TEXT)",
        "CREATE TABLE serials (id " + key +
            ", pool_id BIGINT NOT NULL REFERENCES pools(id), first_index BIGINT NOT NULL,"
            " count BIGINT NOT NULL, reissue INTEGER NOT NULL DEFAULT 0, first_value TEXT NOT NULL,"
            " run_id BIGINT NOT NULL REFERENCES runs(id), state TEXT NOT NULL, taken TEXT NOT NULL,"
            " UNIQUE (pool_id, first_index, reissue))",
        "CREATE INDEX serials_state ON serials (pool_id, state)",
        "CREATE INDEX serials_run ON serials (run_id, state)",
        "CREATE TABLE chips (id " + key +
            ", run_id BIGINT NOT NULL REFERENCES runs(id), chip_index BIGINT NOT NULL, serial TEXT NOT NULL,"
            " serial_id BIGINT REFERENCES serials(id), result TEXT NOT NULL, code BIGINT NOT NULL,"
            " reason TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL, verified_checksum TEXT NOT NULL,"
            " recorded TEXT NOT NULL, UNIQUE (run_id, chip_index))",
        "CREATE INDEX chips_serial ON chips (serial)",
    };
}

bool processGone(long pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

// ---- numbers -------------------------------------------------------------------

bool parseNumber(const std::string& t, Number& out)
{
    std::string s = t;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.empty() || s.size() > 32) {
        const size_t nz = s.find_first_not_of('0');
        if (s.empty() || (nz != std::string::npos && s.size() - nz > 32)) return false;
    }
    Number v = 0;
    for (char ch : s) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        v = (v << 4) | Number(d);
    }
    out = v;
    return true;
}

std::string numberText(Number n, size_t width)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s(width * 2, '0');
    for (size_t i = 0; i < width * 2; ++i) {
        s[width * 2 - 1 - i] = digits[unsigned(n & 0xF)];
        n >>= 4;
    }
    return s;
}

size_t widthFor(Number n)
{
    size_t w = 1;
    while (w < maxPoolWidth && (n >> (8 * w)) != 0)
        ++w;
    return w;
}

std::vector<uint8_t> Taken::bytes() const
{
    std::vector<uint8_t> b(width);
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (byteOrder == 1 ? width - 1 - i : i);
        b[i] = uint8_t(value >> shift);
    }
    return b;
}

const char* resultName(ChipResult r)
{
    return r == ChipResult::pass ? "pass" : r == ChipResult::fail ? "fail" : "unknown";
}

bool checkPool(PoolRange& s, std::string& error)
{
    if (s.name.empty() || s.name.size() > 64) {
        error = "a pool's name has 1 to 64 characters";
        return false;
    }
    if (s.width > maxPoolWidth) {
        error = "a number is 1 to 16 bytes wide";
        return false;
    }
    if (s.first > s.last) {
        error = "the pool's first number " + numberText(s.first, widthFor(s.first)) +
                " lies after its last " + numberText(s.last, widthFor(s.last));
        return false;
    }
    if (s.step == 0) {
        error = "the step must be at least 1";
        return false;
    }
    if (s.width == 0) s.width = widthFor(s.last);
    if (s.width < maxPoolWidth && (s.last >> (8 * s.width)) != 0) {
        error = "the last number " + numberText(s.last, widthFor(s.last)) + " does not fit " +
                std::to_string(s.width) + " bytes";
        return false;
    }
    if (s.byteOrder > 1) {
        error = "the byte order is ls or ms";
        return false;
    }
    return true;
}

std::string utcNow()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// ---- the record ----------------------------------------------------------------

std::unique_ptr<ProductionRecord> ProductionRecord::open(const std::string& db, std::string& error)
{
    if (db.empty()) {
        error = "no production record named";
        return nullptr;
    }
    std::unique_ptr<SqlLink> link = openSqlLink(db, error);
    if (!link) return nullptr;
    std::unique_ptr<ProductionRecord> r(new ProductionRecord(std::move(link), displayTarget(db)));
    if (!r->ensureSchema()) {
        error = r->error();
        return nullptr;
    }
    return r;
}

bool ProductionRecord::fail(const std::string& why)
{
    error_ = why;
    return false;
}

bool ProductionRecord::q(const std::string& sql, const std::vector<SqlValue>& params,
                         std::vector<SqlRow>* rows)
{
    if (db_->run(sql, params, rows)) return true;
    error_ = db_->error();
    return false;
}

bool ProductionRecord::reconnect()
{
    if (db_->reconnect()) return true;
    error_ = db_->error();
    return false;
}

bool ProductionRecord::ensureSchema()
{
    if (!db_->begin()) return fail(db_->error());
    auto abort = [this] {
        db_->rollback();
        return false;
    };
    // Stations that meet an empty server at once create the schema one
    // after the other.
    if (db_->dialect() == SqlDialect::postgresql && !q("SELECT pg_advisory_xact_lock(7432036)", {}, nullptr))
        return abort();
    std::vector<SqlRow> rows;
    if (!q("CREATE TABLE IF NOT EXISTS torva32_schema (version INTEGER NOT NULL)", {}) ||
        !q("SELECT version FROM torva32_schema", {}, &rows))
        return abort();
    if (rows.empty()) {
        for (const std::string& s : schemaStatements(db_->dialect()))
            if (!q(s, {})) return abort();
        if (!q("INSERT INTO torva32_schema (version) VALUES (?)", {std::to_string(schemaVersion)}))
            return abort();
    } else {
        const int64_t v = toI64(rows[0][0]);
        if (v != schemaVersion) {
            error_ = v > schemaVersion
                         ? "the record " + target_ + " has schema version " + std::to_string(v) +
                               ", newer than this program's " + std::to_string(schemaVersion) +
                               ": use a newer torva32"
                         : "the record " + target_ + " has the unknown schema version " + std::to_string(v);
            db_->rollback();
            return false;
        }
    }
    if (!db_->commit()) return fail(db_->error());
    return true;
}

bool ProductionRecord::createPool(PoolRange range)
{
    std::string why;
    if (!checkPool(range, why)) return fail(why);
    const Number span = (range.last - range.first) / range.step;
    const uint64_t size = span >= maxPoolSize ? maxPoolSize : uint64_t(span) + 1;
    std::vector<SqlRow> rows;
    if (!q("SELECT id FROM pools WHERE name = ?", {range.name}, &rows)) return false;
    if (!rows.empty()) return fail("the record already has a pool " + range.name);
    if (!q("INSERT INTO pools (name, first_value, last_value, step, width, byte_order, size, next_index, "
           "created)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)",
           {range.name, numberText(range.first, range.width), numberText(range.last, range.width),
            dec(range.step), dec(range.width), std::string(range.byteOrder == 1 ? "ms" : "ls"), dec(size),
            utcNow()})) {
        // Two stations creating the same pool at once: one of them wins.
        std::vector<SqlRow> again;
        if (db_->run("SELECT id FROM pools WHERE name = ?", {range.name}, &again) && !again.empty())
            return fail("the record already has a pool " + range.name);
        return false;
    }
    return true;
}

namespace {

const char* poolColumns =
    "p.name, p.first_value, p.last_value, p.step, p.width, p.byte_order, p.size, p.next_index,"
    " (SELECT COALESCE(SUM(s.count), 0) FROM serials s WHERE s.pool_id = p.id AND s.state = 'used'),"
    " (SELECT COALESCE(SUM(s.count), 0) FROM serials s WHERE s.pool_id = p.id AND s.state = 'spoiled'),"
    " (SELECT COALESCE(SUM(s.count), 0) FROM serials s WHERE s.pool_id = p.id AND s.state = 'reserved'),"
    " (SELECT COALESCE(SUM(s.count), 0) FROM serials s WHERE s.pool_id = p.id AND s.state = 'offline'),"
    " (SELECT COALESCE(SUM(s.count), 0) FROM serials s WHERE s.pool_id = p.id AND s.reissue > 0)";

PoolState poolFromRow(const SqlRow& r)
{
    PoolState p;
    p.range.name = text(r[0]);
    parseNumber(text(r[1]), p.range.first);
    parseNumber(text(r[2]), p.range.last);
    p.range.step = toU64(r[3]);
    p.range.width = size_t(toU64(r[4]));
    p.range.byteOrder = text(r[5]) == "ms" ? 1 : 0;
    p.size = toU64(r[6]);
    p.given = toU64(r[7]);
    p.used = toU64(r[8]);
    p.spoiled = toU64(r[9]);
    p.inFlight = toU64(r[10]);
    p.offline = toU64(r[11]);
    p.reissued = toU64(r[12]);
    return p;
}

} // namespace

bool ProductionRecord::pool(const std::string& name, PoolState& out)
{
    std::vector<SqlRow> rows;
    if (!q(std::string("SELECT ") + poolColumns + " FROM pools p WHERE p.name = ?", {name}, &rows))
        return false;
    if (rows.empty()) return fail("the record " + target_ + " has no pool " + name);
    out = poolFromRow(rows[0]);
    return true;
}

bool ProductionRecord::pools(std::vector<PoolState>& out)
{
    std::vector<SqlRow> rows;
    if (!q(std::string("SELECT ") + poolColumns + " FROM pools p ORDER BY p.name", {}, &rows)) return false;
    out.clear();
    for (const SqlRow& r : rows)
        out.push_back(poolFromRow(r));
    return true;
}

bool ProductionRecord::beginRun(const RunInfo& i, int64_t& run)
{
    SqlValue poolId;
    if (!i.pool.empty()) {
        std::vector<SqlRow> rows;
        if (!q("SELECT id FROM pools WHERE name = ?", {i.pool}, &rows)) return false;
        if (rows.empty()) return fail("the record " + target_ + " has no pool " + i.pool);
        poolId = rows[0][0];
    }
    std::vector<SqlRow> rows;
    const std::string now = utcNow();
    if (!q("INSERT INTO runs (command, station, host, user_name, pid, programmer_path, programmer_serial, "
           "chip,"
           " data_file, data_checksum, items, pool_id, started, seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
           "?, ?, ?, ?)"
           " RETURNING id",
           {i.command, i.station, i.host, i.user, std::to_string(i.pid), i.programmerPath, i.programmerSerial,
            i.chip, i.dataFile, i.dataChecksum, i.items, poolId, now, now},
           &rows))
        return false;
    if (rows.empty()) return fail("the record gave the new run no number");
    run = toI64(rows[0][0]);
    return true;
}

bool ProductionRecord::endRun(int64_t run)
{
    if (!db_->begin()) return fail(db_->error());
    const std::string id = std::to_string(run);
    if (!q("UPDATE serials SET state = 'spoiled' WHERE run_id = ? AND state = 'reserved'", {id}) ||
        !q("UPDATE runs SET ended = ?, ended_how = 'finished' WHERE id = ? AND ended IS NULL",
           {utcNow(), id})) {
        db_->rollback();
        return false;
    }
    if (!db_->commit()) return fail(db_->error());
    return true;
}

TakeOutcome ProductionRecord::take(int64_t run, const std::string& pool, bool reuseSpoiled, Taken& out)
{
    return takeIn(run, pool, 1, reuseSpoiled, "reserved", out);
}

TakeOutcome ProductionRecord::takeBlock(int64_t run, const std::string& pool, uint64_t count, Taken& out)
{
    if (count == 0 || count > maxPoolSize) {
        error_ = "a block holds 1 or more numbers";
        return TakeOutcome::failed;
    }
    return takeIn(run, pool, count, false, "reserved", out);
}

bool ProductionRecord::blockStored(const Taken& block)
{
    return q("UPDATE serials SET state = 'offline' WHERE id = ? AND state = 'reserved'",
             {std::to_string(block.id)});
}

TakeOutcome ProductionRecord::takeIn(int64_t run, const std::string& pool, uint64_t count, bool reuseSpoiled,
                                     const char* state, Taken& out)
{
    if (!db_->begin()) {
        error_ = db_->error();
        return TakeOutcome::failed;
    }
    auto abort = [this] {
        db_->rollback();
        return TakeOutcome::failed;
    };
    std::vector<SqlRow> rows;
    if (!q("SELECT id, first_value, step, width, byte_order, size, next_index FROM pools WHERE name = ?",
           {pool}, &rows))
        return abort();
    if (rows.empty()) {
        error_ = "the record " + target_ + " has no pool " + pool;
        return abort();
    }
    const std::string poolId = text(rows[0][0]);
    Number first = 0;
    parseNumber(text(rows[0][1]), first);
    out.step = toU64(rows[0][2]);
    out.width = size_t(toU64(rows[0][3]));
    out.byteOrder = text(rows[0][4]) == "ms" ? 1 : 0;
    out.count = count;
    int reissue = 0;
    bool found = false;
    if (reuseSpoiled) {
        // The lowest spoiled number; a station that takes it at the same
        // moment skips it and takes the next.
        const std::string lock = db_->dialect() == SqlDialect::postgresql ? " FOR UPDATE SKIP LOCKED" : "";
        if (!q("SELECT id, first_index, reissue FROM serials WHERE pool_id = ? AND state = 'spoiled' AND "
               "count = 1"
               " ORDER BY first_index, reissue LIMIT 1" +
                   lock,
               {poolId}, &rows))
            return abort();
        if (!rows.empty()) {
            out.index = toU64(rows[0][1]);
            std::vector<SqlRow> newest;
            if (!q("UPDATE serials SET state = 'reissued' WHERE id = ? AND state = 'spoiled'",
                   {text(rows[0][0])}) ||
                !q("SELECT MAX(reissue) FROM serials WHERE pool_id = ? AND first_index = ?",
                   {poolId, dec(out.index)}, &newest))
                return abort();
            reissue = int(toI64(newest.empty() ? SqlValue() : newest[0][0])) + 1;
            found = true;
        }
    }
    if (!found) {
        // The pool's row is locked from here to the commit: no other
        // station can take the same place.
        if (!q("UPDATE pools SET next_index = next_index + ? WHERE id = ? AND next_index + ? <= size"
               " RETURNING next_index",
               {dec(count), poolId, dec(count)}, &rows))
            return abort();
        if (rows.empty()) {
            db_->rollback();
            return TakeOutcome::poolEmpty;
        }
        out.index = toU64(rows[0][0]) - count;
    }
    out.value = first + Number(out.index) * out.step;
    if (!q("INSERT INTO serials (pool_id, first_index, count, reissue, first_value, run_id, state, taken)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
           {poolId, dec(out.index), dec(count), std::to_string(reissue), out.text(), std::to_string(run),
            std::string(state), utcNow()},
           &rows) ||
        rows.empty())
        return abort();
    out.id = toI64(rows[0][0]);
    if (!db_->commit()) {
        error_ = db_->error();
        return TakeOutcome::failed;
    }
    return TakeOutcome::taken;
}

bool ProductionRecord::recordChip(const ChipRow& c)
{
    if (!db_->begin()) return fail(db_->error());
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", c.seconds);
    const std::string now = utcNow();
    const std::string serial = c.number ? c.number->text() : c.serialText;
    const SqlValue serialId = c.number ? SqlValue(std::to_string(c.number->id)) : std::nullopt;
    bool ok = q("INSERT INTO chips (run_id, chip_index, serial, serial_id, result, code, reason, seconds,"
                " verified_checksum, recorded) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                " ON CONFLICT (run_id, chip_index) DO NOTHING",
                {std::to_string(c.run), dec(c.index), serial, serialId, std::string(resultName(c.result)),
                 std::to_string(c.code), c.reason, std::string(secs), c.verifiedChecksum, now}) &&
              q("UPDATE runs SET seen = ? WHERE id = ?", {now, std::to_string(c.run)});
    if (ok && c.number)
        ok =
            q("UPDATE serials SET state = ? WHERE id = ? AND state = 'reserved'",
              {std::string(c.result == ChipResult::pass ? "used" : "spoiled"), std::to_string(c.number->id)});
    if (!ok) {
        db_->rollback();
        return false;
    }
    if (!db_->commit()) return fail(db_->error());
    return true;
}

bool ProductionRecord::reclaim(uint64_t* count)
{
    if (count) *count = 0;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::vector<SqlRow> rows;
    if (!q("SELECT id, pid FROM runs WHERE ended IS NULL AND host = ?", {std::string(host)}, &rows))
        return false;
    if (!db_->begin()) return fail(db_->error());
    const std::string now = utcNow();
    for (const SqlRow& r : rows)
        if (processGone(long(toI64(r[1]))) &&
            !q("UPDATE runs SET ended = ?, ended_how = 'died' WHERE id = ? AND ended IS NULL",
               {now, text(r[0])})) {
            db_->rollback();
            return false;
        }
    std::vector<SqlRow> spoiled;
    if (!q("UPDATE serials SET state = 'spoiled' WHERE state = 'reserved' AND run_id IN"
           " (SELECT id FROM runs WHERE ended IS NOT NULL) RETURNING count",
           {}, &spoiled)) {
        db_->rollback();
        return false;
    }
    if (!db_->commit()) return fail(db_->error());
    if (count)
        for (const SqlRow& r : spoiled)
            *count += toU64(r[0]);
    return true;
}

bool ProductionRecord::runCounts(int64_t run, YieldRow& out)
{
    std::vector<SqlRow> rows;
    if (!q("SELECT COUNT(*), SUM(CASE WHEN result = 'pass' THEN 1 ELSE 0 END),"
           " SUM(CASE WHEN result = 'fail' THEN 1 ELSE 0 END), SUM(CASE WHEN result = 'unknown' THEN 1 ELSE "
           "0 END)"
           " FROM chips WHERE run_id = ?",
           {std::to_string(run)}, &rows) ||
        rows.empty())
        return false;
    out = {std::to_string(run), toU64(rows[0][0]), toU64(rows[0][1]), toU64(rows[0][2]), toU64(rows[0][3])};
    return true;
}

bool ProductionRecord::yield(const std::string& by, std::vector<YieldRow>& out)
{
    // The grouping comes from this fixed list, never from the caller's text.
    std::string group;
    if (by == "station")
        group = "r.station";
    else if (by == "programmer")
        group =
            "r.station || ' ' || r.programmer_path || CASE WHEN r.programmer_serial = '' THEN '' ELSE ' ' || "
            "r.programmer_serial END";
    else if (by == "chip")
        group = "r.chip";
    else if (by == "reason")
        group =
            "CASE WHEN c.result = 'pass' THEN 'OK' WHEN c.reason <> '' THEN c.reason ELSE 'result code ' || "
            "CAST(c.code AS TEXT) END";
    else
        return fail("a report groups by station, programmer, chip or reason");
    std::vector<SqlRow> rows;
    if (!q("SELECT " + group +
               " AS g, COUNT(*), SUM(CASE WHEN c.result = 'pass' THEN 1 ELSE 0 END),"
               " SUM(CASE WHEN c.result = 'fail' THEN 1 ELSE 0 END),"
               " SUM(CASE WHEN c.result = 'unknown' THEN 1 ELSE 0 END)"
               " FROM chips c JOIN runs r ON r.id = c.run_id GROUP BY g ORDER BY g",
           {}, &rows))
        return false;
    out.clear();
    for (const SqlRow& r : rows)
        out.push_back({text(r[0]), toU64(r[1]), toU64(r[2]), toU64(r[3]), toU64(r[4])});
    return true;
}

bool ProductionRecord::history(const std::string& serialHex, std::vector<HistoryRow>& out)
{
    Number v = 0;
    if (!parseNumber(serialHex, v)) return fail("\"" + serialHex + "\" is not a hexadecimal number");
    std::string key = numberText(v, maxPoolWidth);
    key.erase(0, key.find_first_not_of('0') == std::string::npos ? key.size() : key.find_first_not_of('0'));
    out.clear();
    const std::string runColumns =
        "r.id, r.station, r.host, r.programmer_path, r.chip, r.data_file, r.data_checksum";
    auto fillRun = [](HistoryRow& h, const SqlRow& r, size_t at) {
        h.run = toI64(r[at]);
        h.station = text(r[at + 1]);
        h.host = text(r[at + 2]);
        h.programmer = text(r[at + 3]);
        h.chip = text(r[at + 4]);
        h.dataFile = text(r[at + 5]);
        h.dataChecksum = text(r[at + 6]);
    };
    std::vector<SqlRow> rows;
    if (!q("SELECT c.serial, c.chip_index, c.result, c.code, c.reason, c.seconds, c.verified_checksum, "
           "c.recorded,"
           " COALESCE(p.name, ''), COALESCE(s.state, ''), c.serial_id, " +
               runColumns +
               " FROM chips c JOIN runs r ON r.id = c.run_id LEFT JOIN serials s ON s.id = c.serial_id"
               " LEFT JOIN pools p ON p.id = s.pool_id WHERE ltrim(c.serial, '0') = ? ORDER BY c.id",
           {key}, &rows))
        return false;
    std::vector<std::string> seenSerials;
    for (const SqlRow& r : rows) {
        HistoryRow h;
        h.serial = text(r[0]);
        h.index = toU64(r[1]);
        h.result = text(r[2]);
        h.code = uint32_t(toU64(r[3]));
        h.reason = text(r[4]);
        h.seconds = std::strtod(text(r[5]).c_str(), nullptr);
        h.verifiedChecksum = text(r[6]);
        h.recorded = text(r[7]);
        h.pool = text(r[8]);
        h.numberState = text(r[9]);
        if (r[10]) seenSerials.push_back(*r[10]);
        fillRun(h, r, 11);
        out.push_back(h);
    }
    // Taken but never reported (a station that died, a stand-alone block).
    std::vector<PoolState> all;
    if (!pools(all)) return false;
    for (const PoolState& p : all) {
        if (v < p.range.first || v > p.range.last || (v - p.range.first) % p.range.step != 0) continue;
        const Number idx = (v - p.range.first) / p.range.step;
        if (idx >= p.given) continue;
        if (!q("SELECT s.id, s.state, s.taken, " + runColumns +
                   " FROM serials s JOIN pools p ON p.id = s.pool_id JOIN runs r ON r.id = s.run_id"
                   " WHERE p.name = ? AND s.first_index <= CAST(? AS BIGINT)"
                   " AND s.first_index + s.count > CAST(? AS BIGINT) ORDER BY s.id",
               {p.range.name, dec(uint64_t(idx)), dec(uint64_t(idx))}, &rows))
            return false;
        for (const SqlRow& r : rows) {
            bool reported = false;
            for (const std::string& id : seenSerials)
                reported = reported || id == text(r[0]);
            if (reported) continue;
            HistoryRow h;
            h.serial = numberText(v, p.range.width);
            h.pool = p.range.name;
            h.numberState = text(r[1]);
            h.recorded = text(r[2]);
            fillRun(h, r, 3);
            out.push_back(h);
        }
    }
    return true;
}

// ---- targets -------------------------------------------------------------------

bool isPostgresTarget(const std::string& db)
{
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string displayTarget(const std::string& db)
{
    if (!isPostgresTarget(db)) return db;
    std::string s = db;
    // postgresql://user:password@host/...: the password goes.
    const size_t scheme = s.find("://") + 3;
    const size_t at = s.find('@', scheme);
    const size_t slash = s.find('/', scheme);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        const size_t colon = s.find(':', scheme);
        if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=...: so does this one.
    for (size_t p = s.find("password="); p != std::string::npos; p = s.find("password=", p + 1)) {
        const size_t from = p + 9;
        const size_t end = s.find('&', from);
        s.replace(from, end == std::string::npos ? std::string::npos : end - from, "***");
    }
    return s;
}

std::unique_ptr<SqlLink> openSqlLink(const std::string& db, std::string& error)
{
    if (isPostgresTarget(db)) return openPostgresLink(db, error);
    return openSqliteLink(db, error);
}

} // namespace record
