// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The USB trace: every control and bulk transfer the link makes, kept in a
// ring of the last N bytes and written as pcapng with the Linux usbmon link
// type, so Wireshark and tshark show each transfer as a submission and its
// completion (time stamps, lengths, status, bytes). The libusb result of
// each completion is its packet comment.
#include "link/transport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// pcapng link type of the usbmon header with the memory-mapped fields.
constexpr uint16_t pcapLinkTypeUsbLinuxMmapped = 220;
constexpr size_t usbmonHeaderLen = 64;
constexpr size_t defaultTraceBoundBytes = size_t(64) << 20;

struct UsbTraceRecord {
    uint64_t id = 0;            // the submission and the completion share it
    int64_t submitMicros = 0;   // wall clock, microseconds since the epoch
    int64_t completeMicros = 0; //
    uint8_t transferType = 3;   // usbmon: 2 control, 3 bulk
    uint8_t endpoint = 0;       // with the direction bit (0x80 in)
    uint8_t setup[8] = {};      // control transfers
    uint32_t requested = 0;     // bytes asked for or offered
    int result = 0;             // what the transport returned: bytes moved or < 0
    int libusbResult = 0;       // the library's own code (a time-out may still move bytes)
    std::vector<uint8_t> data;  // the bytes moved
};

class UsbTrace {
  public:
    explicit UsbTrace(size_t boundBytes = defaultTraceBoundBytes);
    // The file written by save() never exceeds the bound: the oldest
    // transfers make room for new ones.
    void add(UsbTraceRecord record);
    // pcapng of the transfers kept; withData false keeps only the bytes of
    // packets up to 64 bytes (commands and replies): data phases keep their
    // lengths and results but not their contents. False with the reason.
    bool save(const std::string& path, std::string* error = nullptr, bool withData = true) const;
    std::vector<uint8_t> encode(bool withData = true) const;
    uint64_t transfers() const; // added since the start
    uint64_t kept() const;
    size_t bytes() const; // the size save() writes
    size_t bound() const { return bound_; }
    void setBusAddress(uint16_t bus, uint8_t address);

  private:
    size_t bound_;
    mutable std::mutex m_;
    std::deque<UsbTraceRecord> ring_;
    size_t ringBytes_ = 0;
    uint64_t added_ = 0;
    uint16_t bus_ = 1;
    uint8_t address_ = 1;
};

// Forwards every call to the transport below and records each transfer in
// the process's trace while one runs. The link always talks through it.
class TracingTransport : public UsbTransport {
  public:
    explicit TracingTransport(std::unique_ptr<UsbTransport> inner) : inner_(std::move(inner)) {}
    UsbTransport& inner() { return *inner_; }

    bool open(uint16_t vendorId, uint16_t productId) override;
    std::vector<std::string> list(uint16_t vendorId, uint16_t productId) override;
    bool openAt(uint16_t vendorId, uint16_t productId, const std::string& path) override;
    bool isOpen() const override { return inner_->isOpen(); }
    int setConfiguration(int configuration) override { return inner_->setConfiguration(configuration); }
    int claimInterface(int interfaceNumber) override { return inner_->claimInterface(interfaceNumber); }
    int controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length, unsigned timeoutMs) override;
    int bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned timeoutMs) override;
    int bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs) override;
    void close() override { inner_->close(); }
    int openError() const override { return inner_->openError(); }
    int lastLibraryResult() const override { return inner_->lastLibraryResult(); }
    bool busAddress(uint16_t& bus, uint8_t& address) const override
    {
        return inner_->busAddress(bus, address);
    }

  private:
    void noteOpened();
    std::unique_ptr<UsbTransport> inner_;
};

// The process's trace. Start begins an empty one (a running one is
// replaced); stop ends the recording and keeps what was recorded for save.
void usbTraceStart(size_t boundBytes = defaultTraceBoundBytes);
void usbTraceStop();
bool usbTraceRunning();
// The trace recorded last (running or stopped); nullptr before any.
std::shared_ptr<UsbTrace> usbTraceCurrent();
bool usbTraceSave(const std::string& path, std::string* error = nullptr);

// The trace a program was asked for: --trace FILE, else TORVA32_TRACE. The
// trace starts now and is written to FILE when the program ends (and by
// usbTraceFinish). Bound: TORVA32_TRACE_MIB MiB, default 64. "" = none.
void usbTraceStartForProgram(const std::string& optionFile);
std::string usbTraceProgramFile();
// Writes the program's trace to its file, once; false with the reason.
bool usbTraceFinish(std::string* error = nullptr);

// usbmon's status for a libusb result: 0 or a negative errno.
int usbmonStatus(int libusbResult);
