// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The programmer as a USB function: what a bus front end (the in-process
// transport, or the umockdev usbfs handler) drives. The model parses the OUT
// endpoint as a byte stream: a front end may hand it one transfer in several
// pieces (libusb splits large transfers into 16 KiB URBs) and the model must
// not care.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace emu {

struct UsbSetup {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

struct ControlReply {
    bool stall = false;        // the request is refused (EPIPE)
    std::vector<uint8_t> data; // IN data stage, cut to wLength by the front end
};

// Receives what the device puts on its bulk IN endpoint (0x81). The front end
// cuts it into 64-byte packets; when zlp is true and the length is a multiple
// of 64 (or 0), a zero-length packet follows, as a real device must send to
// end a transfer that the host asked one byte longer. May be called from any
// thread (a long command answers later from the model's own timer).
using InSink = std::function<void(std::vector<uint8_t> data, bool zlp)>;

class UsbFunction {
  public:
    virtual ~UsbFunction() = default;
    virtual ControlReply control(const UsbSetup& setup) = 0;
    // Bytes the host wrote to bulk OUT (0x01). Returns false to stall the
    // endpoint (the host then sees a pipe error).
    virtual bool bulkOut(const uint8_t* data, size_t len) = 0;
    // False while the device is off the bus (unplugged, or restarting into
    // another firmware stage). Front ends then fail every transfer with "no
    // device".
    virtual bool attached() const = 0;
    // Called once by the front end before any traffic.
    virtual void setInSink(InSink sink) = 0;
    // The host reopened the device: drop a half-received command.
    virtual void busReset() {}
    // Counts the device's arrivals on the bus (1 at first plug-in). A handle
    // opened before a departure stays dead after the device comes back, as a
    // real host gives the returning device a new address.
    virtual uint32_t attachCount() const { return 1; }
};

} // namespace emu
