// SPDX-License-Identifier: GPL-3.0-or-later
// The single chip operations: erase, blank check, program, verify, read,
// configuration and security registers, chip ID and pin checks. Started on
// their own they frame themselves (heading, connection check, ID check, chip
// preparation, success line, release); as steps of the automatic sequence
// (autoProgramFlag 1) they leave the framing to the sequence.
#include "buffer/serial_rules.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "engine/failure_reason.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/prompts.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t blockSize = 32768;
// The programmer's security-register space; the image never exceeds it.
constexpr uint32_t secRegSpace = 8192;
constexpr uint32_t failedIdRead = 0xFFFFFE;

bool single()
{
    return usb_send::autoProgramFlag.load() == 0;
}

// Framing before the body of a single operation: heading, connection, ID,
// chip preparation. 0 or the operation's result. A step that fails without
// a line of its own (a chip that cannot be prepared, an ID that cannot be
// read) gets the operation's failure line, so the list never ends on its
// heading alone.
uint32_t frameStart(const LineText& heading, bool withProgress, const LineText& failLine)
{
    if (withProgress) set_progress(5);
    func_msg_start(heading, 0);
    auto failed = [&](uint32_t r) {
        if (msglist_lines().size() <= 1) func_msg_add(failLine, 1);
        return r;
    };
    if (uint32_t r = usb_send::usb_check_connent()) return failed(r);
    if (uint32_t r = usb_send::usb_Read_ID_Handler()) return failed(r);
    if (cusb.ObjInit() != 0) return failed(resultNotPrepared);
    return 0;
}

// Framing after a successful body: success line and release.
uint32_t frameEnd(const LineText& okLine, int progress)
{
    if (progress >= 0) set_progress(uint32_t(progress));
    func_msg_add(okLine, 0);
    return cusb.ObjUnInit() != 0 ? resultNotReleased : 0;
}

// Program and verify length: programEnd 0 means the whole chip. With
// numbering on the end covers the number, wherever the file ended.
uint32_t programLength()
{
    if (wusb.programEnd == 0) wusb.programEnd = uint32_t(wusb.chipSize);
    wusb.programEnd = serialCoveredProgramEnd(wusb, uint32_t(wusb.programEnd));
    uint32_t size = wusb.chipSize, end = wusb.programEnd;
    return size == end ? size : std::min(size, end);
}

// The data buffer holds the main array from 0 and the security registers
// right behind it; sizes that would reach past its end are refused.
bool fitsBuffer(uint64_t start, uint64_t len)
{
    return start + len <= UserBuffSize;
}
// 64 bits: a length in the last 32 KiB below 4 GiB rounds up to 4 GiB.
uint64_t chipBlocksEnd(uint32_t len)
{
    return (uint64_t(len) + blockSize - 1) / blockSize * blockSize;
}
uint32_t secRegBytes()
{
    return std::min<uint32_t>(wusb.secRegSize, secRegSpace);
}

uint32_t divOrZero(uint32_t a, uint32_t b)
{
    return b ? a / b : 0;
}

// Under a failure line: the chip did not answer for the block at a, which
// the user must be able to tell from a difference in the data.
void addReadErrorDetail(uint32_t a)
{
    std::string detail = std::string(lineText(lines::ReadErrorDetail)) + decToHex(int32_t(a));
    func_msg_add(detail.c_str(), 1);
}

// The security-register write always sends the whole 8 KiB space; behind the
// image it carries the erased value (which programs nothing), never what an
// earlier exchange left in the transfer buffer. The rest of the 32 KiB
// buffer, which the packet's checksum also covers, is erased filler too, so
// the programmer can check the sum. Caller holds the link lock.
void fillSecRegBlock(uint32_t n)
{
    std::memset(outBuff32k, 0xFF, sizeof outBuff32k);
    std::memcpy(outBuff32k, UserBuff + uint32_t(wusb.chipSize), n);
}

// A difference in the security registers at index i is reported as
// chipSize + i; that must never read as success.
uint32_t secDiffResult(uint32_t i)
{
    uint32_t r = uint32_t(wusb.chipSize) + i;
    return r ? r : resultFailed;
}

// First differing index of n bytes, or -1.
int64_t firstDifference(const uint8_t* a, const uint8_t* b, size_t n)
{
    if (std::memcmp(a, b, n) == 0) return -1;
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int64_t(i);
    return -1;
}

// The security-register phase of program (write: erase, write, read back)
// and of verify (read back only), compared with the image behind the main
// array. release: single mode, the phase prepares and releases the chip itself.
uint32_t secRegPhase(bool write, bool release)
{
    const LineText& failLine = write ? lines::WriteSecRegFail : lines::VerifySecRegFail;
    uint32_t n = secRegBytes();
    if (!fitsBuffer(wusb.chipSize, n)) {
        func_msg_add(failLine, 1);
        return resultFailed;
    }
    if (release && cusb.ObjInit() != 0) {
        func_msg_add(failLine, 1);
        return secRegPhaseNotPrepared;
    }
    auto fail = [&](uint32_t result) {
        if (release) cusb.ObjUnInit();
        func_msg_add(failLine, 1);
        return result;
    };
    if (write) {
        if (cusb.ObjEraseOtpSecReg_blank() != 0) return fail(secRegEraseFailed);
        usbLinkLock hold;
        fillSecRegBlock(n);
        if (cusb.ObjWriteOtpSecReg() != 0) return fail(secRegWriteFailed);
    }
    {
        usbLinkLock hold;
        if (cusb.ObjReadOtpSecReg() != 0) return fail(secRegReadFailed);
        int64_t d = firstDifference(inBuff32k, UserBuff + uint32_t(wusb.chipSize), n);
        if (d >= 0) return fail(secDiffResult(uint32_t(d)));
    }
    if (release && cusb.ObjUnInit() != 0) {
        func_msg_add(failLine, 1);
        return resultNotReleased;
    }
    return 0;
}

// Waits up to totalMs for the final reply of a long command, in slices, so
// that a shutdown is not held up by a wait of many minutes (a stop that is
// not a shutdown waits for the reply: the programmer is busy until then). The link stays
// locked over all slices: no other exchange may take that reply. noReply is
// the wait's result for "nothing arrived in time".
template <typename Wait> uint32_t waitFinalReply(Wait wait, uint32_t totalMs, uint32_t noReply)
{
    constexpr uint32_t slice = 500;
    usbLinkLock hold;
    uint32_t left = totalMs;
    for (;;) {
        uint32_t t = std::min(left, slice);
        uint32_t r = wait(t);
        if (r != noReply) return r;
        left -= t;
        if (left == 0 || engine_shutdown_requested()) return r;
    }
}

uint32_t eraseWait(bool whole)
{
    uint32_t ms = usb_send::get_type_chip_erase_time();
    if (whole) return waitFinalReply([](uint32_t t) { return cusb.ObjEraseWaitRet(t); }, ms, waitNoReply);
    return waitFinalReply([](uint32_t t) { return cusb.ObjEraseSmartRet(t); }, ms, waitNoReply);
}

// Block read with the I2C EEPROM's one extra wait.
uint32_t readBlock(uint32_t a, uint32_t total)
{
    uint32_t r = cusb.ObjRead(a, a + blockSize, total);
    if (r == readNoReply && wusb.chipType == chipTypeI2cEeprom)
        r = waitFinalReply([](uint32_t t) { return cusb.ObjReadRet(t); },
                           usb_send::get_AT24_chip_Program_time(), readNoReply);
    return r;
}

} // namespace

// ---- wait tables -----------------------------------------------------------------

uint32_t usb_send::get_type_chip_erase_time()
{
    constexpr uint32_t KiB = 1024, MiB = 1024 * 1024;
    struct Row {
        uint32_t size, ms;
    };
    static constexpr Row table[] = {
        {64 * KiB, 3000},   {128 * KiB, 6000},   {256 * KiB, 8000},   {512 * KiB, 12000},  {1 * MiB, 25000},
        {2 * MiB, 40000},   {4 * MiB, 80000},    {8 * MiB, 150000},   {16 * MiB, 300000},  {32 * MiB, 500000},
        {64 * MiB, 800000}, {128 * MiB, 160000}, {256 * MiB, 320000}, {512 * MiB, 640000},
    };
    uint32_t size = wusb.chipSize;
    if (size < 64 * KiB) return 2000;
    for (const Row& r : table)
        if (r.size == size) return r.ms;
    // A size the table does not list: the wait of the next larger listed
    // size, or the longest wait of any smaller listed size when that is
    // longer (the table is not monotonic), so an odd size never waits less
    // than a listed neighbour would.
    uint32_t ms = 0;
    for (const Row& r : table) {
        ms = std::max(ms, r.ms);
        if (r.size > size) break;
    }
    return ms;
}

uint32_t usb_send::get_type_chip_blank_time()
{
    constexpr uint32_t KiB = 1024, MiB = 1024 * 1024;
    switch (uint32_t(wusb.chipSize)) {
    case 64 * KiB:
        return 1000;
    case 128 * KiB:
    case 256 * KiB:
    case 512 * KiB:
        return 2000;
    case 1 * MiB:
        return 3000;
    case 2 * MiB:
        return 4000;
    case 4 * MiB:
        return 8000;
    case 8 * MiB:
        return 15000;
    case 16 * MiB:
        return 30000;
    case 32 * MiB:
        return 50000;
    case 64 * MiB:
        return 80000;
    case 128 * MiB:
        return 160000;
    case 256 * MiB:
        return 320000;
    case 512 * MiB:
        return 640000;
    default:
        return 1000;
    }
}

uint32_t usb_send::get_AT24_chip_Program_time()
{
    constexpr uint32_t KiB = 1024;
    switch (uint32_t(wusb.chipSize)) {
    case 8 * KiB:
        return 2000;
    case 16 * KiB:
        return 4000;
    case 32 * KiB:
        return 8000;
    case 64 * KiB:
        return 16000;
    case 128 * KiB:
        return 32000;
    case 256 * KiB:
        return 64000;
    case 512 * KiB:
        return 128000;
    default:
        return 2000;
    }
}

// ---- connection-framed operations --------------------------------------------------

uint32_t usb_send::usb_manual_obj_erase()
{
    bool one = single();
    if (one)
        if (uint32_t r = frameStart(lines::EraseStart, true, lines::EraseFail)) return r;
    uint32_t r;
    {
        usbLinkLock hold;
        // A first reply that arrived and does not pass is the final one.
        if (wusb.eraseMode == 1) {
            r = cusb.ObjErase();
            if (r != 0 && !cusb.LastReplyRefused()) r = eraseWait(true);
        } else {
            r = cusb.ObjEraseSmart();
            if (r != 0 && !cusb.LastReplyRefused()) r = eraseWait(false);
        }
    }
    if (r != 0) {
        cusb.ObjUnInit();
        if (one) func_msg_add(lines::EraseFail, 1);
        return resultFailed;
    }
    return one ? frameEnd(lines::EraseOk, 98) : 0;
}

uint32_t usb_send::usb_manual_obj_blank()
{
    bool one = single();
    if (one)
        if (uint32_t r = frameStart(lines::BlankStart, true, lines::BlankFail)) return r;
    uint32_t r;
    bool notBlank = false;
    uint32_t addr = 0;
    uint8_t value = 0;
    {
        usbLinkLock hold;
        r = cusb.ObjBlank();
        if (r != 0 && !cusb.LastReplyRefused())
            r = waitFinalReply([](uint32_t t) { return cusb.ObjBlankRet(t); }, get_type_chip_blank_time(),
                               waitNoReply);
        // A check that outlasts the first reply brings its finding in the
        // late one: a chip is blank only when the reply that passed says so.
        if (r == 0) {
            const BlankCheckReply found = replyBlankCheck(inBuff64);
            notBlank = found.notBlank;
            addr = found.firstDirtyAddr;
            value = found.valueFound;
        }
    }
    if (notBlank) {
        cusb.ObjUnInit();
        func_msg_add(lines::BlankFail, 1);
        std::string detail = std::string(lineText(lines::BlankDetailAddr)) + decToHex(int32_t(addr)) +
                             lineText(lines::BlankDetailValue) + decTo2Hex(value);
        func_msg_add(detail.c_str(), 1);
        return resultFailed;
    }
    if (r != 0) {
        cusb.ObjUnInit();
        if (one) func_msg_add(lines::BlankFail, 1);
        return resultFailed;
    }
    return one ? frameEnd(lines::BlankOk, 98) : 0;
}

uint32_t usb_send::usb_manual_obj_program()
{
    bool one = single();
    if (one)
        if (uint32_t r = frameStart(lines::ProgramStart, true, lines::ProgramFail)) return r;
    uint32_t L = programLength();
    auto fail = [&] {
        cusb.ObjUnInit();
        if (one) func_msg_add(lines::ProgramFail, 1);
        return resultFailed;
    };
    if (!fitsBuffer(0, chipBlocksEnd(L))) return fail();
    for (uint32_t a = 0; a < L; a += blockSize) {
        if (engine_stop_requested()) return fail();
        uint32_t r;
        {
            usbLinkLock hold;
            std::memcpy(outBuff32k, UserBuff + a, blockSize);
            // The programmer puts its counter into the block that holds the
            // number, whatever the chip then makes of the write.
            if (wusb.serialNumEnable == 1 && uint32_t(wusb.serialNumAddr) - a < blockSize)
                usb_send::serialNumberSent.store(1);
            r = cusb.ObjWrit(a, a + blockSize, L, L);
            if (r == writeNoFinalReply && wusb.chipType == chipTypeI2cEeprom)
                r = waitFinalReply([](uint32_t t) { return cusb.ObjWritRet(t); },
                                   get_AT24_chip_Program_time(), writeNoFinalReply);
        }
        if (r != 0) return fail();
        if (one)
            set_progress(divOrZero(a, uint32_t(wusb.chipSize) / 100));
        else
            set_progress(40 + divOrZero(a + blockSize, L / 30));
        if (a + blockSize < a) break; // the last block of a 4 GiB range
    }
    if (one)
        if (uint32_t r = frameEnd(lines::ProgramOk, 98)) return r;
    if (wusb.secRegArea == 1) return secRegPhase(true, one);
    return 0;
}

uint32_t usb_send::usb_manual_obj_verify()
{
    bool one = single();
    if (one)
        if (uint32_t r = frameStart(lines::VerifyStart, true, lines::VerifyFail)) return r;
    uint32_t L = programLength();
    auto fail = [&] {
        cusb.ObjUnInit();
        if (one) func_msg_add(lines::VerifyFail, 1);
        return resultFailed;
    };
    if (!fitsBuffer(0, chipBlocksEnd(L))) return fail();
    // A chip smaller than one block answers the block read with its contents
    // repeated; only its own bytes are compared, as the offline verify does.
    const uint32_t compareLength =
        uint32_t(wusb.chipSize) && wusb.chipSize < blockSize ? uint32_t(wusb.chipSize) : blockSize;
    for (uint32_t a = 0; a < L; a += blockSize) {
        if (engine_stop_requested()) return fail();
        int64_t d;
        uint8_t bufByte = 0, chipByte = 0;
        {
            usbLinkLock hold;
            if (readBlock(a, L) != 0) {
                fail();
                if (one) addReadErrorDetail(a);
                return resultFailed;
            }
            d = firstDifference(inBuff32k, UserBuff + a, compareLength);
            if (d >= 0) {
                bufByte = UserBuff[a + d];
                chipByte = inBuff32k[d];
            }
        }
        if (d >= 0) {
            uint32_t at = a + uint32_t(d);
            cusb.ObjUnInit();
            if (one) {
                func_msg_add(lines::VerifyFail, 1);
                std::string detail =
                    "A:" + decToHex(int32_t(at)) + " B:" + decTo2Hex(bufByte) + " S:" + decTo2Hex(chipByte);
                func_msg_add(detail.c_str(), 1);
            }
            return differenceAt(at);
        }
        if (one)
            set_progress(divOrZero(a, uint32_t(wusb.chipSize) / 100));
        else
            set_progress(70 + divOrZero(a + blockSize, L / 20));
        if (a + blockSize < a) break;
    }
    if (one)
        if (uint32_t r = frameEnd(lines::VerifyOk, 98)) return r;
    if (wusb.secRegArea == 1) return secRegPhase(false, one);
    return 0;
}

uint32_t usb_send::usb_manual_obj_read_data()
{
    if (uint32_t r = frameStart(lines::ReadChipStart, true, lines::ReadChipFail)) return r;
    uint32_t size = wusb.chipSize;
    // How far the chip's bytes have replaced the buffer's: a read that fails
    // after the first block leaves a mixture the front ends must not take
    // for the file.
    uint32_t copied = 0;
    auto fail = [&] {
        cusb.ObjUnInit();
        func_msg_add(lines::ReadChipFail, 1);
        if (copied != 0) {
            bufferPartialReadEnd = copied;
            bufferFileEnd = 0;
        }
        return resultFailed;
    };
    if (!fitsBuffer(0, chipBlocksEnd(size))) return fail();
    const uint32_t passes = std::clamp<uint32_t>(usb_send::readPasses.load(), 1, 100);
    // A chip smaller than one block repeats itself in the block: only its
    // own bytes are compared between passes.
    const uint32_t compareLength = size && size < blockSize ? size : blockSize;
    const uint64_t total = uint64_t(size) * passes;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t a = 0; a < size; a += blockSize) {
            if (engine_stop_requested()) return fail();
            int64_t d = -1;
            {
                usbLinkLock hold;
                if (readBlock(a, size) != 0) {
                    fail();
                    addReadErrorDetail(a);
                    return resultFailed;
                }
                if (pass == 0) {
                    std::memcpy(UserBuff + a, inBuff32k, blockSize);
                    copied = uint32_t(std::min<uint64_t>(uint64_t(a) + blockSize, size));
                } else
                    d = firstDifference(inBuff32k, UserBuff + a, compareLength);
            }
            if (d >= 0) {
                fail();
                std::string detail =
                    std::string(lineText(lines::ReadPassesDiffer)) + decToHex(int32_t(a + uint32_t(d)));
                func_msg_add(detail.c_str(), 1);
                return resultFailed;
            }
            set_progress(uint32_t(total / 100 ? (uint64_t(pass) * size + a) / (total / 100) : 0));
            if (a + blockSize < a) break;
        }
    }
    // The buffer holds the chip now, not a file.
    bufferFileEnd = bufferPartialReadEnd = 0;
    if (uint32_t r = frameEnd(lines::ReadChipOk, 100)) return r;
    if (wusb.secRegArea == 1) {
        uint32_t n = secRegBytes();
        if (!fitsBuffer(size, n) || cusb.ObjInit() != 0) {
            func_msg_add(lines::ReadSecRegFail, 1);
            return readChipSecRegFailed;
        }
        {
            usbLinkLock hold;
            if (cusb.ObjReadOtpSecReg() != 0) {
                cusb.ObjUnInit();
                func_msg_add(lines::ReadSecRegFail, 1);
                return readChipSecRegFailed;
            }
            std::memcpy(UserBuff + size, inBuff32k, n);
        }
        if (cusb.ObjUnInit() != 0) {
            func_msg_add(lines::ReadSecRegFail, 1);
            return readChipSecRegFailed;
        }
    }
    return 0;
}

uint32_t usb_send::usb_manual_obj_write_config()
{
    bool one = single();
    if (one)
        if (uint32_t r = frameStart(lines::WriteConfigStart, false, lines::WriteConfigFail)) return r;
    if (cusb.ObjWritCfg() != 0) {
        cusb.ObjUnInit();
        if (one) func_msg_add(lines::WriteConfigFail, 1);
        return resultFailed;
    }
    return one ? frameEnd(lines::WriteConfigOk, -1) : 0;
}

uint32_t usb_send::usb_manual_obj_read_config()
{
    if (wusb.configRegCount == 0) return 0;
    if (uint32_t r = frameStart(lines::ReadConfigStart, false, lines::ReadConfigFail)) return r;
    {
        usbLinkLock hold;
        if (cusb.ObjReadCfg() != 0) {
            cusb.ObjUnInit();
            func_msg_add(lines::ReadConfigFail, 1);
            return resultFailed;
        }
        const ConfigRegBytes regs = replyConfigRegs(inBuff64);
        uint8_t count = wusb.configRegCount;
        if (count >= 1 && count <= 4) wusb.configReg1 = regs[0];
        if (count >= 2 && count <= 4) wusb.configReg2 = regs[1];
        if (count >= 3 && count <= 4) wusb.configReg3 = regs[2];
    }
    return frameEnd(lines::ReadConfigOk, -1);
}

uint32_t usb_send::usb_manual_obj_verify_config()
{
    if (wusb.configRegCount == 0) return 0;
    bool same = true;
    {
        usbLinkLock hold;
        if (cusb.ObjReadCfg() != 0) {
            cusb.ObjUnInit();
            return resultFailed;
        }
        const ConfigRegBytes regs = replyConfigRegs(inBuff64);
        uint8_t count = wusb.configRegCount;
        if (count >= 1 && count <= 4) same = same && wusb.configReg1 == regs[0];
        if (count >= 2 && count <= 4) same = same && wusb.configReg2 == regs[1];
        if (count >= 3 && count <= 4) same = same && wusb.configReg3 == regs[2];
    }
    if (!same) {
        // Like every failing step, leave the chip released.
        cusb.ObjUnInit();
        return resultFailed;
    }
    return 0;
}

// ---- security registers ------------------------------------------------------------

uint32_t usb_send::usb_ObjWriteOtpSecReg()
{
    if (wusb.secRegArea == 0) return resultNoSecRegArea;
    if (uint32_t r = usb_check_connent()) return r;
    if (uint32_t r = usb_Read_ID_Handler()) return r;
    if (cusb.ObjInit() != 0) return resultNotPrepared;
    func_msg_start(lines::WriteSecRegStart, 0);
    uint32_t n = secRegBytes();
    uint32_t size = wusb.chipSize;
    // The command failures leave the chip prepared; the next operation
    // prepares it anew. They are reported so that none passes unseen.
    auto commandFail = [](uint32_t result) {
        func_msg_add(lines::WriteSecRegFail, 0);
        return result;
    };
    if (!fitsBuffer(size, n)) return commandFail(resultFailed);
    if (cusb.ObjEraseOtpSecReg_blank() != 0) return commandFail(secRegEraseFailed);
    {
        usbLinkLock hold;
        fillSecRegBlock(n);
        if (cusb.ObjWriteOtpSecReg() != 0) return commandFail(secRegWriteFailed);
    }
    int64_t d;
    {
        usbLinkLock hold;
        if (cusb.ObjReadOtpSecReg() != 0) return commandFail(secRegReadFailed);
        d = firstDifference(inBuff32k, UserBuff + size, n);
    }
    if (d >= 0) {
        cusb.ObjUnInit();
        func_msg_add(lines::WriteSecRegFail, 0);
        return secDiffResult(uint32_t(d));
    }
    if (cusb.ObjUnInit() != 0) {
        func_msg_add(lines::WriteSecRegFail, 0);
        return secRegNotReleased;
    }
    func_msg_add(lines::WriteSecRegOk, 0);
    return 0;
}

uint32_t usb_send::usb_ObjReadOtpSecReg()
{
    if (wusb.secRegArea == 0) return resultNoSecRegArea;
    if (uint32_t r = usb_check_connent()) return r;
    if (cusb.ObjInit() != 0) return resultNotPrepared;
    func_msg_start(lines::ReadSecRegStart, 0);
    uint32_t n = secRegBytes();
    uint32_t size = wusb.chipSize;
    if (!fitsBuffer(size, n)) {
        func_msg_add(lines::ReadSecRegFail, 0);
        return resultFailed;
    }
    {
        usbLinkLock hold;
        if (cusb.ObjReadOtpSecReg() != 0) {
            func_msg_add(lines::ReadSecRegFail, 0);
            return resultFailed;
        }
        std::memcpy(UserBuff + size, inBuff32k, n);
    }
    if (cusb.ObjUnInit() != 0) {
        func_msg_add(lines::ReadSecRegFail, 0);
        return resultNotReleased;
    }
    func_msg_add(lines::ReadSecRegOk, 0);
    return 0;
}

// ---- chip ID and pins --------------------------------------------------------------

uint32_t usb_send::usb_check_id(uint32_t& idValue)
{
    idValue = 0;
    if (isSerialEeprom(wusb.chipType)) return 0;
    bool one = single();
    if (one && cusb.ObjInit() != 0) return chipCheckNotPrepared;
    if (wusb.checkIdEnable == 1) {
        usbLinkLock hold;
        uint32_t r = wusb.idCommand == 0x9F ? cusb.ObjReadID_9F() : cusb.ObjReadID_90();
        if (r != 0) return chipCheckReadFailed;
        std::memcpy(lastIdReply, inBuff64, sizeof lastIdReply);
        idValue = replyIdValue(inBuff64);
    }
    if (one && cusb.ObjUnInit() != 0) return chipCheckNotReleased;
    return 0;
}

uint32_t usb_send::usb_check_pins()
{
    // The copy belongs to this check only: no read, no pin code.
    keepPinsReply(nullptr);
    bool one = single();
    if (one && cusb.ObjInit() != 0) {
        // A chip that cannot be prepared (an empty socket, a bad contact) is
        // what the pin dialog is for: the contacts need no preparation, as
        // in the automatic sequence, so they are read all the same.
        usbLinkLock hold;
        if (cusb.ObjReadPin() == 0) keepPinsReply(inBuff64);
        return chipCheckNotPrepared;
    }
    // The option switches the check of the automatic sequence; the Read Pins
    // command itself always reads, or its dialog would show pins never read.
    if (one || wusb.checkPinsEnable == 1) {
        usbLinkLock hold;
        if (cusb.ObjReadPin() != 0) return chipCheckReadFailed;
        keepPinsReply(inBuff64);
    }
    if (one && cusb.ObjUnInit() != 0) return chipCheckNotReleased;
    return 0;
}

uint32_t usb_send::usb_Read_ID_Handler()
{
    if (wusb.checkIdEnable != 1) return 0;
    uint32_t id = 0;
    if (usb_check_id(id) != 0) return resultIdRejected;
    if (id == failedIdRead) {
        func_msg_add(lines::ReadIdFail, 1);
        return resultIdRejected;
    }
    if (id == uint32_t(devi.chipId)) return 0;
    switch (wusb.idErrorAction) {
    case 1:
        func_msg_add(lines::ReadIdFail, 1);
        addIdMismatchReason(id, uint32_t(devi.chipId));
        return resultIdRejected;
    case 2:
        func_msg_add(lines::ReadIdSkip, 1);
        addIdMismatchReason(id, uint32_t(devi.chipId));
        return 0;
    default: {
        uint8_t answer = enginePrompts()->idMismatch(id, uint32_t(devi.chipId));
        if (answer == idAnswerSkip || answer == idAnswerSave) return 0;
        func_msg_add(lines::ReadIdFail, 1);
        addIdMismatchReason(id, uint32_t(devi.chipId));
        return resultIdRejected;
    }
    }
}
