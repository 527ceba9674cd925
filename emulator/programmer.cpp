// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/programmer.h"

#include "common/log.h"
#include "common/wusb.h"
#include "emulator/packet_rules.h"
#include "emulator/programmer_internal.h"
#include "emulator/programmer_replies.h"
#include "engine/firmware_image.h"
#include "link/protocol.h"

#include <algorithm>
#include <cstring>

namespace emu {

using namespace detail;

// Builds the memory image before any thread exists: flash starts erased at 0xFF, then the core
// image and, if configured, an application are copied in at their offsets from flashBase. No
// application name leaves that area erased.
Programmer::Programmer(ProgrammerConfig config) : cfg_(std::move(config))
{
    flash_.assign(flashSize, 0xFF);
    digits_ = cfg_.coreDigits;
    // The three version digits become one number, so the default {4, 4, 7} gives 100*4 + 10*4 + 7
    // = 447.
    const auto core =
        make_firmware_image(firmwareKindCore, mainCoreName, 100 * digits_[0] + 10 * digits_[1] + digits_[2]);
    std::copy(core.begin(), core.end(), flash_.begin() + (coreMainStart - flashBase));
    if (!cfg_.initialApp.empty()) {
        const auto app = make_firmware_image(firmwareKindApp, cfg_.initialApp, firmwareDefaultVersion);
        std::copy(app.begin(), app.end(), flash_.begin() + (coreAppStart - flashBase));
    }
    // newReply() copies the tail of the last reply into each new one, so lastReply_ needs contents
    // before the first exchange.
    std::memcpy(lastReply_.data(), usbOkCmd, usbPassLen);
    // Started last, because timerLoop() uses the lock, the timer list and the other members at
    // once.
    timer_ = std::thread([this] { timerLoop(); });
}

Programmer::~Programmer()
{
    {
        // stopping_ is set under the lock so that the timer thread cannot test it, miss the notify
        // and then sleep for good. Timers still waiting are not run.
        std::lock_guard lk(m_);
        stopping_ = true;
    }
    timerCv_.notify_all();
    timer_.join();
}

// ---- USB function -----------------------------------------------------------

ControlReply Programmer::control(const UsbSetup& s)
{
    // attached_ is atomic, so it can be read here before the lock is taken.
    if (!attached_) return {true, {}};
    std::lock_guard lk(m_);
    log(TransferLogEntry::Event, s.wLength, true, "control " + std::to_string(s.bRequest));
    // The one request that is answered returns the low byte of wValue: 0x0107 comes back as 0x07.
    if (s.bmRequestType == usbCtrlRequestType && s.bRequest == usbCtrlRequest && s.wIndex == usbCtrlIndex)
        return {false, {uint8_t(s.wValue)}};
    return {true, {}};
}

bool Programmer::attached() const
{
    return attached_;
}

uint32_t Programmer::attachCount() const
{
    return attachCount_;
}

// The wait ends at once when the caller is the draining thread itself, that is, a sink that
// replaces the sink. Without that exception it would wait for its own call to finish.
void Programmer::setInSink(InSink sink)
{
    std::unique_lock lk(m_);
    sink_ = std::move(sink);
    // A drain under way may still hold the old sink: once this returns the
    // old sink is never called again, so its owner may go away.
    drainCv_.wait(lk, [this] { return !draining_ || drainer_ == std::this_thread::get_id(); });
}

void Programmer::busReset()
{
    std::lock_guard lk(m_);
    cmd_.clear();
    data_.clear();
    phase_ = DataPhase::None;
    expect_ = 0;
    // Packets the previous opener sent while an answer was pending get no
    // answers the new one would take for its own.
    held_.clear();
}

// Parses the transfer under the lock, or queues it while a late answer is pending, and sends the
// resulting output afterwards. False means the device is off the bus or a stall fault hit this
// transfer.
bool Programmer::bulkOut(const uint8_t* data, size_t len)
{
    bool stall = false;
    // Full-speed bulk moves 64-byte packets; a transfer that is not a whole
    // number of them (or a zero-length packet) ends with a short packet.
    const bool shortEnd = len % usbPacketLen != 0;
    {
        std::lock_guard lk(m_);
        if (!attached_) return false;
        if (busy_)
            held_.push_back({std::vector<uint8_t>(data, data + len), shortEnd || len == 0});
        else
            feed(data, len, shortEnd || len == 0, stall);
    }
    // Outside the lock's scope because drain() takes m_ itself and the mutex is not recursive.
    drain();
    return !stall;
}

// Replays queued transfers in arrival order until one of them makes the exchange late again or
// takes the device off the bus.
void Programmer::feedHeld()
{
    while (!busy_ && !held_.empty() && attached_) {
        // Taken off the queue before feed() runs, since feed() may push the unread rest back to
        // the front and a detach clears the whole queue.
        HeldTransfer t = std::move(held_.front());
        held_.pop_front();
        // bulkOut() has already returned for this transfer, so a stall can no longer be reported
        // and is discarded.
        bool stall = false;
        feed(t.bytes.data(), t.bytes.size(), t.shortEnd, stall);
    }
}

void Programmer::endOfTransfer()
{
    // A short packet ends the transfer: a command or data block still
    // incomplete then is not acted on.
    if (!cmd_.empty()) {
        cmd_.clear();
        // A truncated command still counts as an exchange, which keeps the log and the fault
        // script's numbering in step with it. The code and operation are zeroed because no whole
        // packet gave them.
        ++exchange_;
        curCmd_ = curOp_ = 0;
        ++refusals_;
        log(TransferLogEntry::Refused, 0, false, "short packet ended the command");
        emitRefusal();
    } else if (phase_ != DataPhase::None && phase_ != DataPhase::Discard) {
        refuseData("short packet ended the data block");
    } else if (phase_ == DataPhase::Discard) {
        data_.clear();
        phase_ = DataPhase::None;
        expect_ = 0;
        // The refusal was counted when the packet was refused, so only the reply that was owed is
        // sent here.
        if (discardFinal_) emitRefusal();
    }
}

// Splits the byte stream into 64-byte commands and the data phases that follow them. cmd_ and
// data_ keep partial input between calls, so a command or block may span several transfers, and
// one transfer may hold a command and its data.
void Programmer::feed(const uint8_t* data, size_t len, bool shortEnd, bool& stall)
{
    size_t i = 0;
    while (i < len && attached_) {
        if (busy_) {
            // A late answer is pending: the firmware reads nothing more until
            // it has sent it. The rest of this transfer goes first.
            held_.push_front({std::vector<uint8_t>(data + i, data + len), shortEnd});
            return;
        }
        if (phase_ == DataPhase::None) {
            const size_t take = std::min(usbPacketLen - cmd_.size(), len - i);
            cmd_.insert(cmd_.end(), data + i, data + i + take);
            i += take;
            // An incomplete packet stays in cmd_ for the next call, unless endOfTransfer() drops
            // it.
            if (cmd_.size() < usbPacketLen) continue;
            std::copy(cmd_.begin(), cmd_.end(), pkt_.begin());
            cmd_.clear();
            ++exchange_;
            curCmd_ = pkt_[pktCmdCode];
            curOp_ = curCmd_ == cmdChip ? pkt_[pktChipOp] : 0;
            // Fault flags belong to one exchange, so what the previous one did not use up is
            // cleared before the script is asked about this one.
            fDrop_ = fNoPass_ = fCorrupt_ = fIdFail_ = false;
            fDelayMs_ = 0;
            bool cut = false;
            unsigned cutMs = 0;
            for (const FaultHit& h : faults_.faultsFor(exchange_)) {
                log(TransferLogEntry::Fault, 0, false, faultKindName(h.kind));
                switch (h.kind) {
                case FaultKind::Drop:
                    fDrop_ = true;
                    break;
                case FaultKind::NoPass:
                    fNoPass_ = true;
                    break;
                case FaultKind::Corrupt:
                    fCorrupt_ = true;
                    break;
                case FaultKind::Delay:
                    // Several delays on one exchange add up: 100 ms and 250 ms hold the answer for
                    // 350 ms.
                    fDelayMs_ += h.argMs;
                    break;
                case FaultKind::Stall:
                    stall = true;
                    break;
                case FaultKind::Cut:
                    cut = true;
                    cutMs = h.argMs;
                    break;
                case FaultKind::IdFail:
                    fIdFail_ = true;
                    break;
                }
            }
            log(TransferLogEntry::Command, usbPacketLen, true, "");
            // A cut comes before a stall and before command(), so the packet has no effect.
            // detachLocked() has cleared the parser state, and the rest of the transfer is lost
            // with it.
            if (cut) {
                detachLocked(cutMs);
                return;
            }
            if (stall) {
                // The packet is refused; the rest of this transfer with it.
                return;
            }
            // Reset before each command. command() or the data phase may raise it to 0 or more,
            // which sends later output to lateBatch_.
            lateMs_ = -1;
            command();
        } else {
            // Takes no more than the data phase still needs, so bytes beyond it are read as the
            // next command.
            const size_t take = std::min(expect_ - data_.size(), len - i);
            data_.insert(data_.end(), data + i, data + i + take);
            i += take;
            if (data_.size() < expect_) continue;
            log(TransferLogEntry::OutData, data_.size(), true, "");
            dataDone();
        }
        // With a data phase still open the exchange is not over, so holding back waits until the
        // last block has been handled.
        if (lateMs_ >= 0 && phase_ == DataPhase::None) {
            // The exchange answers late: hold its output back and read no
            // further input until it is out.
            double ms = lateMs_ + fDelayMs_;
            auto batch = std::move(lateBatch_);
            lateBatch_.clear();
            lateMs_ = -1;
            busy_ = true;
            schedule(ms, [this, batch = std::move(batch)]() mutable {
                for (auto& item : batch)
                    outbox_.push_back(std::move(item));
                // Cleared before feedHeld(), which does nothing while busy_ is set. The held
                // answer is already in the outbox by then, so the answers to queued commands
                // follow it.
                busy_ = false;
                feedHeld();
            });
        }
    }
    // When busy, any unread rest sits in held_ with its short-end flag and is ended when replayed.
    if (shortEnd && !busy_ && attached_) endOfTransfer();
}

// ---- output -------------------------------------------------------------------

std::vector<uint8_t> Programmer::newReply(bool pass)
{
    std::vector<uint8_t> r(usbPacketLen, 0);
    std::memcpy(r.data(), pass ? usbOkCmd : replyFailStatus, usbPassLen);
    std::copy(lastReply_.begin() + rplRepeatFirst, lastReply_.end(), r.begin() + rplRepeatFirst);
    return r;
}

// The choice is made at the moment of the call: output emitted before answerLater() goes out at
// once, output emitted after it waits with the batch.
void Programmer::emit(std::vector<uint8_t> data, bool zlp)
{
    if (lateMs_ >= 0)
        lateBatch_.push_back({std::move(data), zlp});
    else
        outbox_.push_back({std::move(data), zlp});
}

void Programmer::emitReply(std::vector<uint8_t> reply)
{
    // The copy has no bound of its own, so a reply must not be longer than the 64 bytes of
    // lastReply_.
    std::copy(reply.begin(), reply.end(), lastReply_.begin());
    log(TransferLogEntry::Reply, reply.size(), replyPasses(reply.data()), "");
    emit(std::move(reply), true);
}

// With result false the reply bypasses emitResult(), so the exchange's one-time faults stay armed
// for the reply that carries the result.
void Programmer::emitRefusal(bool result)
{
    auto r = newReply(false);
    std::memcpy(r.data(), replyErrorStatus, usbPassLen);
    if (result)
        emitResult(std::move(r));
    else
        emitReply(std::move(r));
}

void Programmer::refuse(const char* why)
{
    ++refusals_;
    log(TransferLogEntry::Refused, usbPacketLen, false, why);
    // The block the host sends after the packet is read and dropped, so the
    // next packet is found where the host puts it.
    const CommandShape* s = commandShape(pkt_.data());
    // Both lookups use pkt_, which still holds the refused packet because nothing new is parsed
    // until command() returns.
    const size_t out = outDataLength(pkt_.data());
    if (s && out) {
        if (s->firstReply) emitRefusal(false);
        phase_ = DataPhase::Discard;
        expect_ = out;
        data_.clear();
        discardFinal_ = s->finalReply;
        return;
    }
    emitRefusal();
}

// The block is dropped and the parser returns to waiting for a command. A command whose shape has
// no final reply gets no answer, only the count and the log entry.
void Programmer::refuseData(const char* why)
{
    ++refusals_;
    log(TransferLogEntry::Refused, data_.size(), false, why);
    const CommandShape* s = commandShape(pkt_.data());
    data_.clear();
    phase_ = DataPhase::None;
    expect_ = 0;
    if (s && s->finalReply) emitRefusal();
}

// Applies the exchange's faults in a fixed order: failed status, spoiled byte, delay, drop. Each
// flag is cleared once used, so it hits a single reply.
void Programmer::emitResult(std::vector<uint8_t> reply)
{
    if (fNoPass_) {
        std::memcpy(reply.data(), replyFailStatus, usbPassLen);
        fNoPass_ = false;
    }
    // Exchanges with a data phase have their data corrupted, not a reply.
    const bool movesData =
        (curCmd_ == cmdChip &&
         (curOp_ == opRead || curOp_ == opWrit || curOp_ == opReadOtpSecReg || curOp_ == opWriteOtpSecReg)) ||
        curCmd_ == cmdUserRead || curCmd_ == cmdUserWrit || curCmd_ == cmdCoreRead ||
        curCmd_ == cmdCoreWrit || curCmd_ == cmdWorkRead || curCmd_ == cmdWorkWrit ||
        curCmd_ == cmdOptionDownLoad || curCmd_ == cmdOptionUpLoad;
    if (fCorrupt_ && !movesData) {
        // No data phase to hit: spoil a reply byte behind the status.
        const uint32_t at = rplRepeatFirst + faults_.draw(uint32_t(usbPacketLen - rplRepeatFirst));
        // Flips a single bit. The spoiled reply also becomes lastReply_, so newReply() carries the
        // changed byte on into following replies.
        reply[at] ^= uint8_t(1u << faults_.draw(8));
        fCorrupt_ = false;
    }
    // A delay fault must make the exchange late before emitReply() runs, or the reply would go
    // straight to the outbox. feed() adds the delay itself.
    if (fDelayMs_ && lateMs_ < 0) lateMs_ = 0;
    if (fDrop_) {
        fDrop_ = false;
        // The firmware believes it has sent the dropped reply, so the next replies repeat its tail
        // all the same.
        std::copy(reply.begin(), reply.end(), lastReply_.begin());
        log(TransferLogEntry::Fault, reply.size(), replyPasses(reply.data()), "reply dropped");
        return;
    }
    emitReply(std::move(reply));
}

void Programmer::emitData(std::vector<uint8_t> data)
{
    // An empty block leaves the fault armed, as there is no byte to pick.
    if (fCorrupt_ && !data.empty()) {
        const uint32_t at = faults_.draw(uint32_t(data.size()));
        data[at] ^= uint8_t(1u << faults_.draw(8));
        fCorrupt_ = false;
        log(TransferLogEntry::Fault, data.size(), false, "data byte " + std::to_string(at) + " corrupted");
    }
    log(TransferLogEntry::InData, data.size(), true, "");
    emit(std::move(data), true);
}

void Programmer::answerLater(double ms)
{
    // Calls within one exchange keep the longest time: 20 ms and then 5 ms gives 20. Zero leaves
    // lateMs_ at -1, and the answer goes out at once.
    if (ms > 0) lateMs_ = std::max(lateMs_, ms);
}

// One thread at a time hands output to the sink. Items that others add meanwhile are picked up by
// the running loop, because the outbox is tested under the same lock that clears draining_.
void Programmer::drain()
{
    std::unique_lock lk(m_);
    if (draining_) return; // the thread already draining keeps the order
    draining_ = true;
    drainer_ = std::this_thread::get_id();
    while (!outbox_.empty()) {
        OutItem item = std::move(outbox_.front());
        outbox_.pop_front();
        // The sink is copied and called without the lock, so it may call back into this class.
        // With no sink set the item is dropped.
        InSink sink = sink_;
        lk.unlock();
        if (sink) sink(std::move(item.data), item.zlp);
        lk.lock();
    }
    draining_ = false;
    drainCv_.notify_all();
}

void Programmer::log(TransferLogEntry::Kind kind, size_t len, bool pass, std::string note)
{
    // Indexed by TransferLogEntry::Kind, so the order must match the enum.
    static const char* const kindNames[] = {"command", "out-data", "reply",  "in-data",
                                            "fault",   "event",    "refused"};
    logSpew(LogLayer::emulator, "transfer %s %zu bytes, exchange %llu, code %u op %u%s%s%s", kindNames[kind],
            len, (unsigned long long)exchange_, unsigned(curCmd_), unsigned(curOp_), pass ? "" : ", no pass",
            note.empty() ? "" : ": ", note.c_str());
    // The log keeps the newest logLimit entries and drops the oldest.
    if (log_.size() >= logLimit) log_.pop_front();
    log_.push_back({kind, exchange_, curCmd_, curOp_, len, pass, std::move(note)});
}

// ---- firmware and areas ------------------------------------------------------------

bool Programmer::coreAddr(uint32_t start, uint32_t end, bool write) const
{
    // end is exclusive and the range must lie whole within one area. Empty or reversed ranges and
    // those that run from one area into another are refused.
    if (start >= end) return false;
    // The running main core cannot rewrite itself; it only reads it back.
    auto in = [&](uint32_t a, uint32_t b) { return start >= a && end <= b; };
    if (in(coreAppStart, coreAppEnd) || in(coreUpdateStart, coreUpdateEnd)) return true;
    return !write && in(coreMainStart, coreMainEnd);
}

bool Programmer::workAddr(uint32_t start, uint32_t end) const
{
    return start < end && start >= workSecRegStart && end <= coreAppStart;
}

uint8_t* Programmer::flashAt(uint32_t addr)
{
    // There is no range check, so callers must have validated the address. 0x08004000 maps to
    // offset 0x4000.
    return flash_.data() + (addr - flashBase);
}

void Programmer::userEnsure(uint64_t end)
{
    // Only grows, and fills new bytes with 0xFF as erased memory. end is one past the last byte
    // needed.
    if (user_.size() < end) user_.resize(size_t(end), 0xFF);
}

std::string Programmer::appNameLocked() const
{
    firmware_header h;
    const uint8_t* app = flash_.data() + (coreAppStart - flashBase);
    if (parse_firmware_header(app, coreAppEnd - coreAppStart, h) != firmware_check::ok ||
        h.kind != firmwareKindApp)
        return "";
    return h.trimmedName();
}

void Programmer::restart(bool toBoot)
{
    // The reply goes out first; then the device leaves the bus. The boot
    // loader installs a complete, undamaged core update on its way back.
    log(TransferLogEntry::Event, 0, true,
        toBoot ? "restart into the boot loader" : "restart into the application");
    // Tied to the current epoch: if the device leaves the bus within these 50 ms, the restart is
    // dropped.
    schedule(50, [this, toBoot] {
        if (toBoot) {
            firmware_header h;
            const uint8_t* img = flashAt(coreUpdateStart);
            if (verify_firmware_image(img, mainCoreImageSize, &h) == firmware_check::ok &&
                h.kind == firmwareKindCore) {
                std::copy(img, img + mainCoreImageSize, flashAt(coreMainStart));
                digits_ = {h.version[0], h.version[1], h.version[2]};
                log(TransferLogEntry::Event, mainCoreImageSize, true, "core update installed");
            } else {
                log(TransferLogEntry::Event, 0, false, "no valid core update");
            }
        }
        // At least 1 ms, because detachLocked() takes 0 as staying off the bus.
        detachLocked(std::max(1u, cfg_.restartMs));
    });
}

void Programmer::detachLocked(unsigned backAfterMs)
{
    attached_ = false;
    // Makes every timer scheduled under the old epoch void, so a late answer from before the
    // detach cannot appear after the return.
    ++epoch_;
    outbox_.clear();
    lateBatch_.clear();
    lateMs_ = -1;
    held_.clear();
    busy_ = false;
    cmd_.clear();
    data_.clear();
    phase_ = DataPhase::None;
    expect_ = 0;
    log(TransferLogEntry::Event, 0, true, "left the bus");
    if (backAfterMs)
        schedule(
            backAfterMs,
            [this] {
                attached_ = true;
                ++attachCount_;
                log(TransferLogEntry::Event, 0, true, "back on the bus");
            },
            true);
}

// Must be called with m_ held. Times are real milliseconds here, and fractions are kept down to a
// microsecond: 0.5 ms becomes 500.
void Programmer::schedule(double ms, std::function<void()> fn, bool keepOverDetach)
{
    const auto due = Clock::now() + std::chrono::microseconds(int64_t(ms * 1000));
    timers_.push_back({due, keepOverDetach ? ~uint64_t(0) : epoch_, std::move(fn)});
    timerCv_.notify_all();
}

// Sleeps until the earliest timer is due. After each wait it searches again, since the wake-up may
// come from a new, earlier timer, from shutdown or from nothing at all.
void Programmer::timerLoop()
{
    std::unique_lock lk(m_);
    while (!stopping_) {
        if (timers_.empty()) {
            timerCv_.wait(lk);
            continue;
        }
        auto it = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timed& a, const Timed& b) { return a.due < b.due; });
        // A copy: the wait lets schedule() in, whose push_back may move the
        // vector and leave any reference into it dangling.
        const auto due = it->due;
        if (Clock::now() < due) {
            timerCv_.wait_until(lk, due);
            continue;
        }
        Timed t = std::move(*it);
        timers_.erase(it);
        if (t.epoch != ~uint64_t(0) && t.epoch != epoch_) continue; // the device left the bus meanwhile
        // Callbacks run with m_ held, so they may use the internal methods but not the public ones
        // that lock. Their output is sent by the drain() that follows, once the lock is released.
        t.fn();
        lk.unlock();
        drain();
        lk.lock();
    }
}

// ---- control operations -------------------------------------------------------------

void Programmer::insertChip(std::unique_ptr<Chip> chip)
{
    std::lock_guard lk(m_);
    chip_ = std::move(chip);
    // Preparation belongs to the chip that was in the socket, so the new one must be prepared
    // again.
    prepared_ = false;
    serialWritten_ = false;
}

std::unique_ptr<Chip> Programmer::removeChip()
{
    std::lock_guard lk(m_);
    serialWritten_ = false;
    prepared_ = false;
    // Moving leaves chip_ null, which marks the socket empty. An empty socket returns nullptr.
    return std::move(chip_);
}

bool Programmer::hasChip() const
{
    std::lock_guard lk(m_);
    return chip_ != nullptr;
}

void Programmer::withChip(const std::function<void(Chip*)>& f)
{
    std::lock_guard lk(m_);
    // f must not call any method that locks m_, such as hasChip(), or it deadlocks. The pointer
    // should not be kept after f returns, as another thread may then remove the chip.
    f(chip_.get());
}

void Programmer::setBadPins(uint8_t mask)
{
    std::lock_guard lk(m_);
    badPins_ = mask;
}

void Programmer::setPinCode(std::optional<uint8_t> code)
{
    std::lock_guard lk(m_);
    pinOverride_ = code;
}

void Programmer::unplug()
{
    std::lock_guard lk(m_);
    // Zero schedules no return.
    detachLocked(0);
}

void Programmer::replug()
{
    std::lock_guard lk(m_);
    // A device already on the bus is left alone, so attachCount() is not raised for an attach that
    // did not happen.
    if (attached_) return;
    attached_ = true;
    ++attachCount_;
    log(TransferLogEntry::Event, 0, true, "plugged in");
}

void Programmer::setTimeScale(double scale)
{
    std::lock_guard lk(m_);
    cfg_.timeScale = std::max(0.0, scale);
}

bool Programmer::setFaultScript(const std::string& script, std::string* error)
{
    std::lock_guard lk(m_);
    const bool ok = faults_.parse(script, error);
    // The next command becomes exchange 1, which the script's numbers refer to. The count restarts
    // even when the script is rejected.
    exchange_ = 0;
    return ok;
}

std::vector<TransferLogEntry> Programmer::transferLog() const
{
    std::lock_guard lk(m_);
    return {log_.begin(), log_.end()};
}

void Programmer::clearLog()
{
    std::lock_guard lk(m_);
    log_.clear();
}

uint64_t Programmer::exchanges() const
{
    std::lock_guard lk(m_);
    return exchange_;
}

uint64_t Programmer::refusals() const
{
    std::lock_guard lk(m_);
    return refusals_;
}

bool Programmer::chipPrepared() const
{
    std::lock_guard lk(m_);
    return prepared_;
}

std::vector<uint8_t> Programmer::settings() const
{
    std::lock_guard lk(m_);
    return settings_;
}

std::array<uint8_t, 3> Programmer::coreDigits() const
{
    std::lock_guard lk(m_);
    return digits_;
}

std::string Programmer::appName() const
{
    std::lock_guard lk(m_);
    return appNameLocked();
}

std::vector<uint8_t> Programmer::readMemory(uint32_t addr, size_t len) const
{
    std::lock_guard lk(m_);
    std::vector<uint8_t> out(len, 0xFF);
    for (size_t i = 0; i < len; ++i) {
        // Widened to 64 bits so that a read past 0xFFFFFFFF does not wrap round to the user area
        // but gives 0xFF.
        const uint64_t a = uint64_t(addr) + i;
        // user_ is only as long as its use so far, so user addresses beyond that fall through and
        // keep the 0xFF fill.
        if (a < user_.size())
            out[i] = user_[size_t(a)];
        else if (a >= flashBase && a < uint64_t(flashBase) + flashSize)
            out[i] = flash_[size_t(a - flashBase)];
    }
    return out;
}

std::vector<uint8_t> Programmer::serialCounter() const
{
    std::lock_guard lk(m_);
    return serialValue_;
}

uint32_t Programmer::serialChipsNumbered() const
{
    std::lock_guard lk(m_);
    return serialCount_;
}

} // namespace emu
