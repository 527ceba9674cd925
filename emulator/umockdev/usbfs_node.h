// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The programmer's device on the test bed: its sysfs record and its device
// node, and the uevents of its arrival and departure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace emu::usbfs {

// The programmers sit on ports 1, 2, ... of bus 1's root hub; the one on
// port P has bus address P + 1. Port 1 is the only one of a single
// programmer: "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1", node
// "/dev/bus/usb/001/002".
constexpr unsigned maxPorts = 15; // what a root hub offers
std::string sysPath(unsigned port);
std::string nodeName(unsigned port);

// Device descriptor followed by the whole of configuration 1, as sysfs
// "descriptors" holds them.
std::vector<uint8_t> descriptors();
constexpr size_t deviceDescriptorLength = 18;

// The umockdev record of the device: udev properties, sysfs attributes and
// the descriptors. No device node line: makeNode() makes the node.
std::string deviceRecord(unsigned port);

// The device node as a FIFO kept full: poll() reports no POLLOUT. One page is
// drained while a completed URB waits to be reaped, which gives POLLOUT until
// the pipe is filled again, as on real usbfs, so libusb sleeps in poll()
// instead of spinning on a plain file that is always writable.
class Doorbell {
  public:
    explicit Doorbell(int fd);
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;
    void set(bool ring);

  private:
    int fd_;
    bool rung_ = false;
    size_t drained_ = 0; // what the ring read out of the full pipe
};

// Makes the FIFO at nodeFile (the node inside the test bed directory),
// replacing what is there, and opens it. nullptr with a message on failure.
// Made before the device is added, so no client ever opens a plain file.
std::shared_ptr<Doorbell> makeNode(const std::string& nodeFile, std::string* error);

// Adds the device's sysfs entry and announces it with an "add" uevent.
bool addDevice(UMockdevTestbed* testbed, unsigned port, std::string* error);
// Announces the departure with a "remove" uevent, then removes the sysfs
// entry and the node.
void removeDevice(UMockdevTestbed* testbed, unsigned port);

} // namespace emu::usbfs
