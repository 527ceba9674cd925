// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Presents an emu::UsbFunction as the programmer's USB device (0483:1499)
// inside a umockdev testbed, by answering the usbdevfs ioctls that libusb
// sends to its node. The device on port P of bus 1 has address P + 1: port 1
// (the only one of a single programmer) is /dev/bus/usb/001/002, bus path
// "1-1".
//
// umockdev calls the handler from its own worker thread. Nothing in it
// blocks: IN URBs wait in a queue until the function puts data on its IN
// endpoint, from any thread. The function is never called with the internal
// lock held, so it may answer from inside bulkOut() or from a timer of its
// own that holds its own lock.
//
// The device node is a FIFO kept full ("doorbell"): one page is drained while
// a completed URB waits to be reaped, so poll() reports POLLOUT exactly then,
// as on real usbfs, and libusb sleeps instead of spinning.
//
// Presence follows UsbFunction::attached(): when the function goes off the
// bus, pending URBs complete with -ESHUTDOWN (libusb: "no device"), every
// later ioctl on an already open node fails with ENODEV, and the device is
// removed from the testbed with a "remove" uevent; when it comes back it is
// added again with an "add" uevent, and only nodes opened after that work.
#include "emulator/usb_function.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace emu {

// What USBDEVFS_GET_CAPABILITIES reports, which decides how libusb cuts
// bulk transfers: ScatterGather gives one URB per transfer; Split gives
// 16 KiB URBs chained with the continuation flag, as on older host
// controllers.
enum class UrbCaps { ScatterGather, Split };

// Parses "sg" / "split"; false for anything else.
bool parseUrbCaps(const std::string& text, UrbCaps& caps);

// The umockdev preload ends every ioctl it forwards with usleep(0), which
// the default timer slack of 50 us makes the longest step of a round trip.
// Called in a process that is (or starts) a client of the emulated device:
// the smallest slack, inherited by the processes it starts.
void shortenClientSleeps();

class UsbfsDevice {
  public:
    static constexpr uint16_t vendorId = 0x0483;
    static constexpr uint16_t productId = 0x1499;
    static constexpr unsigned busNumber = 1;
    static constexpr unsigned deviceAddress = 2; // on port 1
    static constexpr unsigned maxPacket = 64;
    static constexpr uint8_t epOut = 0x01;
    static constexpr uint8_t epIn = 0x81;

    struct Stats {
        uint64_t ioctls = 0, submits = 0, reaps = 0, emptyReaps = 0, discards = 0, unknown = 0;
        uint64_t clients = 0, unplugs = 0, replugs = 0;
    };

    // port: 1 .. usbfs::maxPorts; several devices on one testbed take
    // different ports.
    UsbfsDevice(UsbFunction& function, UrbCaps caps, unsigned port = 1);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // Adds the device to the testbed (if the function is attached) and starts
    // watching attached(). The testbed must outlive this object. False with a
    // message when umockdev refuses.
    bool start(UMockdevTestbed* testbed, std::string* error);

    // Brings the testbed in line with attached() now, instead of at the
    // watcher's next look (every few milliseconds).
    void syncPresence();

    // True while the device is on the emulated bus.
    bool present() const;

    // The node path as clients open it.
    std::string devnode() const;

    Stats stats() const;
    void resetStats();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace emu
