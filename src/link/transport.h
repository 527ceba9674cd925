// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bus below the programmer link: find the programmer by vendor and
// product ID, open, configure, claim, and move bytes. The product uses the
// libusb-1.0 implementation; tests plug in the emulated programmer's
// in-process bus. Results follow libusb: a byte count, or a negative error.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int usbErrIo = -1;
constexpr int usbErrAccess = -3; // present, but this user may not open it
constexpr int usbErrNoDevice = -4;
constexpr int usbErrBusy = -6;
constexpr int usbErrTimeout = -7;
constexpr int usbErrPipe = -9;
constexpr int usbErrOverflow = -8;
constexpr int usbErrNotSupported = -12;

class UsbTransport {
  public:
    virtual ~UsbTransport() = default;
    // Rescans the bus and opens the first device with this vendor and product
    // ID in bus order; later matches are never opened. False when none opens.
    virtual bool open(uint16_t vendorId, uint16_t productId) = 0;
    // Rescans the bus: the bus paths of every device with these IDs, in bus
    // order. A path is the bus number and the port chain, "1-4.2".
    virtual std::vector<std::string> list(uint16_t vendorId, uint16_t productId)
    {
        (void)vendorId;
        (void)productId;
        return {};
    }
    // Opens the device with these IDs at this bus path; an empty path opens
    // the first, as open() does.
    virtual bool openAt(uint16_t vendorId, uint16_t productId, const std::string& path)
    {
        return path.empty() && open(vendorId, productId);
    }
    virtual bool isOpen() const = 0;
    virtual int setConfiguration(int configuration) = 0;
    // usbErrBusy when another program holds the interface.
    virtual int claimInterface(int interfaceNumber) = 0;
    // Vendor device-to-host control request; returns bytes received or < 0.
    virtual int controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                          uint16_t length, unsigned timeoutMs) = 0;
    // Bulk transfers; return bytes moved (also on a time-out after a partial
    // transfer, as libusb reports it through its transferred count) or < 0
    // when nothing moved.
    virtual int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned timeoutMs) = 0;
    virtual int bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) = 0;
    // Releases the handle (which ends the claim). Harmless when not open.
    virtual void close() = 0;
    // Why the last open() failed: 0 when no device matched, else the
    // library's error (usbErrAccess: present but not accessible).
    virtual int openError() const { return 0; }
    // The library's own result of the last transfer (0 or a usbErr code);
    // it differs from the returned count when a time-out still moved bytes.
    virtual int lastLibraryResult() const { return 0; }
    // The open device's bus number and address, when the transport knows them.
    virtual bool busAddress(uint16_t& bus, uint8_t& address) const
    {
        (void)bus;
        (void)address;
        return false;
    }
};

// libusb's name for one of its results: "LIBUSB_ERROR_ACCESS", ..., "LIBUSB_SUCCESS".
const char* usbErrorName(int result);

// --verbose of the programs: the libusb transport prints the library's
// errors on standard error.
void setUsbVerbose(bool on);
bool usbVerbose();
