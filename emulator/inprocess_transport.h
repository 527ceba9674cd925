// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-process USB bus for tests: devices (emulated programmers, or any
// emu::UsbFunction) sit on it in bus order with their vendor and product IDs,
// and InProcessTransport reaches them through the same interface as the
// libusb transport. Reads behave like a host controller: the device's output
// arrives in 64-byte packets, a read ends on a full buffer, a short packet or
// a zero-length packet, a packet larger than the space left is an overflow,
// and a read with nothing to end it runs into its time-out.
#include "emulator/usb_function.h"
#include "link/transport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emu {

class InProcessBus {
  public:
    InProcessBus() = default;
    ~InProcessBus();
    InProcessBus(const InProcessBus&) = delete;
    InProcessBus& operator=(const InProcessBus&) = delete;

    // Puts a device on the bus after those already there, at bus path "1-N"
    // (N counts the ports from 1). The bus shares ownership; a plain
    // reference version is for devices that outlive it.
    void addDevice(uint16_t vendorId, uint16_t productId, std::shared_ptr<UsbFunction> device);
    void addDevice(uint16_t vendorId, uint16_t productId, UsbFunction& device);

    struct Port;
    // The first attached device with these IDs, or the one at path ("" = first).
    Port* find(uint16_t vendorId, uint16_t productId, const std::string& path = std::string());
    // Bus paths of the attached devices with these IDs, in bus order.
    std::vector<std::string> paths(uint16_t vendorId, uint16_t productId) const;
    // How many times each device was opened, in bus order (for tests).
    std::vector<unsigned> openCounts() const;
    // Opens of a present device fail with this error (usbErrAccess: the
    // device node's permissions shut this user out); 0 lets them through.
    void setOpenError(int error) { openError_ = error; }
    int openError() const { return openError_; }

  private:
    mutable std::mutex m_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::atomic<int> openError_{0};
};

struct InProcessBus::Port {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string path;
    std::mutex m;
    std::condition_variable cv;
    // What the device sent on the IN endpoint, one entry per send, read in
    // 64-byte packets from `taken` on; a send that ends on a whole packet
    // with a zero-length packet keeps its entry until that packet is read.
    struct InSend {
        std::vector<uint8_t> data;
        size_t taken = 0;
        bool zlp = false;
    };
    std::deque<InSend> in;
    uint32_t inAttach = 0; // arrival the queued packets belong to
    unsigned opens = 0;
    // The transport holding the interface; expires with it, so a transport
    // that goes without close() leaves the interface free.
    std::weak_ptr<const int> claimedBy;
    // Declared last so that the device (and its timer) goes first.
    std::shared_ptr<UsbFunction> device;

    void push(std::vector<uint8_t> data, bool zlp);
};

class InProcessTransport : public UsbTransport {
  public:
    explicit InProcessTransport(InProcessBus& bus) : bus_(bus) {}

    bool open(uint16_t vendorId, uint16_t productId) override;
    std::vector<std::string> list(uint16_t vendorId, uint16_t productId) override;
    bool openAt(uint16_t vendorId, uint16_t productId, const std::string& path) override;
    int openError() const override { return openError_; }
    bool isOpen() const override;
    int setConfiguration(int configuration) override;
    int claimInterface(int interfaceNumber) override;
    int controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length, unsigned timeoutMs) override;
    int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned timeoutMs) override;
    int bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) override;
    void close() override;

    // Hands each bulk write to the device in pieces of this size (0 = whole),
    // as libusb does with 16 KiB URBs.
    void setWriteChunk(size_t bytes) { chunk_ = bytes; }

  private:
    bool alive() const;

    InProcessBus& bus_;
    InProcessBus::Port* port_ = nullptr;
    uint32_t openedAttach_ = 0;
    int openError_ = 0;
    bool configured_ = false;
    bool claimed_ = false;
    size_t chunk_ = 0;
    std::shared_ptr<const int> claimToken_ = std::make_shared<const int>(0);
};

} // namespace emu
