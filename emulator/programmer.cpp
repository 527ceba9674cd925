#include "emulator/programmer.h"

#include "common/wusb.h"
#include "firmware_image.h"
#include "emulator/programmer_replies.h"
#include "link/protocol.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

constexpr uint32_t flashBase = 0x08000000;
constexpr uint32_t flashSize = coreUpdateEnd - flashBase;
constexpr size_t logLimit = 200000;

uint32_t unsignedSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

uint32_t signedSum(const uint8_t* p, size_t n)
{
    int32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += int8_t(p[i]);
    return uint32_t(s);
}

bool uniform(const uint8_t* p, size_t n)
{
    return n == 0 || std::all_of(p, p + n, [&](uint8_t b) { return b == p[0]; });
}

bool tagIs(const uint8_t* pkt, const char* tag)
{
    return std::memcmp(pkt + pktTag, tag, usbTagLen) == 0;
}

} // namespace

Programmer::Programmer(ProgrammerConfig config) : cfg_(std::move(config))
{
    flash_.assign(flashSize, 0xFF);
    digits_ = cfg_.coreDigits;
    const auto core = make_firmware_image(firmwareKindCore, mainCoreName, 100 * digits_[0] + 10 * digits_[1] + digits_[2]);
    std::copy(core.begin(), core.end(), flash_.begin() + (coreMainStart - flashBase));
    if (!cfg_.initialApp.empty()) {
        const auto app = make_firmware_image(firmwareKindApp, cfg_.initialApp, firmwareDefaultVersion);
        std::copy(app.begin(), app.end(), flash_.begin() + (coreAppStart - flashBase));
    }
    std::memcpy(lastReply_.data(), usbOkCmd, usbPassLen);
    timer_ = std::thread([this] { timerLoop(); });
}

Programmer::~Programmer()
{
    {
        std::lock_guard lk(m_);
        stopping_ = true;
    }
    timerCv_.notify_all();
    timer_.join();
}

// ---- USB function -----------------------------------------------------------

ControlReply Programmer::control(const UsbSetup& s)
{
    if (!attached_) return {true, {}};
    std::lock_guard lk(m_);
    log(TransferLogEntry::Event, s.wLength, true, "control " + std::to_string(s.bRequest));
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
}

bool Programmer::bulkOut(const uint8_t* data, size_t len)
{
    bool stall = false;
    {
        std::lock_guard lk(m_);
        if (!attached_) return false;
        if (busy_) held_.insert(held_.end(), data, data + len);
        else feed(data, len, stall);
    }
    drain();
    return !stall;
}

void Programmer::feed(const uint8_t* data, size_t len, bool& stall)
{
    size_t i = 0;
    while (i < len && attached_) {
        if (busy_) {
            // A late answer is pending: the firmware reads nothing more until
            // it has sent it.
            held_.insert(held_.end(), data + i, data + len);
            return;
        }
        if (phase_ == DataPhase::None) {
            const size_t take = std::min(usbPacketLen - cmd_.size(), len - i);
            cmd_.insert(cmd_.end(), data + i, data + i + take);
            i += take;
            if (cmd_.size() < usbPacketLen) continue;
            std::copy(cmd_.begin(), cmd_.end(), pkt_.begin());
            cmd_.clear();
            ++exchange_;
            curCmd_ = pkt_[pktCmdCode];
            curOp_ = curCmd_ == cmdChip ? pkt_[pktChipOp] : 0;
            fDrop_ = fNoPass_ = fCorrupt_ = false;
            fDelayMs_ = 0;
            bool cut = false;
            unsigned cutMs = 0;
            for (const FaultHit& h : faults_.faultsFor(exchange_)) {
                log(TransferLogEntry::Fault, 0, false, faultKindName(h.kind));
                switch (h.kind) {
                case FaultKind::Drop: fDrop_ = true; break;
                case FaultKind::NoPass: fNoPass_ = true; break;
                case FaultKind::Corrupt: fCorrupt_ = true; break;
                case FaultKind::Delay: fDelayMs_ += h.argMs; break;
                case FaultKind::Stall: stall = true; break;
                case FaultKind::Cut:
                    cut = true;
                    cutMs = h.argMs;
                    break;
                }
            }
            log(TransferLogEntry::Command, usbPacketLen, true, "");
            if (cut) {
                detachLocked(cutMs);
                return;
            }
            if (stall) {
                // The packet is refused; the rest of this transfer with it.
                return;
            }
            lateMs_ = -1;
            command();
        } else {
            const size_t take = std::min(expect_ - data_.size(), len - i);
            data_.insert(data_.end(), data + i, data + i + take);
            i += take;
            if (data_.size() < expect_) continue;
            log(TransferLogEntry::OutData, data_.size(), true, "");
            dataDone();
        }
        if (lateMs_ >= 0 && phase_ == DataPhase::None) {
            // The exchange answers late: hold its output back and read no
            // further input until it is out.
            double ms = lateMs_ + fDelayMs_;
            auto batch = std::move(lateBatch_);
            lateBatch_.clear();
            lateMs_ = -1;
            busy_ = true;
            schedule(ms, [this, batch = std::move(batch)]() mutable {
                for (auto& item : batch) outbox_.push_back(std::move(item));
                busy_ = false;
                auto rest = std::move(held_);
                held_.clear();
                bool st = false;
                feed(rest.data(), rest.size(), st);
            });
        }
    }
}

// ---- output -------------------------------------------------------------------

std::vector<uint8_t> Programmer::newReply(bool pass)
{
    std::vector<uint8_t> r(usbPacketLen, 0);
    std::memcpy(r.data(), pass ? usbOkCmd : replyFailStatus, usbPassLen);
    std::copy(lastReply_.begin() + rplRepeatFirst, lastReply_.end(), r.begin() + rplRepeatFirst);
    return r;
}

void Programmer::emit(std::vector<uint8_t> data, bool zlp)
{
    if (lateMs_ >= 0) lateBatch_.push_back({std::move(data), zlp});
    else outbox_.push_back({std::move(data), zlp});
}

void Programmer::emitReply(std::vector<uint8_t> reply)
{
    std::copy(reply.begin(), reply.end(), lastReply_.begin());
    log(TransferLogEntry::Reply, reply.size(), replyPasses(reply.data()), "");
    emit(std::move(reply), true);
}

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
        curCmd_ == cmdUserRead || curCmd_ == cmdUserWrit || curCmd_ == cmdCoreRead || curCmd_ == cmdCoreWrit ||
        curCmd_ == cmdWorkRead || curCmd_ == cmdWorkWrit || curCmd_ == cmdOptionDownLoad || curCmd_ == cmdOptionUpLoad;
    if (fCorrupt_ && !movesData) {
        // No data phase to hit: spoil a reply byte behind the status.
        const uint32_t at = rplRepeatFirst + faults_.draw(uint32_t(usbPacketLen - rplRepeatFirst));
        reply[at] ^= uint8_t(1u << faults_.draw(8));
        fCorrupt_ = false;
    }
    if (fDelayMs_ && lateMs_ < 0) lateMs_ = 0;
    if (fDrop_) {
        fDrop_ = false;
        std::copy(reply.begin(), reply.end(), lastReply_.begin());
        log(TransferLogEntry::Fault, reply.size(), replyPasses(reply.data()), "reply dropped");
        return;
    }
    emitReply(std::move(reply));
}

void Programmer::emitData(std::vector<uint8_t> data)
{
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
    if (ms > 0) lateMs_ = std::max(lateMs_, ms);
}

void Programmer::drain()
{
    std::unique_lock lk(m_);
    if (draining_) return;  // the thread already draining keeps the order
    draining_ = true;
    drainer_ = std::this_thread::get_id();
    while (!outbox_.empty()) {
        OutItem item = std::move(outbox_.front());
        outbox_.pop_front();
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
    if (log_.size() >= logLimit) log_.pop_front();
    log_.push_back({kind, exchange_, curCmd_, curOp_, len, pass, std::move(note)});
}

// ---- commands -----------------------------------------------------------------

void Programmer::command()
{
    const uint8_t* p = pkt_.data();
    const uint32_t start = get_le32(p + pktStartAddr);
    const uint32_t end = get_le32(p + pktEndAddr);
    const size_t blockBytes = size_t(p[pktBlockKb]) * 1024;

    if (tagIs(p, usbStCmd)) {
        curCmd_ = cmdStatus;
        emitResult(newReply(true));
        return;
    }
    if (!tagIs(p, usbTxCmd) && !tagIs(p, usbRxCmd)) {
        auto r = newReply(false);
        std::memcpy(r.data(), replyErrorStatus, usbPassLen);
        emitResult(std::move(r));
        return;
    }

    switch (p[pktCmdCode]) {
    case cmdStatus: emitResult(newReply(true)); return;
    case cmdChip: chipCommand(); return;

    case cmdUserErase: {
        const bool ok = start <= end && end <= cfg_.capacity;
        if (ok && start < end && start < user_.size())
            std::fill(user_.begin() + start, user_.begin() + std::min<size_t>(end, user_.size()), 0xFF);
        emitResult(newReply(ok));
        return;
    }
    case cmdUserWrit:
        if (p[pktFillFlag] == fillFlagUniform) {
            finishUserWrite(std::vector<uint8_t>(blockBytes, p[pktFillValue]));
            return;
        }
        phase_ = DataPhase::UserWrite;
        expect_ = blockBytes;
        data_.clear();
        if (expect_ == 0) dataDone();
        return;
    case cmdUserRead: {
        const bool ok = blockBytes && uint64_t(start) + blockBytes <= cfg_.capacity;
        emitResult(newReply(ok));
        if (!ok) return;
        std::vector<uint8_t> block(blockBytes, 0xFF);
        for (size_t i = 0; i < blockBytes && start + i < user_.size(); ++i) block[i] = user_[start + i];
        if (uniform(block.data(), block.size())) {
            // A uniform block travels as a second reply carrying the fill flag.
            auto r = newReply(true);
            r[rplFillFlag] = fillFlagUniform;
            r[rplFillValue] = block[0];
            emitReply(std::move(r));
        } else {
            emitData(std::move(block));
        }
        return;
    }

    case cmdCoreErase:
    case cmdWorkErase: {
        const bool ok = p[pktCmdCode] == cmdCoreErase ? coreAddr(start, end, true) : workAddr(start, end);
        if (ok) std::fill(flashAt(start), flashAt(start) + (end - start), 0xFF);
        emitResult(newReply(ok));
        return;
    }
    case cmdCoreWrit:
    case cmdWorkWrit:
        emitResult(newReply(true));
        if (blockBytes == 2048 || blockBytes == 4096 || blockBytes == 8192 || blockBytes == 32768) {
            phase_ = DataPhase::CoreWrite;
            expect_ = blockBytes;
            data_.clear();
        }
        return;
    case cmdCoreRead:
    case cmdWorkRead: {
        const bool sized = blockBytes == 2048 || blockBytes == 4096 || blockBytes == 8192 || blockBytes == 32768;
        const bool ok = p[pktCmdCode] == cmdCoreRead ? coreAddr(start, uint32_t(start + blockBytes), false)
                                                     : workAddr(start, uint32_t(start + blockBytes));
        emitResult(newReply(ok || !sized));
        if (ok && sized) emitData(std::vector<uint8_t>(flashAt(start), flashAt(start) + blockBytes));
        return;
    }

    case cmdReadVersions: {
        std::vector<uint8_t> r(usbPacketLen, 0);
        std::memcpy(r.data(), versionTextPrefix, 3);
        r[rplHwKind] = uint8_t(cfg_.hwKind);
        r[4] = ' ';
        r[rplVersionDigit1] = uint8_t('0' + digits_[0]);
        r[6] = '.';
        r[rplVersionDigit2] = uint8_t('0' + digits_[1]);
        r[rplVersionDigit3] = uint8_t('0' + digits_[2]);
        const uint32_t low = std::min(cfg_.capacity, capacityFirstPart);
        put_le32(&r[rplCapacityLow], low);
        put_le32(&r[rplCapacityHigh], cfg_.capacity - low);
        std::memset(&r[rplAppName], ' ', rplAppNameLen);
        const std::string app = appNameLocked();
        std::memcpy(&r[rplAppName], app.data(), std::min(app.size(), rplAppNameLen));
        std::memset(&r[rplInfoText], ' ', rplInfoTextLen);
        std::memcpy(&r[rplInfoText], cfg_.infoText.data(), std::min(cfg_.infoText.size(), rplInfoTextLen));
        emitResult(std::move(r));
        return;
    }
    case cmdOptionDownLoad:
        emitReply(newReply(true));
        phase_ = DataPhase::Settings;
        expect_ = usbSettingsLen;
        data_.clear();
        return;
    case cmdOptionUpLoad: {
        emitResult(newReply(true));
        std::vector<uint8_t> s = settings_;
        s.resize(usbSettingsLen, 0);
        emitData(std::move(s));
        return;
    }
    case cmdResetToBoot:
    case cmdResetToApp:
        emitResult(newReply(true));
        restart(p[pktCmdCode] == cmdResetToBoot);
        return;
    default: {
        auto r = newReply(false);
        std::memcpy(r.data(), replyErrorStatus, usbPassLen);
        emitResult(std::move(r));
        return;
    }
    }
}

void Programmer::chipCommand()
{
    const uint8_t* p = pkt_.data();
    const uint32_t start = get_le32(p + pktStartAddr);
    const uint32_t end = get_le32(p + pktEndAddr);
    const uint32_t smartEnd = get_le32(p + pktSmartEnd);
    Chip* chip = chip_.get();
    auto reply = [&](bool pass) { emitResult(newReply(pass)); };
    // Erase, smart erase and blank check cover [start, smartEnd) when the host
    // names a shorter meaningful part, else [start, end).
    auto rangeEnd = [&]() {
        uint32_t e = (smartEnd && smartEnd < end) ? smartEnd : end;
        return chip ? std::min(e, chip->size()) : e;
    };

    switch (p[pktChipOp]) {
    case opInit: reply(chip != nullptr); return;
    case opUnInit:
        if (serialWritten_) advanceSerial();
        reply(true);
        return;
    case opErase: {
        const bool ok = chip && chip->eraseAll();
        if (chip) answerLater(cfg_.timeScale * nominalEraseMs(chip->size()));
        reply(ok);
        return;
    }
    case opEraseSmart: {
        int64_t erased = chip ? chip->eraseNonBlank(start, rangeEnd()) : -1;
        if (erased >= 0)
            answerLater(cfg_.timeScale * (nominalEraseMs(uint64_t(erased)) + nominalBlankMs(rangeEnd() - start)));
        reply(erased >= 0);
        return;
    }
    case opBlank: {
        if (!chip) {
            reply(false);
            return;
        }
        const uint32_t e = rangeEnd();
        auto r = newReply(true);
        put_le32(&r[rplBlankAddr], 0);
        r[36] = r[38] = 0;
        r[rplBlankFail] = 0;
        r[rplBlankValue] = 0xFF;
        const auto& mem = chip->memory();
        for (uint32_t a = start; a < e; ++a) {
            if (chip->kind() == ChipKind::SpiNand && !chip->blockIsGood(a / chip->params().blockSize)) {
                a = (a / chip->params().blockSize + 1) * chip->params().blockSize - 1;
                continue;
            }
            if (mem[a] != 0xFF) {
                put_le32(&r[rplBlankAddr], a);
                r[rplBlankFail] = 1;
                r[rplBlankValue] = mem[a];
                break;
            }
        }
        answerLater(cfg_.timeScale * nominalBlankMs(e > start ? e - start : 0));
        emitResult(std::move(r));
        return;
    }
    case opRead: {
        if (!chip) {
            reply(false);
            return;
        }
        size_t n = std::min<size_t>(end > start ? end - start : 0, usbBlockLen);
        if (p[pktBlockKb]) n = std::min<size_t>(size_t(p[pktBlockKb]) * 1024, usbBlockLen);
        std::vector<uint8_t> block(n);
        readChipBlock(start, block.data(), n);
        auto r = newReply(true);
        if (uniform(block.data(), n)) {
            r[rplFillFlag] = fillFlagUniform;
            r[rplFillValue] = n ? block[0] : 0xFF;
            emitResult(std::move(r));
            return;
        }
        emitResult(std::move(r));
        emitData(std::move(block));
        return;
    }
    case opWrit: {
        const size_t n = p[pktBlockKb] ? size_t(p[pktBlockKb]) * 1024 : usbBlockLen;
        emitReply(newReply(true));
        if (p[pktFillFlag] == fillFlagUniform) {
            finishChipWrite(std::vector<uint8_t>(n, p[pktFillValue]));
            return;
        }
        phase_ = DataPhase::ChipWrite;
        expect_ = n;
        data_.clear();
        return;
    }
    case opReadCfg: {
        auto r = newReply(chip != nullptr);
        for (int i = 0; i < 3; ++i) r[rplCfgBytes + i] = chip ? chip->statusReg(i) : 0;
        emitResult(std::move(r));
        return;
    }
    case opWritCfg: {
        const bool ok = chip && chip->params().statusRegs > 0;
        if (ok) chip->writeStatusRegs(p + pktPayload + pktPayloadConfigRegs);
        reply(ok);
        return;
    }
    case opReadID_9F:
    case opReadID_90: {
        auto r = newReply(true);
        if (!chip) {
            std::memset(&r[rplIdBytes], idByteNoChip, rplIdLen);
        } else if (p[pktChipOp] == opReadID_9F) {
            const auto id = chip->jedecId();
            std::copy(id.begin(), id.end(), r.begin() + rplIdBytes);
        } else {
            const auto id = chip->manufDeviceId();
            r[rplIdBytes] = id[0];
            r[rplIdBytes + 1] = id[1];
            r[rplIdBytes + 2] = 0;
        }
        emitResult(std::move(r));
        return;
    }
    case opReadPin: {
        auto r = newReply(true);
        uint8_t code = chip ? uint8_t(pinCodeAllContact & ~badPins_) : pinCodeEmpty(chipType());
        if (pinOverride_) code = *pinOverride_;
        r[rplPinCode] = code;
        emitResult(std::move(r));
        return;
    }
    case opReadWorkVolt: {
        auto r = newReply(true);
        uint8_t v = workVoltage_;
        if (!v && settings_.size() == usbSettingsLen) v = settings_[offsetof(wusb_def, voltageCode)];
        r[32] = v ? v : defaultWorkVoltage;
        emitResult(std::move(r));
        return;
    }
    case opWritWorkVolt:
        workVoltage_ = p[pktPayload + pktPayloadVoltage];
        reply(true);
        return;
    case opEraseOtpSecReg: {
        const bool ok = chip && chip->params().secRegSize > 0;
        if (ok) chip->eraseSecurity();
        reply(ok);
        return;
    }
    case opReadOtpSecReg: {
        std::vector<uint8_t> block(usbSecRegLen, 0xFF);
        if (chip) chip->readSecurity(block.data());
        reply(chip && chip->params().secRegSize > 0);
        emitData(std::move(block));
        return;
    }
    case opWriteOtpSecReg:
        emitReply(newReply(true));
        phase_ = DataPhase::SecWrite;
        expect_ = usbSecRegLen;
        data_.clear();
        return;
    case opReadUID_4B: {
        auto r = newReply(chip != nullptr);
        if (chip) {
            const auto uid = chip->uniqueId();
            std::copy(uid.begin(), uid.end(), r.begin() + rplUidBytes);
        } else {
            std::memset(&r[rplUidBytes], idByteNoChip, rplUidLen);
        }
        emitResult(std::move(r));
        return;
    }
    default: {
        auto r = newReply(false);
        std::memcpy(r.data(), replyErrorStatus, usbPassLen);
        emitResult(std::move(r));
        return;
    }
    }
}

void Programmer::dataDone()
{
    std::vector<uint8_t> block = std::move(data_);
    data_.clear();
    const DataPhase phase = phase_;
    phase_ = DataPhase::None;
    expect_ = 0;
    if (fCorrupt_ && !block.empty()) {
        // The block arrives damaged, as after a bad cable.
        const uint32_t at = faults_.draw(uint32_t(block.size()));
        block[at] ^= uint8_t(1u << faults_.draw(8));
        fCorrupt_ = false;
        log(TransferLogEntry::Fault, block.size(), false, "received byte " + std::to_string(at) + " corrupted");
    }
    switch (phase) {
    case DataPhase::ChipWrite: {
        if (unsignedSum(block.data(), block.size()) != get_le32(&pkt_[pktCheckSum])) {
            emitResult(newReply(false));
            return;
        }
        finishChipWrite(std::move(block));
        return;
    }
    case DataPhase::SecWrite: {
        // The packet's checksum covers the host's whole 32 KiB buffer, of
        // which only these 8 KiB travel, so it cannot be checked here.
        const bool ok = chip_ && chip_->params().secRegSize > 0;
        if (ok) chip_->programSecurity(block.data(), block.size());
        emitResult(newReply(ok));
        return;
    }
    case DataPhase::UserWrite: finishUserWrite(block); return;
    case DataPhase::CoreWrite: finishCoreWrite(block); return;
    case DataPhase::Settings:
        settings_ = std::move(block);
        settingsReceived();
        emitResult(newReply(true));
        return;
    case DataPhase::None: return;
    }
}

void Programmer::finishChipWrite(std::vector<uint8_t> block)
{
    const uint32_t start = get_le32(&pkt_[pktStartAddr]);
    if (pkt_[pktFillFlag] == fillFlagUniform && unsignedSum(block.data(), block.size()) != get_le32(&pkt_[pktCheckSum])) {
        emitResult(newReply(false));
        return;
    }
    if (!chip_) {
        emitResult(newReply(false));
        return;
    }
    applySerial(start, block);
    // The part takes the block up to the chip size the settings name; what
    // lies beyond is the host's buffer filler.
    const uint32_t limit = settingsChipSize();
    const size_t n = start >= limit ? 0 : std::min<size_t>(block.size(), limit - start);
    // A 24xx part writes page by page with a few milliseconds each.
    if (chip_->kind() == ChipKind::I2cEeprom) answerLater(cfg_.timeScale * nominalEepromWriteMs(n));
    emitResult(newReply(writeChipBlock(start, block.data(), n)));
}

void Programmer::finishUserWrite(const std::vector<uint8_t>& block)
{
    const uint32_t start = get_le32(&pkt_[pktStartAddr]);
    bool ok = uint64_t(start) + block.size() <= cfg_.capacity;
    if (ok && block.size() == usbBlockLen && unsignedSum(block.data(), block.size()) != get_le32(&pkt_[pktCheckSum]))
        ok = false;
    if (ok) {
        userEnsure(uint64_t(start) + block.size());
        std::copy(block.begin(), block.end(), user_.begin() + start);
    }
    emitResult(newReply(ok));
}

void Programmer::finishCoreWrite(const std::vector<uint8_t>& block)
{
    const uint32_t start = get_le32(&pkt_[pktStartAddr]);
    const uint32_t end = uint32_t(start + block.size());
    const bool core = pkt_[pktCmdCode] == cmdCoreWrit;
    if (!(core ? coreAddr(start, end, true) : workAddr(start, end))) {
        log(TransferLogEntry::Event, block.size(), false, "write outside the area ignored");
        return;
    }
    if ((block.size() == 32768 || block.size() == 2048) &&
        signedSum(block.data(), block.size()) != get_le32(&pkt_[pktCheckSum])) {
        // A damaged block is not written: the boot loader and the application
        // then find the old contents.
        log(TransferLogEntry::Event, block.size(), false, "checksum mismatch, block ignored");
        return;
    }
    std::copy(block.begin(), block.end(), flashAt(start));
}

// ---- chip helpers ---------------------------------------------------------------

uint8_t Programmer::chipType() const
{
    if (settings_.size() == usbSettingsLen && settings_[offsetof(wusb_def, chipType)])
        return settings_[offsetof(wusb_def, chipType)];
    return chip_ ? uint8_t(chip_->kind()) : 1;
}

uint32_t Programmer::settingsChipSize() const
{
    if (settings_.size() == usbSettingsLen) {
        const uint32_t s = get_le32(&settings_[offsetof(wusb_def, chipSize)]);
        if (s) return s;
    }
    return chip_ ? chip_->size() : 0;
}

bool Programmer::mapChipAddr(uint32_t addr, uint32_t& phys) const
{
    // SPI NAND: the application skips bad blocks, so host block n lands in
    // the n-th good block.
    if (chip_->kind() != ChipKind::SpiNand) {
        phys = addr;
        return true;
    }
    const uint32_t bs = chip_->params().blockSize;
    uint32_t want = (addr % chip_->size()) / bs;
    for (uint32_t b = 0; b < chip_->blockCount(); ++b) {
        if (!chip_->blockIsGood(b)) continue;
        if (want-- == 0) {
            phys = b * bs + addr % bs;
            return true;
        }
    }
    return false;
}

void Programmer::readChipBlock(uint32_t start, uint8_t* out, size_t len) const
{
    if (chip_->kind() != ChipKind::SpiNand) {
        chip_->read(start, out, len);
        return;
    }
    const uint32_t bs = chip_->params().blockSize;
    for (size_t done = 0; done < len;) {
        const uint32_t a = uint32_t(start + done);
        const size_t n = std::min<size_t>(len - done, bs - a % bs);
        uint32_t phys = 0;
        if (mapChipAddr(a, phys)) chip_->read(phys, out + done, n);
        else std::memset(out + done, 0xFF, n);
        done += n;
    }
}

bool Programmer::writeChipBlock(uint32_t start, const uint8_t* data, size_t len)
{
    if (chip_->kind() != ChipKind::SpiNand) return chip_->program(start, data, len);
    const uint32_t bs = chip_->params().blockSize;
    bool ok = true;
    for (size_t done = 0; done < len;) {
        const uint32_t a = uint32_t(start + done);
        const size_t n = std::min<size_t>(len - done, bs - a % bs);
        uint32_t phys = 0;
        if (mapChipAddr(a, phys)) ok = chip_->program(phys, data + done, n) && ok;
        else if (!uniform(data + done, n) || data[done] != 0xFF) ok = false;  // past the last good block
        done += n;
    }
    return ok;
}

// ---- serial numbering ------------------------------------------------------------

void Programmer::settingsReceived()
{
    wusb_def rec;
    std::memcpy(&rec, settings_.data(), sizeof rec);
    serialSync(rec);
}

void Programmer::serialSync(const wusb_def& w)
{
    const uint8_t width = std::clamp<uint8_t>(w.serialNumSize, 1, 16);
    // The counter restarts only when the numbering settings change: the host
    // sends the same record before every chip while the programmer counts.
    std::vector<uint8_t> key;
    key.push_back(w.serialNumEnable);
    key.push_back(width);
    key.push_back(w.serialNumByteOrder);
    key.insert(key.end(), w.serialNumValue, w.serialNumValue + width);
    for (uint32_t v : {uint32_t(w.serialNumStep), uint32_t(w.serialNumAddr)})
        for (int i = 0; i < 4; ++i) key.push_back(uint8_t(v >> (8 * i)));
    serialOn_ = w.serialNumEnable == 1;
    serialAddr_ = w.serialNumAddr;
    serialStep_ = w.serialNumStep;
    serialMsbFirst_ = w.serialNumByteOrder == 1;
    if (key != serialKey_) {
        serialKey_ = key;
        serialValue_.assign(w.serialNumValue, w.serialNumValue + width);
        serialWritten_ = false;
        serialCount_ = 0;
    }
}

void Programmer::applySerial(uint32_t start, std::vector<uint8_t>& block)
{
    if (!serialOn_) return;
    for (size_t i = 0; i < serialValue_.size(); ++i) {
        const uint64_t a = uint64_t(serialAddr_) + i;
        if (a >= start && a < uint64_t(start) + block.size()) {
            block[size_t(a - start)] = serialValue_[i];
            serialWritten_ = true;
        }
    }
}

void Programmer::advanceSerial()
{
    uint64_t carry = serialStep_;
    const size_t n = serialValue_.size();
    // Add the step at the least significant byte; a carry out of the top
    // byte is lost, so the number wraps within its width.
    for (size_t k = 0; k < n && carry; ++k) {
        const size_t i = serialMsbFirst_ ? n - 1 - k : k;
        carry += serialValue_[i];
        serialValue_[i] = uint8_t(carry);
        carry >>= 8;
    }
    serialWritten_ = false;
    ++serialCount_;
}

// ---- working alone -------------------------------------------------------------------

int Programmer::runStandAlone()
{
    std::unique_lock lk(m_);
    wusb_def w;
    std::memcpy(&w, flashAt(workSettingsStart), sizeof w);
    const uint32_t size = w.chipSize;
    if (w.chipType < 1 || w.chipType > 5 || size == 0 || size > cfg_.capacity) return standAloneNoSettings;
    if (!chip_) return standAloneNoChip;
    serialSync(w);
    Chip& c = *chip_;
    auto good = [&](uint32_t a) { return c.kind() != ChipKind::SpiNand || c.blockIsGood(a / c.params().blockSize); };
    int result = standAloneOk;
    const uint32_t limit = std::min(size, c.size());
    if (w.offlineErase) {
        const bool ok = w.eraseMode == 1 ? c.eraseAll() : c.eraseNonBlank(0, limit) >= 0;
        if (!ok) return standAloneErase;
    }
    if (w.offlineBlank) {
        for (uint32_t a = 0; a < limit; ++a)
            if (good(a) && c.memory()[a] != 0xFF) return standAloneBlank;
    }
    for (uint32_t a = 0; a < size && (w.offlineProgram || w.offlineVerify); a += usbBlockLen) {
        std::vector<uint8_t> block(usbBlockLen, 0xFF);
        for (size_t i = 0; i < usbBlockLen && a + i < user_.size(); ++i) block[i] = user_[a + i];
        applySerial(a, block);
        const size_t n = std::min<size_t>(usbBlockLen, size - a);
        if (w.offlineProgram && !writeChipBlock(a, block.data(), n)) {
            result = standAloneProgram;
            break;
        }
        if (w.offlineVerify) {
            std::vector<uint8_t> back(n);
            readChipBlock(a, back.data(), n);
            if (!std::equal(back.begin(), back.end(), block.begin())) {
                result = standAloneVerify;
                break;
            }
        }
    }
    if (result == standAloneOk && w.offlineWriteCfg && w.configRegCount) {
        const uint8_t regs[3] = {w.configReg1, w.configReg2, w.configReg3};
        c.writeStatusRegs(regs);
        for (int i = 0; i < std::min<int>(w.configRegCount, 3); ++i)
            if (c.statusReg(i) != regs[i]) result = standAloneConfig;
    }
    if (result == standAloneOk && w.secRegArea == 1 && w.offlineProgram) {
        if (c.params().secRegSize == 0) {
            result = standAloneSecurity;
        } else {
            c.eraseSecurity();
            c.programSecurity(flashAt(workSecRegStart), std::min<uint32_t>(w.secRegSize, securitySpaceSize));
        }
    }
    if (serialWritten_ && result == standAloneOk) advanceSerial();
    serialWritten_ = false;
    log(TransferLogEntry::Event, size, result == standAloneOk, "stand-alone run " + std::to_string(result));
    return result;
}

// ---- firmware and areas ------------------------------------------------------------

bool Programmer::coreAddr(uint32_t start, uint32_t end, bool write) const
{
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
    return flash_.data() + (addr - flashBase);
}

void Programmer::userEnsure(uint64_t end)
{
    if (user_.size() < end) user_.resize(size_t(end), 0xFF);
}

std::string Programmer::appNameLocked() const
{
    firmware_header h;
    const uint8_t* app = flash_.data() + (coreAppStart - flashBase);
    if (parse_firmware_header(app, coreAppEnd - coreAppStart, h) != firmware_check::ok || h.kind != firmwareKindApp)
        return "";
    return h.trimmedName();
}

void Programmer::restart(bool toBoot)
{
    // The reply goes out first; then the device leaves the bus. The boot
    // loader installs a complete, undamaged core update on its way back.
    log(TransferLogEntry::Event, 0, true, toBoot ? "restart into the boot loader" : "restart into the application");
    schedule(50, [this, toBoot] {
        if (toBoot) {
            firmware_header h;
            const uint8_t* img = flashAt(coreUpdateStart);
            if (verify_firmware_image(img, mainCoreImageSize, &h) == firmware_check::ok && h.kind == firmwareKindCore) {
                std::copy(img, img + mainCoreImageSize, flashAt(coreMainStart));
                digits_ = {h.version[0], h.version[1], h.version[2]};
                log(TransferLogEntry::Event, mainCoreImageSize, true, "core update installed");
            } else {
                log(TransferLogEntry::Event, 0, false, "no valid core update");
            }
        }
        detachLocked(std::max(1u, cfg_.restartMs));
    });
}

void Programmer::detachLocked(unsigned backAfterMs)
{
    attached_ = false;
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
        schedule(backAfterMs, [this] {
            attached_ = true;
            ++attachCount_;
            log(TransferLogEntry::Event, 0, true, "back on the bus");
        }, true);
}

void Programmer::schedule(double ms, std::function<void()> fn, bool keepOverDetach)
{
    const auto due = Clock::now() + std::chrono::microseconds(int64_t(ms * 1000));
    timers_.push_back({due, keepOverDetach ? ~uint64_t(0) : epoch_, std::move(fn)});
    timerCv_.notify_all();
}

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
        if (Clock::now() < it->due) {
            timerCv_.wait_until(lk, it->due);
            continue;
        }
        Timed t = std::move(*it);
        timers_.erase(it);
        if (t.epoch != ~uint64_t(0) && t.epoch != epoch_) continue;  // the device left the bus meanwhile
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
    serialWritten_ = false;
}

std::unique_ptr<Chip> Programmer::removeChip()
{
    std::lock_guard lk(m_);
    serialWritten_ = false;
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
    detachLocked(0);
}

void Programmer::replug()
{
    std::lock_guard lk(m_);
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
        const uint64_t a = uint64_t(addr) + i;
        if (a < user_.size()) out[i] = user_[size_t(a)];
        else if (a >= flashBase && a < uint64_t(flashBase) + flashSize) out[i] = flash_[size_t(a - flashBase)];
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
