// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/standalone.h"

#include "common/chip_type.h"
#include "common/serial_counter.h"
#include "emulator/programmer.h"
#include "emulator/programmer_internal.h"
#include "link/protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace emu {

using namespace detail;

// An empty or silent socket is not among them: standAloneNoChip counts as a failed cycle, since
// the job itself was fit to run.
bool standAloneRefused(int result)
{
    return result == standAloneNoSettings || result == standAloneBadRecord || result == standAloneBusy;
}

// The three refusals share one word, so only the cycle's detail tells them apart. The argument is
// a plain int, hence the default for values outside the enum.
const char* standAloneResultName(int result)
{
    switch (result) {
    case standAloneOk:
        return "pass";
    case standAloneNoSettings:
    case standAloneBadRecord:
    case standAloneBusy:
        return "refused";
    case standAloneNoChip:
        return "no-chip";
    case standAloneErase:
        return "erase";
    case standAloneBlank:
        return "blank";
    case standAloneProgram:
        return "program";
    case standAloneVerify:
        return "verify";
    case standAloneConfig:
        return "config";
    case standAloneSecurity:
        return "security";
    case standAloneChipId:
        return "chip-id";
    default:
        return "unknown";
    }
}

namespace {

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Sums the image as if it were padded with 0xFF up to size, without building the padding. Two
// stored bytes and size 4 give the sum of the two plus 2 * 255 = 510.
uint32_t userSum(const std::vector<uint8_t>& user, uint32_t size)
{
    const size_t stored = std::min<size_t>(user.size(), size);
    return unsignedSum(user.data(), stored) + uint32_t(size - stored) * 0xFFu;
}

} // namespace

// Returns the first problem found, and the order matters: the sizes are checked before the sums
// that use them as lengths. record must hold at least a whole wusb_def.
std::string storedJobProblem(const uint8_t* record, uint32_t capacity, const std::vector<uint8_t>& user,
                             const uint8_t* security)
{
    wusb_def w;
    // Copied rather than cast, because the record is a plain byte pointer with no promise of the
    // struct's alignment.
    std::memcpy(&w, record, sizeof w);
    if (!storedJobStart(record)) return "no offline download is stored";
    if (w.chipType < chipTypeSpiNor || w.chipType > chipTypeMcu)
        return "the stored record names no chip type";
    if (w.chipSize == 0 || w.chipSize > capacity)
        return "the stored chip size " + hex32(w.chipSize) + " does not fit the user area";
    // Switches are 0 or 1; anything else is a record that was not written whole.
    const struct {
        const char* name;
        uint8_t value;
    } flags[] = {
        {"erase", w.offlineErase},
        {"blank", w.offlineBlank},
        {"program", w.offlineProgram},
        {"verify", w.offlineVerify},
        {"config", w.offlineWriteCfg},
        {"erase mode", w.eraseMode},
        {"control mode", w.offlineControlMode},
        {"ID check", w.checkIdEnable},
        {"buzzer", w.soundEnabled},
        {"numbering", w.serialNumEnable},
        {"security area", w.secRegArea},
    };
    // The first switch above 1 is named with its value, so an erase byte of 255 gives "(erase =
    // 255)".
    for (const auto& f : flags)
        if (f.value > 1)
            return std::string("the stored record is damaged (") + f.name + " = " + std::to_string(f.value) +
                   ")";
    // Of the eight combinations of ATE flag, pins flag and control mode only two pass: 1, 0, 1 for
    // the control line and 0, 1, 0 for the chip contact.
    if (w.offlineAteFlag > 1 || w.offlinePinsFlag > 1 || w.offlineAteFlag == w.offlinePinsFlag ||
        w.offlineAteFlag != w.offlineControlMode)
        return "the stored record is damaged (its start signal flags do not match its control mode)";
    if (!w.offlineErase && !w.offlineBlank && !w.offlineProgram && !w.offlineVerify && !w.offlineWriteCfg)
        return "the stored job has no item to run";
    // Width and step are judged only with numbering switched on, so leftover values in an unused
    // setting do not block a job.
    if (w.serialNumEnable == 1 && (w.serialNumSize < 1 || w.serialNumSize > serialNumberMaxWidth ||
                                   w.serialNumStep < 1 || w.serialNumStep > 255))
        return "the stored serial numbering is damaged";
    // This bound also keeps the security sum below from reading past the end of the 8 KiB image.
    if (w.secRegArea == 1 && (w.secRegSize == 0 || w.secRegSize > securitySpaceSize))
        return "the stored security register size is damaged";
    // The sums the host took of its buffer: an image whose download broke
    // off, or a record left from an earlier download, does not match.
    const uint32_t sum = userSum(user, w.chipSize);
    if (sum != w.bufferChecksum)
        return "the stored image does not match its record (sum " + hex32(sum) + ", record " +
               hex32(w.bufferChecksum) + ")";
    if (w.secRegArea == 1) {
        const uint32_t secSum = unsignedSum(security, w.secRegSize);
        if (secSum != w.secRegChecksum)
            return "the stored security image does not match its record (sum " + hex32(secSum) + ", record " +
                   hex32(w.secRegChecksum) + ")";
    }
    return "";
}

// A refused cycle still has number 0 here, so its line starts with "cycle=0 result=refused" and
// the reason follows in why.
std::string describeCycle(const StandAloneCycle& c)
{
    std::string s = "cycle=" + std::to_string(c.number) + " result=" + standAloneResultName(c.result);
    if (!c.serial.empty()) {
        s += " serial=";
        // Two hex digits and the terminator need three bytes. Leading zeros are kept, so the bytes
        // 00 26 print as 0026.
        char buf[4];
        for (uint8_t b : c.serial) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            s += buf;
        }
    }
    s += c.buzzer ? " buzzer=on" : " buzzer=off";
    if (!c.detail.empty()) s += " why=\"" + c.detail + "\"";
    return s;
}

std::string describeStatus(const StandAloneStatus& st)
{
    std::string s = "passed=" + std::to_string(st.passed) + " failed=" + std::to_string(st.failed) +
                    " refused=" + std::to_string(st.refused);
    if (st.last) s += " last: " + describeCycle(*st.last);
    return s;
}

// Looks only for a start signal and does not judge the rest of the record; storedJobProblem does
// that and calls this first.
std::optional<StandAloneStart> storedJobStart(const uint8_t* record)
{
    // The offline download stores the record with the flag of its start
    // signal set; outside it both are 0, so the settings block the host
    // stores for its own use (with an application) is no job.
    const uint8_t ate = record[offsetof(wusb_def, offlineAteFlag)];
    const uint8_t pins = record[offsetof(wusb_def, offlinePinsFlag)];
    if (uniform(record, usbSettingsLen) || (ate == 0 && pins == 0)) return std::nullopt;
    // Flags above 1 are not sorted out here: ate at 2 gives chipInserted, and storedJobProblem
    // then turns the record down.
    return ate == 1 ? StandAloneStart::ateLine : StandAloneStart::chipInserted;
}

// ---- the cycle ----------------------------------------------------------------------

std::optional<StandAloneStart> Programmer::storedJobStart() const
{
    std::lock_guard lk(m_);
    // workSettingsStart is an address and flash_ begins at flashBase, so the difference is the
    // index. The emu:: prefix is needed because inside the class the bare name finds this method,
    // which takes no argument.
    return emu::storedJobStart(flash_.data() + (workSettingsStart - flashBase));
}

StandAloneStatus Programmer::standAloneStatus() const
{
    // The copy is made under the lock, so the counts and the last cycle belong together.
    std::lock_guard lk(m_);
    return alone_;
}

int Programmer::runStandAlone()
{
    return runStandAloneCycle().result;
}

// Holds m_ over the cycle and the bookkeeping after it, so that a status request does not see a
// new count beside an old last cycle.
StandAloneCycle Programmer::runStandAloneCycle()
{
    std::unique_lock lk(m_);
    StandAloneCycle cycle = standAloneCycleLocked();
    if (standAloneRefused(cycle.result)) {
        ++alone_.refused;
    } else {
        // Taken before the count goes up: with 2 passed and 1 failed this is cycle 4. A refusal
        // uses up no number.
        cycle.number = alone_.passed + alone_.failed + 1;
        ++(cycle.result == standAloneOk ? alone_.passed : alone_.failed);
    }
    // Refused cycles are kept as the last one too, so the status can show why nothing ran.
    alone_.last = cycle;
    log(TransferLogEntry::Event, 0, cycle.result == standAloneOk, "stand-alone " + describeCycle(cycle));
    return cycle;
}

// The caller holds m_. Everything that can refuse the job or reject the chip comes before the
// first erase or write. Then the items run in a fixed order (erase, blank check, program and
// verify block by block, configuration, security), and a failed item keeps the later ones from
// running.
StandAloneCycle Programmer::standAloneCycleLocked()
{
    StandAloneCycle cycle;
    // Works on cycle by reference, so a buzzer or serial set earlier is still in the copy it
    // returns.
    auto end = [&](int result, std::string detail = {}) {
        cycle.result = result;
        cycle.detail = std::move(detail);
        return cycle;
    };
    const uint8_t* rec = flashAt(workSettingsStart);
    std::string problem = storedJobProblem(rec, cfg_.capacity, user_, flashAt(workSecRegStart));
    // The same failed check has two names: with a start signal in the record the job is damaged,
    // without one there is no job.
    if (!problem.empty())
        return end(emu::storedJobStart(rec) ? standAloneBadRecord : standAloneNoSettings, problem);
    // A settings record sent since the job was stored: the host drives the
    // programmer, and its chips are not the stored job's.
    if (!aloneArmed_)
        return end(standAloneBusy, "the host has taken the programmer over since the job was stored");
    wusb_def w;
    std::memcpy(&w, rec, sizeof w);
    // From here on the buzzer tells the operator how the chip came out.
    cycle.buzzer = w.soundEnabled == 1;
    if (!chip_) return end(standAloneNoChip, "no chip in the socket");
    // A part that is dead or out of its supply range never gets ready.
    if (!chipAnswers()) return end(standAloneNoChip, "the chip does not answer");
    Chip& c = *chip_;
    const uint32_t size = w.chipSize;

    if (w.checkIdEnable == 1) {
        // Read as the host reads it: the JEDEC ID, or manufacturer and device.
        uint32_t id = 0;
        // An MCU is read with jedecId() whatever command the record names.
        if (w.idCommand == 0x9F || c.kind() == ChipKind::Mcu) {
            const auto b = c.jedecId();
            // The first byte lands lowest: EF 40 17 becomes 0x001740EF, which matches chipIdHigh
            // 0x0017 and chipIdLow 0x40EF.
            id = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
        } else {
            const auto b = c.manufDeviceId();
            id = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        }
        const uint32_t want = uint32_t(w.chipIdHigh) << 16 | w.chipIdLow;
        // With the check switched on, the two EEPROM kinds fail whatever bytes came back.
        if (c.kind() == ChipKind::I2cEeprom || c.kind() == ChipKind::MicrowireEeprom || id != want)
            return end(standAloneChipId, "chip ID " + hex32(id) + ", the job wants " + hex32(want));
    }
    // The settings travel with the job; the counter restarts only when they change.
    serialSync(w);
    // Keeps the partial erase and the blank check inside the chip when the job was made for a
    // larger one.
    const uint32_t limit = std::min(size, c.size());
    // Bad NAND blocks are left out of the blank check. With blocks of 0x20000 bytes, address
    // 0x21000 belongs to block 1. Other kinds stop at the first test, so their blockSize is never
    // a divisor.
    auto good = [&](uint32_t a) {
        return c.kind() != ChipKind::SpiNand || c.blockIsGood(a / c.params().blockSize);
    };
    if (w.offlineErase) {
        // Mode 1 erases the whole chip; otherwise only the job's range is handled, where a
        // negative return means failure.
        const bool ok = w.eraseMode == 1 ? c.eraseAll() : c.eraseNonBlank(0, limit) >= 0;
        if (!ok) return end(standAloneErase, "the chip did not erase");
    }
    if (w.offlineBlank) {
        for (uint32_t a = 0; a < limit; ++a)
            if (good(a) && c.memory()[a] != 0xFF) return end(standAloneBlank, "not blank at " + hex32(a));
    }
    // Kept from before the blocks run, so the report carries the number as it stood when
    // programming began.
    const std::vector<uint8_t> serialBefore = serialValue_;
    int result = standAloneOk;
    std::string detail;
    // Each block is verified right after it is written, so a bad chip stops the job early. A
    // failure breaks out instead of returning, because the serial bookkeeping at the end must
    // still run.
    for (uint32_t a = 0; a < size && (w.offlineProgram || w.offlineVerify); a += usbBlockLen) {
        // Bytes past the end of user_ stay 0xFF, the same padding userSum counted when the image
        // was checked.
        std::vector<uint8_t> block(usbBlockLen, 0xFF);
        for (size_t i = 0; i < usbBlockLen && a + i < user_.size(); ++i)
            block[i] = user_[a + i];
        // Must come after the image copy, which would overwrite the number, and before the write
        // and the compare, which both use this block.
        applySerial(a, block);
        // The last block may be short: with 100 bytes left, only 100 are written and compared.
        const size_t n = std::min<size_t>(usbBlockLen, size - a);
        if (w.offlineProgram && !writeChipBlock(a, block.data(), n)) {
            result = standAloneProgram;
            detail = "programming failed in the block at " + hex32(a);
            break;
        }
        if (w.offlineVerify) {
            std::vector<uint8_t> back(n);
            readChipBlock(a, back.data(), n);
            // Bounded by back, which is never longer than block. The offset of the first
            // difference plus a is the chip address reported.
            const auto diff = std::mismatch(back.begin(), back.end(), block.begin());
            if (diff.first != back.end()) {
                result = standAloneVerify;
                detail = "the chip differs at " + hex32(a + uint32_t(diff.first - back.begin()));
                break;
            }
        }
    }
    if (result == standAloneOk && w.offlineWriteCfg && w.configRegCount) {
        const uint8_t regs[3] = {w.configReg1, w.configReg2, w.configReg3};
        // Three values go to the chip, but only the first configRegCount are read back: a count of
        // 2 checks indexes 0 and 1, reported as registers 1 and 2.
        c.writeStatusRegs(regs);
        for (int i = 0; i < std::min<int>(w.configRegCount, 3); ++i)
            if (c.statusReg(i) != regs[i]) {
                result = standAloneConfig;
                detail = "configuration register " + std::to_string(i + 1) + " did not take its value";
            }
    }
    // Tied to the program item, so a job that only verifies leaves the security registers alone.
    if (result == standAloneOk && w.secRegArea == 1 && w.offlineProgram) {
        if (c.params().secRegSize == 0) {
            result = standAloneSecurity;
            detail = "the chip has no security registers";
        } else {
            // Programming flash can only clear bits, so the old contents have to be erased first.
            c.eraseSecurity();
            c.programSecurity(flashAt(workSecRegStart), std::min<uint32_t>(w.secRegSize, securitySpaceSize));
        }
    }
    // Reached after a failed block as well, so a failed chip's report still shows the number meant
    // for it.
    if (serialWritten_) {
        cycle.serial = serialBefore;
        // A failed chip is set aside: the next one gets its number.
        if (result == standAloneOk) advanceSerial();
    }
    // Cleared for the next cycle, which would otherwise report and advance a number it did not
    // write.
    serialWritten_ = false;
    return end(result, detail);
}

} // namespace emu
