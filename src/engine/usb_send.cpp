// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/usb_send.h"

#include "common/log.h"

#include "common/wusb.h"
#include "engine/failure_reason.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/prompts.h"
#include "engine/results.h"
#include "link/cusb.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// A session's worker and what wakes it: a posted command or the request to
// stop. A session that goes stops its worker first (usb_Colse runs on the
// session being dropped); the primary session's is never dropped.
struct Worker {
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker()
    {
        if (thread.joinable()) usb_send::usb_Colse();
    }
};
Worker& worker()
{
    return Session::current().part<Worker>(SessionPart::workerState);
}

// Between passes the worker waits this long at most: short enough that a
// posted command is taken at once (posting also wakes it), long enough not
// to spin on the link lock.
constexpr auto idleWait = std::chrono::milliseconds(5);

void workerLoop()
{
    Worker& w = worker();
    // The first poll runs at once, so a command posted at start-up waits
    // only as long as the programmer takes to answer; later polls keep the
    // period of UsbConnentThreads.
    usb_send::busbTimerTemp.store(TimerMsCount.load() - 1);
    for (;;) {
        {
            std::lock_guard lock(w.mu);
            if (w.stop) break;
        }
        usb_send::UsbConnentThreads();
        if (UsbConnectStatus.load() == 1) {
            usb_send::FuncEnable.store(1);
            usb_send::usb_send_read_function();
            usb_send::FuncEnable.store(0);
        }
        std::unique_lock lock(w.mu);
        w.cv.wait_for(lock, idleWait, [&w] {
            return w.stop ||
                   (usb_send_func.load(std::memory_order_acquire) != 0 && UsbConnectStatus.load() == 1);
        });
    }
    // A command that waited for a connection and was never taken is dropped,
    // so nobody waits for a mailbox that no worker empties any more.
    usb_send_func.store(0, std::memory_order_release);
}

// The presence probe between polls. The link keeps its handle open while
// the programmer is attached; a programmer that went away fails the status
// query that follows, and the link is closed and rescanned a second later.
bool programmerPresent()
{
    return usbLinkOpen();
}

// A failed poll step: forget the programmer and close the link.
void dropConnection()
{
    if (UsbConnectStatus.load() == 1) logInfo(LogLayer::engine, "programmer lost");
    UsbConnectStatus.store(0);
    usb_send::newUsb.store(0);
    cusb.Close();
}

} // namespace

bool usb_send_post(uint32_t code)
{
    uint32_t expected = 0;
    if (code == 0 || !usb_send_func.compare_exchange_strong(expected, code, std::memory_order_acq_rel))
        return false;
    worker().cv.notify_all();
    return true;
}

void usb_send::usb_load()
{
    Worker& w = worker();
    if (w.thread.joinable()) return;
    {
        std::lock_guard lock(w.mu);
        w.stop = false;
        Session::current().engineStopping_.store(false);
    }
    autoProgramFlag.store(0);
    w.thread = std::thread([&session = Session::current()] {
        SessionBinding bound(session);
        workerLoop();
    });
}

void usb_send::usb_stop()
{
    Worker& w = worker();
    {
        std::lock_guard lock(w.mu);
        w.stop = true;
        Session::current().engineStopping_.store(true);
    }
    w.cv.notify_all();
}

void usb_send::usb_Colse()
{
    Worker& w = worker();
    if (w.thread.joinable()) {
        {
            std::lock_guard lock(w.mu);
            w.stop = true;
            Session::current().engineStopping_.store(true);
            Session::current().engineShuttingDown_.store(true);
        }
        w.cv.notify_all();
        w.thread.join();
        Session::current().engineStopping_.store(false);
        Session::current().engineShuttingDown_.store(false);
    }
    cusb.Close();
}

bool usb_send::running()
{
    return worker().thread.joinable();
}

// The settings record is read whole under the link lock by whichever thread
// posts (a front end copies it into a packet); the poll's own writes take the
// same lock, and come before the connection is announced.
static void clearOfflineFlags()
{
    usbLinkLock hold;
    wusb.offlineAteFlag = 0;
    wusb.offlinePinsFlag = 0;
}

void usb_send::UsbConnentThreads()
{
    uint32_t now = TimerMsCount.load();
    // Compared as a distance, so the poll goes on when the clock wraps after
    // 49.7 days instead of waiting for it to come round again.
    if (int32_t(now - busbTimerTemp.load()) <= 0) return;
    busbTimerTemp.store(now + 1000);
    if (FuncEnable.load()) return;

    if (newUsb.load() == 0) {
        if (!cusb.Connent()) {
            dropConnection();
            return;
        }
        if (cusb.ReadStatus() != 0) {
            dropConnection();
            return;
        }
        usbConnectionsMade.fetch_add(1);
        logInfo(LogLayer::engine, "programmer connected");
        clearOfflineFlags();
        UsbConnectStatus.store(1);
        newUsb.store(1);
        Usb_devChangeDownLoadFalg.store(0);
        usb_check_core_update(false);
        return;
    }

    if (!programmerPresent()) {
        dropConnection();
        return;
    }
    if (cusb.ReadStatus() != 0) {
        dropConnection();
        return;
    }
    UsbConnectStatus.store(1);
    newUsb.store(1);
    if (Usb_devChangeDownLoadFalg.load() == 1) {
        clearOfflineFlags();
        usb_check_core_update(true);
        Usb_devChangeDownLoadFalg.store(0);
    }
}

uint32_t usb_send::usb_check_connent()
{
    if (UsbConnectStatus.load() != 1) {
        func_msg_add(lines::UsbConnectFail, 1);
        return resultNotConnected;
    }
    if (cusb.ReadStatus() != 0) {
        func_msg_add(lines::UsbConnectBusy, 1);
        return resultLinkBusy;
    }
    return 0;
}

void usb_send::usb_send_read_function()
{
    uint32_t code = usb_send_func.load(std::memory_order_acquire);
    if (code == 0) return;
    autoProgramFlag.store(0);
    downlod_off_time.store(0);
    usb_send_func_bank.store(code);
    logInfo(LogLayer::engine, "command %u taken", unsigned(code));

    bool known = true;
    uint32_t ret = 0;
    switch (code) {
    case funcWriteApp:
        ret = usb_write_app();
        break;
    case funcReadApp:
        ret = usb_Read_app();
        break;
    case funcWriteAppOption:
        ret = usb_write_app_option(0x0800C000);
        break;
    case funcReadAppOption:
        ret = usb_Read_app_option(0x0800C000);
        break;
    case funcWriteCoreUpdata:
        ret = usb_write_core_updata();
        break;
    case funcWriteSecReg:
        ret = usb_ObjWriteOtpSecReg();
        break;
    case funcReadSecReg:
        ret = usb_ObjReadOtpSecReg();
        break;
    case funcResetToBoot:
        ret = cusb.SystemResetToBoot();
        break;
    case funcResetToApp:
        ret = cusb.SystemResetToApp();
        break;
    case funcOfflineDownload:
        ret = usb_download_user_data();
        break;
    case funcAutoProgram:
        autoProgramFlag.store(1);
        ret = usb_auto_obj_program();
        break;
    case funcErase:
        ret = usb_manual_obj_erase();
        break;
    case funcBlank:
        ret = usb_manual_obj_blank();
        break;
    case funcProgram:
        ret = usb_manual_obj_program();
        break;
    case funcVerify:
        ret = usb_manual_obj_verify();
        break;
    case funcReadChip:
        ret = usb_manual_obj_read_data();
        break;
    case funcWriteConfig:
        ret = usb_manual_obj_write_config();
        break;
    case funcReadConfig:
        ret = usb_manual_obj_read_config();
        break;
    case funcReadId: {
        func_msg_start(lines::ReadChipIdHeading, 0);
        uint32_t id = 0;
        ret = usb_check_id(id);
        break;
    }
    case funcReadPins:
        func_msg_start(lines::ReadPinsHeading, 0);
        ret = usb_check_pins();
        break;
    default:
        known = false;
        break;
    }
    // A failure line is followed by its reason where the programmer can tell.
    if (known && ret != 0) addFailureReason(code, ret);
    if (known) usb_send_func_ret.store(ret);
    if (known)
        logInfo(LogLayer::engine, "command %u ended: result %u", unsigned(code), unsigned(ret));
    else
        logWarning(LogLayer::engine, "command %u is not known: dropped", unsigned(code));
    // Empty the mailbox only after the result is stored.
    usb_send_func.store(0, std::memory_order_release);
}

void engine_reset()
{
    usb_send::usb_Colse();
    usb_send_func.store(0);
    usb_send_func_bank.store(0);
    usb_send_func_ret.store(0);
    usb_progress_value.store(0);
    UsbConnectStatus.store(0);
    usbConnectionsMade.store(0);
    TimerMsCount.store(0);
    Usb_devChangeDownLoadFalg.store(0);
    downlod_off_time.store(0);
    offLineDownLoad_isOn_Falg.store(0);
    projectFlag.store(0);
    usb_send::busbTimerTemp.store(0);
    usb_send::autoProgramFlag.store(0);
    usb_send::newUsb.store(0);
    usb_send::FuncEnable.store(0);
    usb_send::serialNumberSent.store(0);
    usb_send::readPasses.store(1);
    std::memset(lastIdReply, 0, sizeof lastIdReply);
    keepPinsReply(nullptr);
    std::memset(option1_buff, 0, sizeof option1_buff);
    msglist_reset();
    front_end_reset();
    forgetSettingsRecordSent();
    setEnginePrompts(nullptr);
    setProgressObserver(nullptr);
}
