// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/umockdev/usbfs_node.h"

#include <umockdev.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace emu::usbfs {

// One vendor interface with bulk OUT 0x01 and bulk IN 0x81, 64-byte packets,
// no string descriptors.
std::vector<uint8_t> descriptors()
{
    return {
        0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x83,
        0x04, 0x99, 0x14, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, // device
        0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, // configuration 1, 100 mA
        0x09, 0x04, 0x00, 0x00, 0x02, 0xff, 0x00, 0x00, 0x00, // interface 0, vendor class
        0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00,             // 0x01 bulk OUT
        0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,             // 0x81 bulk IN
    };
}

std::string sysPath(unsigned port)
{
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
}

std::string nodeName(unsigned port)
{
    char name[32];
    std::snprintf(name, sizeof name, "/dev/bus/usb/001/%03u", port + 1);
    return name;
}

std::string deviceRecord(unsigned port)
{
    const std::string address = std::to_string(port + 1);
    char devnum[8];
    std::snprintf(devnum, sizeof devnum, "%03u", port + 1);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : descriptors()) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    // Attribute values carry the literal "\n" escape that sysfs files end with.
    return "P: " + sysPath(port).substr(4) +
           "\n"
           "E: SUBSYSTEM=usb\n"
           "E: DEVTYPE=usb_device\n"
           "E: DRIVER=usb\n"
           "E: PRODUCT=483/1499/200\n"
           "E: BUSNUM=001\n"
           "E: DEVNUM=" +
           devnum +
           "\n"
           "E: DEVNAME=" +
           nodeName(port) +
           "\n"
           "A: idVendor=0483\\n\n"
           "A: idProduct=1499\\n\n"
           "A: bcdDevice=0200\\n\n"
           "A: busnum=1\\n\n"
           "A: devnum=" +
           address +
           "\\n\n"
           "A: devpath=" +
           std::to_string(port) +
           "\\n\n"
           "A: bConfigurationValue=1\\n\n"
           "A: bNumConfigurations=1\\n\n"
           "A: bNumInterfaces= 1\\n\n"
           "A: bMaxPacketSize0=64\\n\n"
           "A: speed=12\\n\n"
           "H: descriptors=" +
           hex + "\n";
}

Doorbell::Doorbell(int fd) : fd_(fd)
{
    // A new pipe is empty: filled up once, to its capacity.
    char page[4096] = {};
    while (::write(fd_, page, sizeof page) == ssize_t(sizeof page)) {
    }
}

Doorbell::~Doorbell()
{
    ::close(fd_);
}

void Doorbell::set(bool ring)
{
    char page[4096] = {}; // what goes through the pipe does not matter
    if (ring && !rung_) {
        ssize_t r = ::read(fd_, page, sizeof page);
        drained_ = r > 0 ? size_t(r) : 0;
        rung_ = true;
    } else if (!ring && rung_) {
        // Puts back what the ring took: the pipe is full again after one
        // write, with no second write to find out.
        while (drained_ > 0) {
            ssize_t w = ::write(fd_, page, drained_);
            if (w <= 0) break;
            drained_ -= size_t(w);
        }
        rung_ = false;
    }
}

std::shared_ptr<Doorbell> makeNode(const std::string& nodeFile, std::string* error)
{
    std::string dir = nodeFile.substr(0, nodeFile.rfind('/'));
    g_mkdir_with_parents(dir.c_str(), 0755);
    ::unlink(nodeFile.c_str());
    if (mkfifo(nodeFile.c_str(), 0666) != 0) {
        if (error) *error = "cannot make the device node " + nodeFile + ": " + std::strerror(errno);
        return nullptr;
    }
    // The path lies outside /dev and /sys, so the preload leaves it alone.
    int fd = ::open(nodeFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open the device node " + nodeFile + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_shared<Doorbell>(fd);
}

bool addDevice(UMockdevTestbed* testbed, unsigned port, std::string* error)
{
    GError* err = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, deviceRecord(port).c_str(), &err)) {
        if (error) *error = std::string("umockdev refused the device: ") + (err ? err->message : "?");
        g_clear_error(&err);
        return false;
    }
    umockdev_testbed_uevent(testbed, sysPath(port).c_str(), "add");
    return true;
}

void removeDevice(UMockdevTestbed* testbed, unsigned port)
{
    // The uevent is built from the device's sysfs entry: send it first.
    const std::string path = sysPath(port);
    umockdev_testbed_uevent(testbed, path.c_str(), "remove");
    umockdev_testbed_remove_device(testbed, path.c_str());
}

} // namespace emu::usbfs
