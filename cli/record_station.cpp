// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_station.h"

#include "buffer/buffer_sums.h"
#include "buffer/serial_rules.h"
#include "commands.h"
#include "common/buffers.h"
#include "common/wusb.h"
#include "link/cusb.h"
#include "link/replies.h"
#include "output.h"
#include "run_state.h"
#include "session.h"

#include <pwd.h>
#include <unistd.h>

#include <thread>

namespace {
constexpr auto retryPeriod = std::chrono::seconds(1);
} // namespace

RecordStation::~RecordStation() = default;

bool RecordStation::wanted() const
{
    return !c_.opt.recordTarget.empty();
}

record::RunInfo stationRunInfo(CommandContext& c, const std::string& command)
{
    record::RunInfo i;
    i.command = command;
    // The programmer this run drives: the chosen one, else the first on the bus.
    i.programmerPath = usbDevicePath();
    if (i.programmerPath.empty()) {
        const std::vector<std::string> paths = usbListProgrammers();
        if (!paths.empty()) i.programmerPath = paths.front();
    }
    VersionsReply versions;
    if (readProgrammerVersions(versions)) i.programmerSerial = versions.infoText;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    i.host = host;
    i.station = c.opt.station.empty() ? i.host : c.opt.station;
    if (const passwd* pw = getpwuid(geteuid()))
        i.user = pw->pw_name;
    else
        i.user = std::to_string(geteuid());
    i.pid = long(getpid());
    i.pool = c.opt.pool;
    return i;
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

void placePoolNumber(uint32_t addr, const record::Taken& number)
{
    const std::vector<uint8_t> bytes = number.bytes();
    for (size_t i = 0; i < bytes.size() && addr + i < UserBuffSize; ++i)
        UserBuff[addr + i] = bytes[i];
    serialLoadValue(wusb, UserBuff, UserBuffSize);
    userDataCheckSum();
}

bool applyPoolNumbering(const record::PoolSpec& pool, uint32_t addr, uint32_t step, uint32_t quantity,
                        std::string& reason)
{
    SerialSpec numbering;
    numbering.addr = addr;
    numbering.size = uint8_t(pool.width);
    numbering.step = step;
    numbering.byteOrder = pool.byteOrder;
    numbering.value.assign(pool.width, 0);
    return applySerial(numbering, quantity, reason);
}

bool RecordStation::blockStored(const record::Taken& block)
{
    for (;;) {
        if (rec_->blockStored(block)) {
            back();
            return true;
        }
        rec_->reconnect();
        away(rec_->error());
        // Left reserved, the block is spoiled when the run ends: never given again.
        if (cliStopRequested()) return false;
        std::this_thread::sleep_for(retryPeriod);
    }
}

bool RecordStation::open()
{
    std::string why;
    rec_ = record::ProductionRecord::open(c_.opt.recordTarget, why);
    if (!rec_) {
        c_.printer.error("production record: " + why);
        return false;
    }
    uint64_t spoiled = 0;
    if (!rec_->reclaim(&spoiled)) {
        c_.printer.error("production record: " + rec_->error());
        return false;
    }
    if (spoiled > 0)
        c_.printer.line("production record: " + std::to_string(spoiled) +
                            " number(s) of runs that ended without reporting them are spoiled",
                        2, "record_spoiled");
    pool_ = c_.opt.pool;
    if (!pool_.empty() && !rec_->pool(pool_, poolState_)) {
        c_.printer.error("production record: " + rec_->error());
        return false;
    }
    return true;
}

bool RecordStation::beginRun(const record::RunInfo& info)
{
    if (!rec_->beginRun(info, run_)) {
        c_.printer.error("production record: " + rec_->error());
        return false;
    }
    return true;
}

bool RecordStation::retryDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (isAway_ && now - lastTry_ < retryPeriod) return false;
    lastTry_ = now;
    return true;
}

void RecordStation::away(const std::string& why)
{
    if (isAway_) return;
    isAway_ = true;
    c_.printer.line("production record unavailable (" + why + "): no further chip until it is back", 1,
                    "record_unavailable");
}

void RecordStation::back()
{
    if (!isAway_) return;
    isAway_ = false;
    c_.printer.line("production record back: going on", 0, "record_back");
}

bool RecordStation::flush()
{
    while (!held_.empty()) {
        if (!rec_->recordChip(held_.front())) {
            // The connection may be the trouble: take it up again next time.
            rec_->reconnect();
            away(rec_->error());
            return false;
        }
        held_.pop_front();
    }
    return true;
}

RecordStation::Ready RecordStation::beforeChip(uint32_t n, std::optional<record::Taken>& number)
{
    number.reset();
    if (!rec_) return Ready::go;
    if (!retryDue()) return Ready::wait;
    if (isAway_ && !rec_->reconnect()) return Ready::wait;
    if (!flush()) return Ready::wait;
    if (pool_.empty()) {
        back();
        return Ready::go;
    }
    record::Taken t;
    switch (rec_->take(run_, pool_, c_.opt.reuseSpoiled, t)) {
    case record::TakeOutcome::taken:
        back();
        number = t;
        return Ready::go;
    case record::TakeOutcome::poolEmpty:
        back();
        c_.printer.error("the pool " + pool_ + " has no number left: the line stops before chip " +
                         std::to_string(n));
        return Ready::poolEmpty;
    case record::TakeOutcome::failed:
        break;
    }
    rec_->reconnect();
    away(rec_->error());
    return Ready::wait;
}

RecordStation::Ready RecordStation::takeBlock(uint64_t count, record::Taken& block)
{
    for (;;) {
        switch (rec_->takeBlock(run_, pool_, count, block)) {
        case record::TakeOutcome::taken:
            back();
            return Ready::go;
        case record::TakeOutcome::poolEmpty:
            c_.printer.error("the pool " + pool_ + " has fewer than " + std::to_string(count) +
                             " numbers left");
            return Ready::poolEmpty;
        case record::TakeOutcome::failed:
            break;
        }
        rec_->reconnect();
        away(rec_->error());
        if (cliStopRequested()) return Ready::failed;
        std::this_thread::sleep_for(retryPeriod);
    }
}

void RecordStation::afterChip(record::ChipRow row)
{
    if (!rec_) return;
    row.run = run_;
    held_.push_back(std::move(row));
    if (!isAway_) flush();
}

bool RecordStation::finish()
{
    if (!rec_ || ended_) return true;
    while (!held_.empty()) {
        if (isAway_) rec_->reconnect();
        if (flush()) break;
        if (cliStopRequested()) {
            for (const record::ChipRow& r : held_)
                c_.printer.error("production record: the row of chip " + std::to_string(r.index) +
                                 " could not be written; its number stays spoiled and its result unknown");
            return false;
        }
        std::this_thread::sleep_for(retryPeriod);
    }
    back();
    for (;;) {
        if (rec_->endRun(run_)) break;
        rec_->reconnect();
        away(rec_->error());
        if (cliStopRequested()) return true; // the next run's start spoils what it left
        std::this_thread::sleep_for(retryPeriod);
    }
    ended_ = true;
    return true;
}
