// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Host-side faults around any transport: a bulk read that times out at once
// without taking anything from the device (its answer stays queued, as when
// the host gave up too early), or a bulk write cut short. Counted from the
// moment they are armed, so a test names "the second read from now".
#include "link/transport.h"

#include <memory>
#include <set>

class FaultTransport : public UsbTransport {
  public:
    explicit FaultTransport(std::unique_ptr<UsbTransport> inner) : inner_(std::move(inner)) {}

    void timeOutRead(int nthFromNow) { readFaults_.insert(reads_ + nthFromNow); }
    void shortenWrite(int nthFromNow) { writeFaults_.insert(writes_ + nthFromNow); }
    int reads() const { return reads_; }
    int writes() const { return writes_; }

    bool open(uint16_t v, uint16_t p) override { return inner_->open(v, p); }
    std::vector<std::string> list(uint16_t v, uint16_t p) override { return inner_->list(v, p); }
    bool openAt(uint16_t v, uint16_t p, const std::string& path) override
    {
        return inner_->openAt(v, p, path);
    }
    bool isOpen() const override { return inner_->isOpen(); }
    int setConfiguration(int c) override { return inner_->setConfiguration(c); }
    int claimInterface(int i) override { return inner_->claimInterface(i); }
    int controlIn(uint8_t rt, uint8_t r, uint16_t v, uint16_t i, uint8_t* d, uint16_t l, unsigned t) override
    {
        return inner_->controlIn(rt, r, v, i, d, l, t);
    }
    int bulkWrite(uint8_t ep, const uint8_t* data, int length, unsigned t) override
    {
        // A cut write hands the device only its first half.
        if (writeFaults_.erase(writes_++)) return inner_->bulkWrite(ep, data, length / 2, t);
        return inner_->bulkWrite(ep, data, length, t);
    }
    int bulkRead(uint8_t ep, uint8_t* data, int length, unsigned t) override
    {
        if (readFaults_.erase(reads_++)) return usbErrTimeout;
        return inner_->bulkRead(ep, data, length, t);
    }
    void close() override { inner_->close(); }

  private:
    std::unique_ptr<UsbTransport> inner_;
    int reads_ = 0;
    int writes_ = 0;
    std::set<int> readFaults_;
    std::set<int> writeFaults_;
};
