// SPDX-License-Identifier: GPL-3.0-or-later
// Exchanges from two threads never interleave. The model programmer below
// has no lock of its own and fails the run when a packet arrives in the
// middle of another exchange; under ThreadSanitizer any unserialised use of
// the link's buffers shows as a race as well.
#include "link/cusb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace {

class StrictProgrammer : public UsbTransport {
  public:
    int violations = 0;
    int exchanges = 0;

    bool open(uint16_t, uint16_t) override { return open_ = true; }
    bool isOpen() const override { return open_; }
    int setConfiguration(int) override { return 0; }
    int claimInterface(int) override { return 0; }
    int controlIn(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t len, unsigned) override
    {
        return len;
    }

    int bulkWrite(uint8_t, const uint8_t* data, int length, unsigned) override
    {
        if (expectData_) {
            if (length != int(expectData_)) ++violations;
            expectData_ = 0;
            replies_.push_back(reply(data[0])); // final reply carries a block byte
            return length;
        }
        if (length != 64 || !replies_.empty()) {
            ++violations; // a packet while replies of another are still due
            return length;
        }
        ++exchanges;
        musb_def p;
        std::memcpy(&p, data, sizeof p);
        uint32_t start = p.startAddr;
        if (p.cmdCode == cmdChip && p.chipOp == opWrit) {
            replies_.push_back(reply(0));
            pendingDataAfterReply_ = usbBlockLen;
        } else {
            replies_.push_back(reply(uint8_t(start), start));
        }
        return length;
    }

    int bulkRead(uint8_t, uint8_t* data, int length, unsigned) override
    {
        if (replies_.empty()) {
            if (exchanges) ++violations; // the connect reads the endpoint empty first
            return usbErrTimeout;
        }
        std::vector<uint8_t> r = replies_.front();
        replies_.pop_front();
        std::memcpy(data, r.data(), std::min<size_t>(size_t(length), r.size()));
        if (pendingDataAfterReply_) {
            expectData_ = pendingDataAfterReply_;
            pendingDataAfterReply_ = 0;
        }
        return int(r.size());
    }
    void close() override { open_ = false; }

  private:
    static std::vector<uint8_t> reply(uint8_t tagByte, uint32_t echo = 0)
    {
        std::vector<uint8_t> r(64, 0);
        std::memcpy(r.data(), usbOkCmd, usbPassLen);
        put_le32(r.data() + 32, echo);
        r[40] = tagByte;
        return r;
    }
    bool open_ = false;
    std::deque<std::vector<uint8_t>> replies_;
    size_t expectData_ = 0;
    size_t pendingDataAfterReply_ = 0;
};

TEST(Concurrency, ExchangesFromTwoThreadsStayWhole)
{
    link_reset();
    auto dev = std::make_unique<StrictProgrammer>();
    StrictProgrammer* raw = dev.get();
    setUsbTransport(std::move(dev));
    ASSERT_TRUE(cusb.Connent());

    constexpr int rounds = 300;
    std::atomic<int> wrongReplies{0};

    // The user-interface side: short queries whose reply echoes the address.
    std::thread ui([&] {
        for (int i = 0; i < rounds; ++i) {
            usbLinkLock hold; // keeps the reply ours until it is read
            uint32_t start = 0x100000u + uint32_t(i);
            if (cusb.UserErase(start, start + 0x8000) != 0 || get_le32(inBuff64 + 32) != start)
                ++wrongReplies;
        }
    });
    // The worker side: block writes with a data phase between the replies.
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            usbLinkLock hold; // fill and send in one stretch
            std::memset(outBuff32k, 0x20 + (i % 64), usbBlockLen);
            outBuff32k[usbBlockLen - 1] = 0; // never uniform
            if (cusb.ObjWrit(uint32_t(i) * 0x8000, uint32_t(i + 1) * 0x8000, 0, 0) != 0 ||
                inBuff64[40] != 0x20 + (i % 64))
                ++wrongReplies;
        }
    });
    // A poller that relies on each operation's own lock alone.
    std::thread poller([&] {
        for (int i = 0; i < rounds; ++i)
            if (cusb.UserErase(0x200000u + uint32_t(i), 0x208000u) != 0) ++wrongReplies;
    });
    ui.join();
    worker.join();
    poller.join();

    EXPECT_EQ(wrongReplies.load(), 0);
    EXPECT_EQ(raw->violations, 0);
    EXPECT_EQ(raw->exchanges, 3 * rounds);
    link_reset();
}

} // namespace
