// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/programmer.h"

#include "common/wusb.h"
#include "emulator/packet_rules.h"
#include "emulator/programmer_internal.h"
#include "emulator/programmer_replies.h"
#include "link/protocol.h"

#include <algorithm>
#include <cstring>

namespace emu {

using namespace detail;

// ---- commands -----------------------------------------------------------------

void Programmer::command()
{
    // Everything below reads the packet in place in pkt_, and the finish methods read it again
    // after the data phase, so pkt_ must still hold the opening packet when the data is complete.
    const uint8_t* p = pkt_.data();
    const uint32_t start = get_le32(p + pktStartAddr);
    const uint32_t end = get_le32(p + pktEndAddr);
    // The size field is one byte counting KiB, so 32 gives 32768 bytes and the largest block is
    // 255 * 1024 = 261120 bytes.
    const size_t blockBytes = size_t(p[pktBlockKb]) * 1024;

    // The refusal test comes ahead of the tag and code tests, so a refused packet changes no
    // memory and opens no data phase.
    if (const char* why = packetRefusal(p)) {
        refuse(why);
        return;
    }
    // The status request is recognised by its tag rather than by a command code, so it is answered
    // before the switch.
    if (tagIs(p, usbStCmd)) {
        curCmd_ = cmdStatus;
        emitResult(newReply(true));
        return;
    }

    switch (p[pktCmdCode]) {
    case cmdChip:
        chipCommand();
        return;

    case cmdUserErase: {
        const bool ok = end <= cfg_.capacity;
        // user_ may be shorter than the capacity because finishUserWrite grows it on demand. Only
        // the stored part needs filling, as cmdUserRead supplies 0xFF for what lies past its end.
        if (ok && start < user_.size())
            std::fill(user_.begin() + start, user_.begin() + std::min<size_t>(end, user_.size()), 0xFF);
        emitResult(newReply(ok));
        return;
    }
    case cmdUserWrit:
        // A fill block does not travel: it is built here from one value and takes the same path as
        // a received one, including the checksum test in finishUserWrite.
        if (p[pktFillFlag] == fillFlagUniform) {
            finishUserWrite(std::vector<uint8_t>(blockBytes, p[pktFillValue]));
            return;
        }
        // Unlike opWrit, no reply goes out before the data. The host hears the outcome from
        // finishUserWrite.
        phase_ = DataPhase::UserWrite;
        expect_ = blockBytes;
        data_.clear();
        // With a length of zero no data byte would arrive to end the phase, so it is ended at
        // once.
        if (expect_ == 0) dataDone();
        return;
    case cmdUserRead: {
        // The sum is made in 64 bits so that a start near the top of the 32-bit range cannot wrap
        // round and pass. An empty block fails too.
        const bool ok = blockBytes && uint64_t(start) + blockBytes <= cfg_.capacity;
        emitResult(newReply(ok));
        if (!ok) return;
        std::vector<uint8_t> block(blockBytes, 0xFF);
        for (size_t i = 0; i < blockBytes && start + i < user_.size(); ++i)
            block[i] = user_[start + i];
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
        // Core and work areas have separate address tests. The last argument of coreAddr is true
        // for erase and write and false for read, so the test can tell a change from a look.
        const bool ok = p[pktCmdCode] == cmdCoreErase ? coreAddr(start, end, true) : workAddr(start, end);
        if (ok) std::fill(flashAt(start), flashAt(start) + (end - start), 0xFF);
        emitResult(newReply(ok));
        return;
    }
    case cmdCoreWrit:
    case cmdWorkWrit:
        // This is the only reply of a core or work write. It goes out before the address and
        // checksum are tested, and finishCoreWrite reports a rejected block only in the log.
        emitResult(newReply(true));
        phase_ = DataPhase::CoreWrite;
        expect_ = blockBytes;
        data_.clear();
        return;
    case cmdCoreRead:
    case cmdWorkRead: {
        const bool ok = p[pktCmdCode] == cmdCoreRead ? coreAddr(start, uint32_t(start + blockBytes), false)
                                                     : workAddr(start, uint32_t(start + blockBytes));
        emitResult(newReply(ok));
        if (ok) emitData(std::vector<uint8_t>(flashAt(start), flashAt(start) + blockBytes));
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
        // The first part takes at most 32 MiB: a capacity of 64 MiB is reported as 32 + 32 MiB,
        // one of 16 MiB as 16 + 0.
        const uint32_t low = std::min(cfg_.capacity, capacityFirstPart);
        put_le32(&r[rplCapacityLow], low);
        put_le32(&r[rplCapacityHigh], cfg_.capacity - low);
        // The field is filled with spaces first, so a shorter name is padded, and the copy is cut
        // at the field length for a longer one. The info text below works the same way.
        std::memset(&r[rplAppName], ' ', rplAppNameLen);
        const std::string app = appNameLocked();
        std::memcpy(&r[rplAppName], app.data(), std::min(app.size(), rplAppNameLen));
        std::memset(&r[rplInfoText], ' ', rplInfoTextLen);
        std::memcpy(&r[rplInfoText], cfg_.infoText.data(), std::min(cfg_.infoText.size(), rplInfoTextLen));
        emitResult(std::move(r));
        return;
    }
    case cmdOptionDownLoad:
        // Two replies belong to this command: this one accepts the packet, and dataDone sends the
        // result once the settings have arrived.
        emitReply(newReply(true));
        phase_ = DataPhase::Settings;
        expect_ = usbSettingsLen;
        data_.clear();
        return;
    case cmdOptionUpLoad: {
        emitResult(newReply(true));
        // A copy is resized, so the host gets exactly usbSettingsLen bytes, padded with zeros,
        // while settings_ keeps its own length.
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
    default:
        refuse("unknown command");
        return;
    }
}

void Programmer::chipCommand()
{
    const uint8_t* p = pkt_.data();
    const uint8_t op = p[pktChipOp];
    const uint32_t start = get_le32(p + pktStartAddr);
    const uint32_t end = get_le32(p + pktEndAddr);
    const uint32_t smartEnd = get_le32(p + pktSmartEnd);
    Chip* chip = chip_.get();
    auto reply = [&](bool pass) { emitResult(newReply(pass)); };
    // An operation the prepared chip cannot do with the settings it was
    // prepared with fails, as the part answers nothing sensible.
    auto failed = [&](const char* why) {
        log(TransferLogEntry::Event, 0, false, why);
        reply(false);
    };

    if ((op == opReadID_9F || op == opReadID_90) && !prepared_) {
        // Without a prepared chip nothing drives the data line: all ones.
        auto r = newReply(false);
        std::memset(&r[rplIdBytes], idByteNoChip, rplIdLen);
        log(TransferLogEntry::Event, 0, false, "identification without a prepared chip");
        emitResult(std::move(r));
        return;
    }
    if (commandShape(p)->needsChip && !prepared_) {
        refuse("chip not prepared");
        return;
    }
    const wusb_def* rec = record();
    const char* unfit = chipRefusal();
    const char* unfitArray = arrayRefusal();
    // Erase and blank check cover [start, end) of the chip the settings
    // describe, the blank check and smart erase only up to the meaningful
    // end when the host names a shorter one.
    auto rangeFits = [&]() { return rec && end <= rec->chipSize; };
    auto meaningfulEnd = [&]() { return (smartEnd && smartEnd > start && smartEnd < end) ? smartEnd : end; };
    const bool nand = chip && chip->kind() == ChipKind::SpiNand;

    switch (op) {
    case opInit: {
        const char* why = prepareRefusal();
        prepared_ = why == nullptr;
        if (why) log(TransferLogEntry::Event, 0, false, why);
        if (prepared_) prepareNandLayout();
        reply(prepared_);
        return;
    }
    case opUnInit:
        if (serialWritten_) advanceSerial();
        prepared_ = false;
        reply(true);
        return;
    case opErase: {
        if (unfitArray) return failed(unfitArray);
        if (!rangeFits()) return failed("erase range beyond the chip of the settings");
        if (!chip->canErase()) return reply(false);
        const bool whole = start == 0 && end >= chip->size();
        int64_t erased = 0;
        if (nand)
            erased = eraseNand(start, std::min(end, chip->size()), false);
        else
            erased = whole ? (chip->eraseAll() ? int64_t(chip->size()) : -1) : eraseWrapped(start, end);
        takeTime(timing().chipEraseMs(whole ? chip->size() : std::min(end - start, chip->size())));
        reply(erased >= 0);
        return;
    }
    case opEraseSmart: {
        if (unfitArray) return failed(unfitArray);
        if (!rangeFits()) return failed("erase range beyond the chip of the settings");
        const uint32_t e = meaningfulEnd();
        const int64_t erased =
            nand ? eraseNand(start, std::min(e, chip->size()), true) : eraseWrapped(start, e);
        // The range is read to find what is not blank, then those units erased.
        const uint32_t unit = nand ? chip->params().blockSize : chip->params().sectorSize;
        if (erased >= 0)
            takeTime(timing().readMs(e > start ? e - start : 0) +
                     timing().unitEraseMs(uint64_t(erased) / unit));
        reply(erased >= 0);
        return;
    }
    case opBlank: {
        if (unfitArray) return failed(unfitArray);
        if (!rangeFits()) return failed("blank check range beyond the chip of the settings");
        const uint32_t e = meaningfulEnd();
        auto r = newReply(true);
        put_le32(&r[rplBlankAddr], 0);
        r[36] = r[38] = 0;
        r[rplBlankFail] = 0;
        r[rplBlankValue] = 0xFF;
        const auto& mem = chip->memory();
        const uint32_t size = chip->size();
        uint32_t a = start;
        bool blank = true;
        if (nand) {
            blank = blankNand(start, std::min(e, size), a);
        } else {
            // The part's address counter wraps at its size: a range past
            // the end reads the start again. The address reported is the
            // one the host named.
            const uint64_t checked = std::min<uint64_t>(e > start ? e - start : 0, size);
            const uint32_t from = start % size;
            uint64_t i = 0;
            while (i < checked && mem[size_t((from + i) % size)] == 0xFF)
                ++i;
            blank = i >= checked;
            a = uint32_t(start + i);
        }
        if (!blank) {
            put_le32(&r[rplBlankAddr], a);
            r[rplBlankFail] = 1;
            r[rplBlankValue] = mem[a % size];
        }
        // The check stops at the first byte that is not blank.
        takeTime(timing().readMs(std::min(a + 1, e) - std::min(start, e)));
        emitResult(std::move(r));
        return;
    }
    case opRead: {
        if (unfitArray) return failed(unfitArray);
        if (start >= rec->chipSize) return failed("block beyond the chip of the settings");
        std::vector<uint8_t> block(usbBlockLen);
        readChipBlock(start, block.data(), block.size());
        auto r = newReply(true);
        const bool same = uniform(block.data(), block.size());
        takeTime(timing().readMs(std::min<uint32_t>(uint32_t(usbBlockLen), rec->chipSize - start)) +
                 timing().usbMs(same ? 0 : usbBlockLen));
        if (same) {
            r[rplFillFlag] = fillFlagUniform;
            r[rplFillValue] = block[0];
            emitResult(std::move(r));
            return;
        }
        emitResult(std::move(r));
        emitData(std::move(block));
        return;
    }
    case opWrit:
        emitReply(newReply(true));
        if (p[pktFillFlag] == fillFlagUniform) {
            finishChipWrite(std::vector<uint8_t>(usbBlockLen, p[pktFillValue]));
            return;
        }
        phase_ = DataPhase::ChipWrite;
        expect_ = usbBlockLen;
        data_.clear();
        return;
    case opReadCfg: {
        if (unfit) return failed(unfit);
        auto r = newReply(true);
        for (int i = 0; i < 3; ++i)
            r[rplCfgBytes + i] = chip->statusReg(i);
        emitResult(std::move(r));
        return;
    }
    case opWritCfg: {
        if (unfit) return failed(unfit);
        const bool ok = chip->params().statusRegs > 0;
        if (ok) chip->writeStatusRegs(p + pktPayload + pktPayloadConfigRegs);
        reply(ok);
        return;
    }
    case opReadID_9F:
    case opReadID_90: {
        auto r = newReply(true);
        const bool unanswered = op == opReadID_9F && chip->params().idCommand == 0x90;
        if (fIdFail_ || !chipAnswers() || unanswered) {
            std::copy(idFailedRead.begin(), idFailedRead.end(), r.begin() + rplIdBytes);
            if (!fIdFail_) log(TransferLogEntry::Event, 0, true, "the chip sent no identification");
        } else if (op == opReadID_9F || chip->kind() == ChipKind::Mcu) {
            // An MCU answers its three signature bytes, in the order read.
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
        if (!v && rec) v = rec->voltageCode;
        r[32] = v ? v : defaultWorkVoltage;
        emitResult(std::move(r));
        return;
    }
    case opWritWorkVolt:
        workVoltage_ = p[pktPayload + pktPayloadVoltage];
        reply(true);
        return;
    case opEraseOtpSecReg: {
        if (unfit) return failed(unfit);
        const bool ok = chip->params().secRegSize > 0;
        if (ok) chip->eraseSecurity();
        reply(ok);
        return;
    }
    case opReadOtpSecReg: {
        if (unfit) return failed(unfit);
        // A part without security registers has nothing to send.
        if (chip->params().secRegSize == 0) return reply(false);
        std::vector<uint8_t> block(usbSecRegLen, 0xFF);
        chip->readSecurity(block.data());
        reply(true);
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
        auto r = newReply(true);
        const auto uid = chip->uniqueId();
        std::copy(uid.begin(), uid.end(), r.begin() + rplUidBytes);
        emitResult(std::move(r));
        return;
    }
    default:
        refuse("unknown command");
        return;
    }
}

// Ends a data phase and hands the collected block to the code for that phase. The phase state is
// reset before the block is handled, so whatever runs next starts from an idle state.
void Programmer::dataDone()
{
    std::vector<uint8_t> block = std::move(data_);
    data_.clear();
    const DataPhase phase = phase_;
    phase_ = DataPhase::None;
    expect_ = 0;
    // The damage is done before the checksum tests, so they see it, and it strikes one block only.
    // One flipped bit changes a byte by a power of two, for example 0x41 to 0x43, so a sum over
    // the block cannot stay the same.
    if (fCorrupt_ && !block.empty()) {
        // The block arrives damaged, as after a bad cable.
        const uint32_t at = faults_.draw(uint32_t(block.size()));
        block[at] ^= uint8_t(1u << faults_.draw(8));
        fCorrupt_ = false;
        log(TransferLogEntry::Fault, block.size(), false,
            "received byte " + std::to_string(at) + " corrupted");
    }
    switch (phase) {
    case DataPhase::ChipWrite: {
        if (unsignedSum(block.data(), block.size()) != get_le32(&pkt_[pktCheckSum]))
            return refuseData("block checksum mismatch");
        finishChipWrite(std::move(block));
        return;
    }
    case DataPhase::SecWrite: {
        // The packet's checksum covers the host's whole 32 KiB buffer, of
        // which these 8 KiB travel; the rest is the erased filler 0xFF.
        const uint32_t filler = uint32_t(usbBlockLen - usbSecRegLen) * 0xFF;
        // For a security block of all 0xFF the sum is 8192 * 255 = 2088960 and the filler 24576 *
        // 255 = 6266880, so the packet must carry 8355840.
        if (unsignedSum(block.data(), block.size()) + filler != get_le32(&pkt_[pktCheckSum]))
            return refuseData("security block checksum mismatch");
        // chipRefusal has to be asked first, because chip_ is dereferenced only when it reports
        // nothing.
        const bool ok = !chipRefusal() && chip_->params().secRegSize > 0;
        if (ok) chip_->programSecurity(block.data(), block.size());
        emitResult(newReply(ok));
        return;
    }
    case DataPhase::UserWrite:
        finishUserWrite(block);
        return;
    case DataPhase::CoreWrite:
        finishCoreWrite(block);
        return;
    case DataPhase::Settings:
        settings_ = std::move(block);
        settingsReceived();
        emitResult(newReply(true));
        return;
    case DataPhase::Discard:
        // The unwanted bytes are dropped here; a refusal follows them only if discardFinal_ asks
        // for one.
        if (discardFinal_) emitRefusal();
        return;
    case DataPhase::None:
        return;
    }
}

void Programmer::finishChipWrite(std::vector<uint8_t> block)
{
    const uint32_t start = get_le32(&pkt_[pktStartAddr]);
    if (const char* why = arrayRefusal()) {
        log(TransferLogEntry::Event, 0, false, why);
        emitResult(newReply(false));
        return;
    }
    const uint32_t limit = record()->chipSize;
    if (start >= limit) {
        log(TransferLogEntry::Event, 0, false, "block beyond the chip of the settings");
        emitResult(newReply(false));
        return;
    }
    applySerial(start, block);
    // The part takes the block up to the chip size the settings name; what
    // lies beyond is the host's buffer filler.
    const size_t n = std::min<size_t>(block.size(), limit - start);
    // The block crossed the bus (unless it was a fill flag), then the part
    // programs it page by page; erased bytes need no programming.
    const bool filled = pkt_[pktFillFlag] == fillFlagUniform;
    const bool erasedOnly = uniform(block.data(), n) && n && block[0] == 0xFF;
    takeTime(timing().usbMs(filled ? 0 : usbBlockLen) + (erasedOnly ? 0.0 : timing().programMs(n)));
    emitResult(newReply(writeChipBlock(start, block.data(), n)));
}

void Programmer::finishUserWrite(const std::vector<uint8_t>& block)
{
    const uint32_t start = get_le32(&pkt_[pktStartAddr]);
    if (unsignedSum(block.data(), block.size()) != get_le32(&pkt_[pktCheckSum]))
        return refuseData("block checksum mismatch");
    const bool ok = uint64_t(start) + block.size() <= cfg_.capacity;
    if (ok) {
        userEnsure(uint64_t(start) + block.size());
        // The user area is serial flash: programming only clears bits, so
        // a block written over one that was not erased leaves old AND new.
        // The part does not report it; the read-back does.
        uint8_t* cell = user_.data() + start;
        for (size_t i = 0; i < block.size(); ++i)
            cell[i] &= block[i];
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
        // then find the old contents. There is no reply to tell the host.
        return refuseData("block checksum mismatch");
    }
    // The MCU's flash (its 16, 64 and 128 KiB sectors are the work, the
    // application and the core areas) programs as the serial flash does:
    // bits go from 1 to 0 only, so writing over bytes that were not erased
    // leaves old AND new, and only the read-back tells.
    uint8_t* cell = flashAt(start);
    for (size_t i = 0; i < block.size(); ++i)
        cell[i] &= block[i];
    // A job stored for working alone (see standalone.cpp).
    if (!core && start < workSettingsEnd && end > workSettingsStart) aloneArmed_ = true;
}

} // namespace emu
