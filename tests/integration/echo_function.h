// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small USB function for exercising the usbfs front end: 64-byte commands
// on bulk OUT, answers on bulk IN. Not the programmer's protocol.
//   'E' echo the command back (64 bytes, then a zero-length packet)
//   'N' echo it without the zero-length packet
//   'D' answer 128 bytes
//   'W' + 32-bit little-endian length L: the next L bytes are a block that
//       comes back with every byte inverted
//   'S' stall bulk OUT
//   'L' answer 10 bytes 30 ms later, from another thread
// Control: request type 0xC0, request 14 answers one byte 0xA0 | wValue;
// anything else stalls.
#include "emulator/usb_function.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

class EchoFunction : public emu::UsbFunction {
  public:
    ~EchoFunction() override
    {
        for (auto& t : late_)
            t.join();
    }

    emu::ControlReply control(const emu::UsbSetup& s) override
    {
        emu::ControlReply r;
        if (s.bmRequestType == 0xC0 && s.bRequest == 14 && s.wIndex == 0)
            r.data = {uint8_t(0xA0 | (s.wValue & 0x0F))};
        else
            r.stall = true;
        return r;
    }

    bool bulkOut(const uint8_t* data, size_t len) override
    {
        std::lock_guard<std::mutex> lk(mu_);
        outBytes += len;
        ++outCalls;
        for (size_t i = 0; i < len; ++i) {
            if (blockLeft_ > 0) {
                block_.push_back(uint8_t(~data[i]));
                if (--blockLeft_ == 0) {
                    sink_(std::move(block_), true);
                    block_.clear();
                }
                continue;
            }
            cmd_.push_back(data[i]);
            if (cmd_.size() == 64 && !command()) return false;
        }
        return true;
    }

    bool attached() const override { return attached_.load(); }
    uint32_t attachCount() const override { return arrivals_.load(); }
    void setAttached(bool on)
    {
        if (on && !attached_.load()) ++arrivals_;
        attached_.store(on);
    }
    void setInSink(emu::InSink sink) override
    {
        std::lock_guard<std::mutex> lk(mu_);
        sink_ = std::move(sink);
    }
    void busReset() override
    {
        std::lock_guard<std::mutex> lk(mu_);
        cmd_.clear();
        block_.clear();
        blockLeft_ = 0;
        ++resets;
    }

    // Puts data on the IN endpoint as if the device sent it unasked.
    void send(std::vector<uint8_t> data, bool zlp)
    {
        std::lock_guard<std::mutex> lk(mu_);
        sink_(std::move(data), zlp);
    }

    std::atomic<uint64_t> outBytes{0}, outCalls{0}, resets{0};

  private:
    bool command()
    {
        std::vector<uint8_t> c;
        c.swap(cmd_);
        switch (c[0]) {
        case 'E':
            sink_(c, true);
            break;
        case 'N':
            sink_(c, false);
            break;
        case 'D': {
            std::vector<uint8_t> two(c);
            two.insert(two.end(), c.begin(), c.end());
            sink_(two, true);
            break;
        }
        case 'W':
            blockLeft_ = uint32_t(c[1] | c[2] << 8 | c[3] << 16 | uint32_t(c[4]) << 24);
            break;
        case 'S':
            return false;
        case 'L':
            late_.emplace_back([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                send(std::vector<uint8_t>(10, 0x5A), true);
            });
            break;
        default:
            break;
        }
        return true;
    }

    std::mutex mu_;
    emu::InSink sink_ = [](std::vector<uint8_t>, bool) {};
    std::vector<uint8_t> cmd_, block_;
    uint32_t blockLeft_ = 0;
    std::atomic<bool> attached_{true};
    std::atomic<uint32_t> arrivals_{1};
    std::vector<std::thread> late_;
};
