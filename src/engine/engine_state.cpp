// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's process-wide values. Kept apart from the worker so that the
// window and the front ends can link against them on their own.
#include "engine/progress.h"
#include "engine/usb_send.h"

#include <cstring>
#include <mutex>

// Holds the process-wide flags, counters and reply buffers through which the engine's parts share
// state. The scalars are atomics, so each can be read or written alone from another thread, but no
// group of them changes as one step. The pins reply is 64 bytes long, so keepPinsReply and
// pinsReplyCopy pass it under one mutex and a copy never mixes two replies.
std::atomic<uint32_t> usb_send_func{0};
std::atomic<uint32_t> usb_send_func_bank{0};
std::atomic<uint32_t> usb_send_func_ret{0};
std::atomic<uint32_t> usb_progress_value{0};
std::atomic<uint32_t> UsbConnectStatus{0};
std::atomic<uint32_t> usbConnectionsMade{0};
std::atomic<uint32_t> TimerMsCount{0};
std::atomic<uint32_t> Usb_devChangeDownLoadFalg{0};
std::atomic<uint8_t> downlod_off_time{0};
std::atomic<uint8_t> offLineDownLoad_isOn_Falg{0};
std::atomic<uint8_t> projectFlag{0};

std::atomic<uint32_t> usb_send::busbTimerTemp{0};
std::atomic<uint32_t> usb_send::autoProgramFlag{0};
std::atomic<uint32_t> usb_send::newUsb{0};
std::atomic<uint8_t> usb_send::FuncEnable{0};
std::atomic<uint8_t> usb_send::serialNumberSent{0};
std::atomic<uint32_t> usb_send::readPasses{1};

uint8_t lastIdReply[64];
uint8_t lastPinsReply[64];

namespace {
std::mutex& pinsReplyMutex()
{
    // Built on the first call, so the lock is ready even for a caller that runs during static
    // initialisation.
    static std::mutex m;
    return m;
}
} // namespace

void keepPinsReply(const uint8_t* reply)
{
    std::lock_guard<std::mutex> hold(pinsReplyMutex());
    // A non-null reply must have 64 readable bytes; null clears the kept reply to zeros.
    if (reply)
        std::memcpy(lastPinsReply, reply, sizeof lastPinsReply);
    else
        std::memset(lastPinsReply, 0, sizeof lastPinsReply);
}

std::array<uint8_t, 64> pinsReplyCopy()
{
    std::lock_guard<std::mutex> hold(pinsReplyMutex());
    std::array<uint8_t, 64> copy;
    std::memcpy(copy.data(), lastPinsReply, copy.size());
    return copy;
}
uint8_t option1_buff[4096];

std::atomic<bool> engineStopping{false};
std::atomic<bool> engineShuttingDown{false};

bool engine_stop_requested()
{
    return engineStopping.load();
}
bool engine_shutdown_requested()
{
    return engineShuttingDown.load();
}
