// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UsbTransport on libusb-1.0, bound at run time. The library is looked up by
// name when a programmer is first sought, so a machine without it runs on
// with no programmer rather than failing to start.
#include "link/transport.h"

#include <libusb.h>

#include <string>
#include <vector>

// The libusb-1.0 entry points the link uses.
struct LibusbApi {
    int (*init)(libusb_context**) = nullptr;
    void (*exit)(libusb_context*) = nullptr;
    ssize_t (*get_device_list)(libusb_context*, libusb_device***) = nullptr;
    void (*free_device_list)(libusb_device**, int) = nullptr;
    int (*get_device_descriptor)(libusb_device*, libusb_device_descriptor*) = nullptr;
    uint8_t (*get_bus_number)(libusb_device*) = nullptr;
    int (*get_port_numbers)(libusb_device*, uint8_t*, int) = nullptr;
    int (*open)(libusb_device*, libusb_device_handle**) = nullptr;
    void (*close)(libusb_device_handle*) = nullptr;
    int (*set_configuration)(libusb_device_handle*, int) = nullptr;
    int (*claim_interface)(libusb_device_handle*, int) = nullptr;
    int (*control_transfer)(libusb_device_handle*, uint8_t, uint8_t, uint16_t, uint16_t, unsigned char*,
                            uint16_t, unsigned int) = nullptr;
    int (*bulk_transfer)(libusb_device_handle*, unsigned char, unsigned char*, int, int*,
                         unsigned int) = nullptr;
    // Optional: not needed to reach the programmer.
    uint8_t (*get_device_address)(libusb_device*) = nullptr;
    const libusb_version* (*get_version)() = nullptr;
    bool complete() const;
};

// Loads libraryName and binds every entry point. False (api left empty) when
// the library or any entry point is missing. The library stays loaded.
bool bindLibusb(const char* libraryName, LibusbApi& api);

constexpr const char* libusbLibraryName = "libusb-1.0.so.0";

class LibusbTransport : public UsbTransport {
  public:
    // Binds libraryName at the first open().
    explicit LibusbTransport(std::string libraryName = libusbLibraryName);
    // Uses the given entry points as they are (tests give a model bus).
    explicit LibusbTransport(const LibusbApi& api);
    ~LibusbTransport() override;
    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    bool open(uint16_t vendorId, uint16_t productId) override;
    std::vector<std::string> list(uint16_t vendorId, uint16_t productId) override;
    bool openAt(uint16_t vendorId, uint16_t productId, const std::string& path) override;
    bool isOpen() const override { return handle_ != nullptr; }
    int setConfiguration(int configuration) override;
    int claimInterface(int interfaceNumber) override;
    int controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length, unsigned timeoutMs) override;
    int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned timeoutMs) override;
    int bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) override;
    void close() override;
    int openError() const override { return openError_; }
    int lastLibraryResult() const override { return lastResult_; }
    bool busAddress(uint16_t& bus, uint8_t& address) const override;
    // "1.0.26.11724", or "" when the library cannot be loaded.
    std::string libraryVersion();

  private:
    bool bind();
    std::string pathOf(libusb_device* device);
    int bulk(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs);

    std::string libraryName_;
    bool fixedApi_ = false;
    LibusbApi api_;
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int openError_ = 0;
    int lastResult_ = 0;
    uint16_t bus_ = 0;
    uint8_t address_ = 0;
};
