// SPDX-License-Identifier: GPL-3.0-or-later
// pool create|show|list and report: the production record without a
// programmer.
#include "commands.h"
#include "output.h"
#include "record/production_record.h"

#include <algorithm>
#include <cstdio>

namespace {

using record::PoolState;

// Opens the record and reclaims it before handing it out, so the pool counts and reports built on
// it already include the numbers of dead runs. Null means the error has been printed, and callers
// only turn it into exitFailed.
std::unique_ptr<record::ProductionRecord> openRecord(CommandContext& c, const std::string& db)
{
    std::string why;
    auto rec = record::ProductionRecord::open(db, why);
    if (!rec) {
        // After a failed open there is no object to ask, so the reason comes back through why;
        // later failures are read from rec->error().
        c.printer.error("production record: " + why);
        return nullptr;
    }
    // Numbers of runs that died are shown as what they are: spoiled.
    if (!rec->reclaim()) {
        c.printer.error("production record: " + rec->error());
        return nullptr;
    }
    return rec;
}

// Prints one pool as a single record, the JSON object and the text line built from the same state.
// Both pool listing and the single-pool commands end here.
void printPool(CommandContext& c, const PoolState& p)
{
    const size_t w = p.range.width;
    // The next number follows from the count given: first 1000 (hex), step 2 and 5 given make 1000
    // + 5 * 2 = 100A. The cast makes the product a Number, the type of the bounds. An exhausted
    // pool has no next number, hence the empty string.
    const std::string next =
        p.left() > 0 ? record::numberText(p.range.first + record::Number(p.given) * p.range.step, w)
                     : std::string();
    // The numbers go out as text at the pool's width, the counts as JSON integers. The int64_t
    // casts pick one add overload; an unsigned 64-bit argument would match several equally well
    // and not compile.
    JsonObject o;
    o.add("event", "pool")
        .add("name", p.range.name)
        .add("first", record::numberText(p.range.first, w))
        .add("last", record::numberText(p.range.last, w))
        .add("step", int64_t(p.range.step))
        .add("width", int64_t(w))
        .add("order", p.range.byteOrder == 1 ? "ms" : "ls")
        .add("size", int64_t(p.size))
        .add("given", int64_t(p.given))
        .add("used", int64_t(p.used))
        .add("spoiled", int64_t(p.spoiled))
        .add("in_flight", int64_t(p.inFlight))
        .add("offline", int64_t(p.offline))
        .add("reissued", int64_t(p.reissued))
        .add("left", int64_t(p.left()));
    // An exhausted pool has no "next" key at all, so a reader tests for the key and not for an
    // empty value.
    if (!next.empty()) o.add("next", next);
    std::string text = p.range.name + ": " + record::numberText(p.range.first, w) + ".." +
                       record::numberText(p.range.last, w) + " step " + std::to_string(p.range.step) + ", " +
                       std::to_string(w) + " byte(s) " + (p.range.byteOrder == 1 ? "ms" : "ls") + " first; " +
                       std::to_string(p.given) + " of " + std::to_string(p.size) + " given (" +
                       std::to_string(p.used) + " used, " + std::to_string(p.spoiled) + " spoiled, " +
                       std::to_string(p.inFlight) + " in flight, " + std::to_string(p.offline) +
                       " offline), " + std::to_string(p.left()) + " left" +
                       (next.empty() ? std::string() : ", next " + next);
    c.printer.record(o, text);
}

// Joins the fields with commas, quoting each through csvField. An empty field keeps its place
// ("a", "", "c" gives a,,c), so columns stay aligned with the header.
std::string csvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + csvField(fields[i]);
    return line;
}

// Share with one decimal: 47 of 48 gives 97.9%. A whole of zero gives 0.0% instead of a division
// by zero.
std::string percent(uint64_t part, uint64_t whole)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", whole ? 100.0 * double(part) / double(whole) : 0.0);
    return buf;
}

} // namespace

// args holds the action, the database and, except for list, the pool name. An action other than
// list or create falls through to showing the named pool.
int cmdPool(CommandContext& c)
{
    const std::string& what = c.opt.args[0];
    auto rec = openRecord(c, c.opt.args[1]);
    if (!rec) return exitFailed;
    if (what == "list") {
        std::vector<PoolState> all;
        if (!rec->pools(all)) {
            c.printer.error("production record: " + rec->error());
            return exitFailed;
        }
        for (const PoolState& p : all)
            printPool(c, p);
        // The closing count is printed for zero pools too, so an empty list still yields a record.
        c.printer.record(JsonObject().add("event", "pools").add("count", int64_t(all.size())),
                         std::to_string(all.size()) + " pool(s)");
        return exitOk;
    }
    const std::string& name = c.opt.args[2];
    if (what == "create") {
        record::PoolRange range;
        range.name = name;
        if (!record::parseNumber(c.opt.poolFirst, range.first) ||
            !record::parseNumber(c.opt.poolLast, range.last)) {
            c.printer.error("--first and --last take hexadecimal numbers of at most 16 bytes");
            return exitUsage;
        }
        // A width of 0 stands for one not given, and is worked out from LAST below.
        range.step = c.opt.poolStep;
        range.width = c.opt.poolWidth;
        if (range.width == 0) {
            // As wide as LAST is written: 001122FFFFFF is a six-byte number.
            std::string digits = c.opt.poolLast;
            // The prefix must not count as digits: 0xFFFF is four digits and two bytes, while
            // counting all six characters would give three.
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
                digits.erase(0, 2);
            // The larger of what the value needs and what was typed: 001122FFFFFF has 12 digits,
            // so 6 bytes, though its value fits in 5. An odd count rounds up (1FF gives 2), and
            // the result is capped at maxPoolWidth.
            range.width = std::min<size_t>(record::maxPoolWidth,
                                           std::max(record::widthFor(range.last), (digits.size() + 1) / 2));
        }
        range.byteOrder = c.opt.poolOrder;
        std::string why;
        // Checked before anything is stored, so a bad range ends as a usage error, while a failure
        // of the record itself ends as exitFailed.
        if (!record::checkPool(range, why)) {
            c.printer.error(why);
            return exitUsage;
        }
        if (!rec->createPool(range)) {
            c.printer.error("production record: " + rec->error());
            return exitFailed;
        }
    }
    // Create and show share this part: a new pool is read back from the record, so what is printed
    // is what was stored.
    PoolState p;
    if (!rec->pool(name, p)) {
        c.printer.error("production record: " + rec->error());
        return exitFailed;
    }
    printPool(c, p);
    return exitOk;
}

// With --serial, prints the history of that one number; without it, yield tables for four
// groupings. CSV rows go out as plain text and take precedence over the JSON form.
int cmdReport(CommandContext& c)
{
    // Parsed only to reject malformed input before the record is opened; the history lookup gets
    // the number as typed.
    record::Number wanted = 0;
    if (!c.opt.reportSerial.empty() && !record::parseNumber(c.opt.reportSerial, wanted)) {
        c.printer.error("--serial: \"" + c.opt.reportSerial + "\" is not a hexadecimal number");
        return exitUsage;
    }
    auto rec = openRecord(c, c.opt.args[0]);
    if (!rec) return exitFailed;
    const bool csv = c.opt.csv;
    if (!c.opt.reportSerial.empty()) {
        std::vector<record::HistoryRow> rows;
        if (!rec->history(c.opt.reportSerial, rows)) {
            c.printer.error("production record: " + rec->error());
            return exitFailed;
        }
        // The header is printed even when no row follows. Its 17 names must stay in the order of
        // the fields in the row below.
        if (csv)
            c.printer.text(csvLine({"serial", "pool", "number_state", "result", "code", "reason", "seconds",
                                    "station", "host", "programmer", "chip", "data_file", "data_checksum",
                                    "verified_checksum", "run", "chip_index", "recorded"}));
        for (const record::HistoryRow& h : rows) {
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.3f", h.seconds);
            // A number taken without a chip result reads "none" in CSV and JSON; the text line
            // words it differently.
            const std::string result = h.result.empty() ? "none" : h.result;
            if (csv) {
                c.printer.text(csvLine({h.serial, h.pool, h.numberState, result, std::to_string(h.code),
                                        h.reason, secs, h.station, h.host, h.programmer, h.chip, h.dataFile,
                                        h.dataChecksum, h.verifiedChecksum, std::to_string(h.run),
                                        std::to_string(h.index), h.recorded}));
                continue;
            }
            JsonObject o;
            o.add("event", "serial")
                .add("serial", h.serial)
                .add("pool", h.pool)
                .add("number_state", h.numberState);
            o.add("result", result).add("code", h.code).add("reason", h.reason).add("seconds", h.seconds);
            o.add("station", h.station)
                .add("host", h.host)
                .add("programmer", h.programmer)
                .add("chip", h.chip);
            o.add("data_file", h.dataFile).add("data_checksum", h.dataChecksum);
            o.add("verified_checksum", h.verifiedChecksum)
                .add("run", h.run)
                .add("chip_index", int64_t(h.index));
            o.add("recorded", h.recorded);
            // Parts with nothing to say drop out: no pool, code 0 or an empty reason leave no
            // trace. Result X with code 5, reason Y, index 3 and 1.5 seconds reads "X code 5 (Y),
            // chip 3, 1.500 s".
            std::string text =
                h.serial + (h.pool.empty() ? "" : " (pool " + h.pool + ", " + h.numberState + ")") + ": " +
                (h.result.empty() ? std::string("taken, no chip reported")
                                  : result + (h.code ? " code " + std::to_string(h.code) : "") +
                                        (h.reason.empty() ? "" : " (" + h.reason + ")") + ", chip " +
                                        std::to_string(h.index) + ", " + secs + " s") +
                " -- station " + h.station + " programmer " + h.programmer + ", " + h.chip + ", " +
                h.dataFile + " " + h.dataChecksum + ", run " + std::to_string(h.run) + ", " + h.recorded;
            c.printer.record(o, text);
        }
        // An unknown number is an answer, not a failure: the exit code stays exitOk. In CSV the
        // header standing alone says the same.
        if (rows.empty() && !csv)
            c.printer.record(
                JsonObject().add("event", "serial").add("serial", c.opt.reportSerial).add("found", false),
                "no chip and no pool holds the number " + c.opt.reportSerial);
        return exitOk;
    }
    // One header serves all four groupings; the "by" column tells their rows apart.
    if (csv) c.printer.text(csvLine({"by", "group", "chips", "passed", "failed", "unknown", "yield"}));
    for (const char* by : {"station", "programmer", "chip", "reason"}) {
        std::vector<record::YieldRow> rows;
        // A failure here can come after earlier groupings have been printed, so only the exit code
        // tells that the report is complete.
        if (!rec->yield(by, rows)) {
            c.printer.error("production record: " + rec->error());
            return exitFailed;
        }
        // Headings are for text mode only; CSV and JSON rows name their grouping themselves.
        if (!csv && !c.printer.json()) c.printer.text(std::string("By ") + by + ":");
        for (const record::YieldRow& r : rows) {
            const std::string y = percent(r.passed, r.chips);
            if (csv) {
                c.printer.text(csvLine({by, r.group, std::to_string(r.chips), std::to_string(r.passed),
                                        std::to_string(r.failed), std::to_string(r.unknown), y}));
                continue;
            }
            JsonObject o;
            o.add("event", "yield").add("by", by).add("group", r.group).add("chips", int64_t(r.chips));
            o.add("passed", int64_t(r.passed))
                .add("failed", int64_t(r.failed))
                .add("unknown", int64_t(r.unknown));
            // JSON carries the yield as a fraction from 0 to 1, not the percent text: 47 of 48 is
            // about 0.979, and a group without chips gives 0.
            o.add("yield", r.chips ? double(r.passed) / double(r.chips) : 0.0);
            c.printer.record(
                o, "  " + r.group + ": " + std::to_string(r.chips) + " chip(s), " + std::to_string(r.passed) +
                       " passed, " + std::to_string(r.failed) + " failed" +
                       (r.unknown ? ", " + std::to_string(r.unknown) + " unknown" : "") + ", yield " + y);
        }
    }
    return exitOk;
}
