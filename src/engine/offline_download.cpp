// SPDX-License-Identifier: GPL-3.0-or-later
// Offline download: the chip image goes into the programmer's user area, the
// settings record into its work area at 0x08008000 and, when the chip has
// them, the security registers at 0x08004000, each read back and compared.
#include "common/buffers.h"
#include "common/wusb.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The unit of every user-area transfer, and half of eraseUnit: one erase covers two program
// blocks.
constexpr uint32_t blockSize = 32768;
constexpr uint32_t eraseUnit = 0x10000;
// The range spans 0x800 bytes, so the settings record has to fit in 2048 bytes.
constexpr uint32_t settingsStart = 0x08008000, settingsEnd = 0x08008800;
constexpr uint32_t secStart = 0x08004000, secEnd = 0x08006000;
constexpr uint32_t secSpace = 8192;

// Rounds up, so a remainder still counts: 256 units over 30 steps give 285 / 30 = 9. b must not be
// 0, and a + b - 1 must stay within 32 bits; the callers pass b = 30 and a size already divided by
// 32 KiB or more.
uint32_t ceilDiv(uint32_t a, uint32_t b)
{
    return (a + b - 1) / b;
}

} // namespace

// Returns 0 on success and stops at the first failure, without undoing what is already erased or
// written. Each failing step adds its own message line before returning, except the connection
// check, whose code is passed on as it is. The phases move the progress value through fixed
// starting points: 0 erase, 30 program, 60 verify, 75 settings, 90 security registers.
uint32_t usb_send::usb_download_user_data()
{
    func_msg_start(lines::DownloadStart, 0);
    if (uint32_t r = usb_check_connent()) return r;
    set_progress(0);

    uint32_t size = wusb.chipSize;
    // The image is read from the data buffer in whole blocks.
    if ((uint64_t(size) + blockSize - 1) / blockSize * blockSize > UserBuffSize) {
        func_msg_add(lines::ProgramUserFail, 1);
        return offlineUserWriteFailed;
    }

    // User area erase, in 64 KiB units.
    if (size < eraseUnit) {
        // A chip below 64 KiB still costs one full erase unit, the smallest step used here.
        set_progress(15);
        if (cusb.UserErase(0, eraseUnit) != 0) {
            func_msg_add(lines::EraseUserFail, 1);
            return offlineUserEraseFailed;
        }
    } else {
        uint32_t units = size >> 16;
        // Erase units per progress point, so that the bar climbs to about 30: 16 MiB is 256 units,
        // K is 9 and the last value 256 / 9 = 28.
        uint32_t K = ceilDiv(units, 30);
        uint32_t n = 0;
        // The 64-bit counter cannot wrap near 4 GiB. A size that is no multiple of 64 KiB gets its
        // last unit erased whole: 0x18000 erases up to 0x20000.
        for (uint64_t a = 0; a < size; a += eraseUnit) {
            // A stop request is tested first, so no further erase is sent, and it ends with the
            // same line and code as a failed erase.
            if (engine_stop_requested() || cusb.UserErase(uint32_t(a), uint32_t(a + eraseUnit)) != 0) {
                func_msg_add(lines::EraseUserFail, 1);
                return offlineUserEraseFailed;
            }
            ++n;
            set_progress(K ? n / K : n);
        }
    }
    func_msg_add(lines::EraseUserOk, 0);

    // User area program.
    set_progress(30);
    // 0 for a chip below one block, hence the test before dividing by it further down.
    uint32_t K2 = ceilDiv(size / blockSize, 30);
    uint32_t n = 0;
    for (uint64_t a = 0; a < size; a += blockSize) {
        uint32_t r;
        {
            // outBuff32k is shared, so the lock spans both filling and sending it. It is released
            // between blocks, which lets other exchanges in.
            usbLinkLock hold;
            std::memcpy(outBuff32k, UserBuff + a, blockSize);
            r = engine_stop_requested() ? 1 : cusb.UserWrit(uint32_t(a), uint32_t(a + blockSize), size);
        }
        if (r != 0) {
            func_msg_add(lines::ProgramUserFail, 1);
            return offlineUserWriteFailed;
        }
        ++n;
        if (size > blockSize) set_progress(30 + (K2 ? n / K2 : n));
    }
    func_msg_add(lines::ProgramUserOk, 0);

    // The programmer finishes writing its flash before the read-back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    set_progress(60);

    // Switches only the user-area read-back; the settings and security registers are compared
    // regardless.
    if (wusb.offlineVerify == 1) {
        uint32_t K3 = (size / blockSize) / 30;
        uint32_t sum = 0;
        // Below one block only the chip's own bytes count; otherwise whole blocks are compared,
        // also the last one, so 40000 bytes compare 65536.
        uint32_t compare = size < blockSize ? size : blockSize;
        n = 0;
        for (uint64_t a = 0; a < size; a += blockSize) {
            int64_t diff = -1;
            {
                // Held through the comparison as well, because the next exchange could overwrite
                // inBuff32k.
                usbLinkLock hold;
                if (engine_stop_requested() ||
                    cusb.UserRead(uint32_t(a), uint32_t(a + blockSize), size) != 0) {
                    func_msg_add(lines::VerifyUserFail, 1);
                    return offlineUserWriteFailed;
                }
                const uint8_t* got = inBuff32k;
                const uint8_t* want = UserBuff + a;
                for (uint32_t i = 0; i < compare; ++i) {
                    sum += got[i];
                    if (got[i] != want[i]) {
                        diff = i;
                        break;
                    }
                }
            }
            if (diff >= 0) {
                func_msg_add(lines::VerifyUserFail, 1);
                // The address is block start plus index: index 5 in the block at 0x8000 gives
                // 0x8005.
                return differenceAt(uint32_t(a + diff));
            }
            ++n;
            if (size > blockSize) set_progress(60 + (K3 ? n / K3 : n));
        }
        // Every byte has matched the buffer by now, so a mismatch here means the recorded checksum
        // does not fit the buffer's present contents. The sum wraps at 32 bits.
        if (sum != uint32_t(wusb.bufferChecksum)) {
            func_msg_add(lines::VerifyUserSumFail, 0);
            return offlineUserWriteFailed;
        }
        func_msg_add(lines::VerifyUserOk, 0);
    }

    // The settings record.
    set_progress(75);
    if (cusb.WorkErase(settingsStart, settingsEnd) != 0) {
        func_msg_add(lines::EraseOptionFail, 1);
        return offlineBlockEraseFailed;
    }
    func_msg_add(lines::EraseOptionOk, 0);
    {
        usbLinkLock hold;
        // The record travels as its raw memory image, so its field layout is also the stored
        // format.
        std::memcpy(outBuff32k, &wusb, sizeof wusb);
        if (cusb.WorkWrit(settingsStart, settingsEnd, sizeof wusb) != 0) {
            func_msg_add(lines::WriteOptionFail, 1);
            return offlineBlockWriteFailed;
        }
    }
    func_msg_add(lines::WriteOptionOk, 0);
    {
        int64_t diff = -1;
        {
            usbLinkLock hold;
            if (cusb.WorkRead(settingsStart, settingsEnd, sizeof wusb) != 0) {
                func_msg_add(lines::VerifyOptionFail, 1);
                return offlineBlockReadFailed;
            }
            // Compared with the live record, not with the copy sent: a field changed since the
            // write would show up as a difference.
            const uint8_t* w = reinterpret_cast<const uint8_t*>(&wusb);
            const uint8_t* got = inBuff32k;
            for (uint32_t i = 0; i < sizeof wusb; ++i)
                if (got[i] != w[i]) {
                    diff = i;
                    break;
                }
        }
        if (diff >= 0) {
            func_msg_add(lines::VerifyOptionFail, 1);
            return differenceAt(uint32_t(diff));
        }
    }
    func_msg_add(lines::VerifyOptionOk, 0);

    set_progress(90);
    // 0 ends here with 99; 1 runs the phase below; another value skips it and still ends as
    // success at 100.
    if (wusb.secRegArea == 0) {
        set_progress(99);
        func_msg_add(lines::DownloadOk, 0);
        return 0;
    }
    if (wusb.secRegArea == 1) {
        uint32_t secBytes = std::min<uint32_t>(wusb.secRegSize, secSpace);
        // The security image lies in the data buffer right behind the main array, so both together
        // must fit.
        if (uint64_t(size) + secBytes > UserBuffSize) {
            func_msg_add(lines::WriteSecurityFail, 1);
            return offlineBlockWriteFailed;
        }
        if (cusb.WorkErase(secStart, secEnd) != 0) {
            func_msg_add(lines::EraseSecurityFail, 1);
            return offlineBlockEraseFailed;
        }
        func_msg_add(lines::EraseSecurityOk, 0);
        {
            usbLinkLock hold;
            // The whole 8 KiB block travels; only the image's bytes matter.
            std::memset(outBuff32k, 0xFF, secSpace);
            std::memcpy(outBuff32k, UserBuff + size, secBytes);
            if (cusb.WorkWrit(secStart, secEnd, secSpace) != 0) {
                func_msg_add(lines::WriteSecurityFail, 1);
                return offlineBlockWriteFailed;
            }
        }
        func_msg_add(lines::WriteSecurityOk, 0);
        int64_t diff = -1;
        {
            usbLinkLock hold;
            if (cusb.WorkRead(secStart, secEnd, secSpace) != 0) {
                func_msg_add(lines::VerifySecurityFail, 1);
                return offlineBlockReadFailed;
            }
            const uint8_t* got = inBuff32k;
            const uint8_t* want = UserBuff + size;
            // The 0xFF filler behind the image is not compared.
            for (uint32_t i = 0; i < secBytes; ++i)
                if (got[i] != want[i]) {
                    diff = i;
                    break;
                }
        }
        if (diff >= 0) {
            func_msg_add(lines::VerifySecurityFail, 1);
            // Counted from the start of the security image, without the chip size that the single
            // operations add.
            return differenceAt(uint32_t(diff));
        }
        func_msg_add(lines::VerifySecurityOk, 0);
    }
    set_progress(100);
    func_msg_add(lines::DownloadOk, 0);
    return 0;
}
