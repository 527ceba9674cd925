// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/station.h"

#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/wusb.h"
#include "engine/msglist.h"

#include <pwd.h>
#include <unistd.h>

#include <thread>

namespace record {

namespace {
// Takes a run through open, beginRun, a beforeChip and afterChip pair around each chip, and
// finish. Finished rows pass through the queue held_, which flush() empties from the front, so
// they are written in chip order. isAway_ links the methods: away() sets it and reports the outage
// once, back() clears it after the record has answered. beforeChip returns to its caller during an
// outage, while takeBlock, blockStored and finish sleep and retry until they succeed or a stop is
// requested. The free functions at the end prepare the buffer and gather the texts that describe a
// run.
constexpr auto retryPeriod = std::chrono::seconds(1);
} // namespace

Station::Station(std::string target, std::string pool, bool reuseSpoiled, StationVoice voice)
    : target_(std::move(target)), pool_(std::move(pool)), reuseSpoiled_(reuseSpoiled),
      voice_(std::move(voice))
{
}

Station::~Station() = default;

bool Station::open()
{
    std::string why;
    rec_ = ProductionRecord::open(target_, why);
    if (!rec_) {
        voice_.error("production record: " + why);
        return false;
    }
    uint64_t spoiled = 0;
    // Reclaiming comes before the pool is read, so poolState_ already counts these numbers as
    // spoiled. A failure here or below drops rec_, which makes isOpen() false again.
    if (!rec_->reclaim(&spoiled)) {
        voice_.error("production record: " + rec_->error());
        rec_.reset();
        return false;
    }
    if (spoiled > 0)
        voice_.line("production record: " + std::to_string(spoiled) +
                        " number(s) of runs that ended without reporting them are spoiled",
                    2, "record_spoiled");
    if (!pool_.empty() && !rec_->pool(pool_, poolState_)) {
        voice_.error("production record: " + rec_->error());
        rec_.reset();
        return false;
    }
    return true;
}

bool Station::beginRun(const RunInfo& info)
{
    if (!rec_->beginRun(info, run_)) {
        voice_.error("production record: " + rec_->error());
        return false;
    }
    return true;
}

// Limits attempts only while the record is away. With a last try at 10.0 s, a call at 10.4 s is
// refused and one at 11.0 s passes. A refusal leaves lastTry_ alone, so frequent polling cannot
// push the next attempt back.
bool Station::retryDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (isAway_ && now - lastTry_ < retryPeriod) return false;
    lastTry_ = now;
    return true;
}

void Station::away(const std::string& why)
{
    if (isAway_) return;
    isAway_ = true;
    voice_.line("production record unavailable (" + why + "): no further chip until it is back", 1,
                "record_unavailable");
}

void Station::back()
{
    if (!isAway_) return;
    isAway_ = false;
    voice_.line("production record back: going on", 0, "record_back");
}

bool Station::flush()
{
    while (!held_.empty()) {
        if (!rec_->recordChip(held_.front())) {
            // The connection may be the trouble: take it up again next time.
            rec_->reconnect();
            away(rec_->error());
            return false;
        }
        // A row leaves the queue only after it was written. If the write succeeded but its answer
        // was lost, sending it again does no harm, as recordChip keeps the first row.
        held_.pop_front();
    }
    return true;
}

Station::Ready Station::beforeChip(uint32_t n, std::optional<Taken>& number)
{
    number.reset();
    // Without an open record chips go ahead, and number stays empty.
    if (!rec_) return Ready::go;
    if (!retryDue()) return Ready::wait;
    if (isAway_ && !rec_->reconnect()) return Ready::wait;
    // Older rows go first, and no number is taken until they are stored. isAway_ stays set until
    // this and the take below have worked, so a reconnect alone does not announce the record as
    // back.
    if (!flush()) return Ready::wait;
    if (pool_.empty()) {
        back();
        return Ready::go;
    }
    Taken t;
    switch (rec_->take(run_, pool_, reuseSpoiled_, t)) {
    case TakeOutcome::taken:
        back();
        number = t;
        return Ready::go;
    case TakeOutcome::poolEmpty:
        // An empty pool is still an answer from the record, so the outage is over even though the
        // line stops.
        back();
        voice_.error("the pool " + pool_ + " has no number left: the line stops before chip " +
                     std::to_string(n));
        return Ready::poolEmpty;
    case TakeOutcome::failed:
        break;
    }
    rec_->reconnect();
    away(rec_->error());
    return Ready::wait;
}

Station::Ready Station::takeBlock(uint64_t count, Taken& block)
{
    for (;;) {
        switch (rec_->takeBlock(run_, pool_, count, block)) {
        case TakeOutcome::taken:
            back();
            return Ready::go;
        case TakeOutcome::poolEmpty:
            voice_.error("the pool " + pool_ + " has fewer than " + std::to_string(count) + " numbers left");
            return Ready::poolEmpty;
        case TakeOutcome::failed:
            break;
        }
        rec_->reconnect();
        away(rec_->error());
        // Checked after the attempt, so a block is tried at least once even when a stop is already
        // requested.
        if (voice_.stopRequested()) return Ready::failed;
        std::this_thread::sleep_for(retryPeriod);
    }
}

bool Station::blockStored(const Taken& block)
{
    for (;;) {
        if (rec_->blockStored(block)) {
            back();
            return true;
        }
        rec_->reconnect();
        away(rec_->error());
        // Left reserved, the block is spoiled when the run ends: never given again.
        if (voice_.stopRequested()) return false;
        std::this_thread::sleep_for(retryPeriod);
    }
}

void Station::afterChip(ChipRow row)
{
    if (!rec_) return;
    row.run = run_;
    held_.push_back(std::move(row));
    // During an outage the row is only queued; the next beforeChip or finish reconnects and writes
    // it.
    if (!isAway_) flush();
}

bool Station::finish()
{
    // ended_ makes a second call harmless. It is set only after endRun succeeded, so a finish cut
    // short by a stop can be called again.
    if (!rec_ || ended_) return true;
    while (!held_.empty()) {
        if (isAway_) rec_->reconnect();
        if (flush()) break;
        if (voice_.stopRequested()) {
            for (const ChipRow& r : held_)
                voice_.error("production record: the row of chip " + std::to_string(r.index) +
                             " could not be written; its number stays spoiled and its result unknown");
            return false;
        }
        std::this_thread::sleep_for(retryPeriod);
    }
    back();
    // The run ends only after the queue is empty: endRun spoils numbers without a report, so
    // ending earlier would spoil those of passed chips whose rows still wait here.
    for (;;) {
        if (rec_->endRun(run_)) break;
        rec_->reconnect();
        away(rec_->error());
        if (voice_.stopRequested()) return true; // the next run's start spoils what it left
        std::this_thread::sleep_for(retryPeriod);
    }
    ended_ = true;
    return true;
}

bool Station::runCounts(YieldRow& out)
{
    if (!rec_ || isAway_) return false;
    return rec_->runCounts(run_, out);
}

void placePoolNumber(uint32_t addr, const Taken& number)
{
    const std::vector<uint8_t> bytes = number.bytes();
    for (size_t i = 0; i < bytes.size() && addr + i < UserBuffSize; ++i)
        UserBuff[addr + i] = bytes[i];
    // The buffer must hold the number before this call, which is handed the buffer, and the
    // checksum comes last so that it covers the new bytes.
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    userDataCheckSum();
}

std::string lastFailureLine()
{
    std::string reason;
    for (const MsgLine& l : msglist_lines())
        if (l.state == 1) reason = charTosys(l.text);
    return reason;
}

std::string autoItemsText()
{
    std::string items;
    const std::pair<uint8_t, const char*> all[] = {{wusb.autoErase, "erase"},
                                                   {wusb.autoBlank, "blank"},
                                                   {wusb.autoProgram, "program"},
                                                   {wusb.autoVerify, "verify"},
                                                   {wusb.autoWriteCfg, "config"}};
    for (const auto& [on, name] : all)
        if (on == 1) items += std::string(items.empty() ? "" : ",") + name;
    return items;
}

void describeProcess(RunInfo& i, const std::string& station)
{
    char host[256] = {};
    // One byte less than the zeroed array is offered, so a name that fills it still ends in a
    // zero.
    gethostname(host, sizeof host - 1);
    i.host = host;
    i.station = station.empty() ? i.host : station;
    // An effective user id without an account entry, as can happen in a container, is recorded as
    // its number.
    if (const passwd* pw = getpwuid(geteuid()))
        i.user = pw->pw_name;
    else
        i.user = std::to_string(geteuid());
    i.pid = long(getpid());
}

} // namespace record
