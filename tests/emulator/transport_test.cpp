// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process bus behaves like a host controller: packets, zero-length
// packets, time-outs, device choice by ID and bus order.
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "link/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace emu;

namespace {

// Answers every 64-byte packet with a reply of the length named in its
// first two bytes, with or without the ZLP per byte 2.
class LengthEcho : public UsbFunction {
  public:
    ControlReply control(const UsbSetup&) override { return {true, {}}; }
    bool bulkOut(const uint8_t* d, size_t n) override
    {
        buf.insert(buf.end(), d, d + n);
        while (buf.size() >= 64) {
            const size_t len = buf[0] | (buf[1] << 8);
            const bool zlp = buf[2] != 0;
            buf.erase(buf.begin(), buf.begin() + 64);
            sink(std::vector<uint8_t>(len, 0xA5), zlp);
        }
        return true;
    }
    bool attached() const override { return true; }
    void setInSink(InSink s) override { sink = std::move(s); }
    std::vector<uint8_t> buf;
    InSink sink;
};

std::vector<uint8_t> ask(size_t len, bool zlp)
{
    std::vector<uint8_t> p(64, 0);
    p[0] = uint8_t(len);
    p[1] = uint8_t(len >> 8);
    p[2] = zlp;
    return p;
}

} // namespace

TEST(InProcessBus, ReadsEndAsAHostControllerEndsThem)
{
    InProcessBus bus;
    auto dev = std::make_shared<LengthEcho>();
    bus.addDevice(usbVendorId, usbProductId, dev);
    InProcessTransport t(bus);
    ASSERT_TRUE(t.open(usbVendorId, usbProductId));
    std::vector<uint8_t> buf(40000);
    struct Case {
        size_t sent;
        bool zlp;
        int askFor;
        int expect;   // bytes or error
        int followUp; // a second read of 65 bytes, -100 = not made
    } cases[] = {
        {64, true, 65, 64, -100},  // the ZLP ends the over-long read
        {64, true, 64, 64, 0},     // exact read leaves the ZLP behind
        {64, false, 65, 64, -100}, // no ZLP: time-out with the data
        {10, false, 65, 10, -100}, // a short packet ends it
        {32768, true, 32769, 32768, -100},
        {128, true, 65, usbErrOverflow, 0},                // babble eats the packet; the ZLP is left
        {200, false, 100, usbErrOverflow, usbErrOverflow}, // 64 + 64 + 64 + 8: babble twice, nothing left
        {100, true, 200, 100, -100},                       // whole packet + short one; no ZLP after it
        {0, true, 65, 0, -100},                            // a bare ZLP is a zero-length read
    };
    for (const auto& k : cases) {
        const auto pkt = ask(k.sent, k.zlp);
        ASSERT_EQ(t.bulkWrite(usbEndpointOut, pkt.data(), 64, 100), 64);
        EXPECT_EQ(t.bulkRead(usbEndpointIn, buf.data(), k.askFor, 50), k.expect) << k.sent;
        if (k.followUp != -100) {
            EXPECT_EQ(t.bulkRead(usbEndpointIn, buf.data(), 65, 50), k.followUp) << k.sent;
        }
    }
    EXPECT_EQ(t.bulkRead(usbEndpointIn, buf.data(), 65, 30), usbErrTimeout) << "nothing left";
}

TEST(InProcessBus, OpensTheFirstMatchingDeviceInBusOrder)
{
    InProcessBus bus;
    auto wrongPid = std::make_shared<Programmer>();
    ProgrammerConfig a, b;
    a.infoText = "FIRST";
    b.infoText = "SECOND";
    auto first = std::make_shared<Programmer>(a);
    auto second = std::make_shared<Programmer>(b);
    bus.addDevice(usbVendorId, 0x1498, wrongPid);
    bus.addDevice(usbVendorId, usbProductId, first);
    bus.addDevice(usbVendorId, usbProductId, second);
    InProcessTransport t(bus);
    EXPECT_FALSE(t.open(0x1234, usbProductId));
    ASSERT_TRUE(t.open(usbVendorId, usbProductId));
    EXPECT_EQ(bus.openCounts(), (std::vector<unsigned>{0, 1, 0}));
    // The first programmer leaves: the second is found on the next scan.
    first->unplug();
    std::vector<uint8_t> pkt(64, 0);
    EXPECT_EQ(t.bulkWrite(usbEndpointOut, pkt.data(), 64, 100), usbErrNoDevice);
    ASSERT_TRUE(t.open(usbVendorId, usbProductId));
    EXPECT_EQ(bus.openCounts(), (std::vector<unsigned>{0, 1, 1}));
    // Coming back does not revive the old handle: a new open is needed.
    first->replug();
    ASSERT_TRUE(t.open(usbVendorId, usbProductId));
    second->unplug();
    second->replug();
    EXPECT_EQ(bus.openCounts(), (std::vector<unsigned>{0, 2, 1}));
}

TEST(InProcessBus, ControlRequestsAndEndpointChecks)
{
    InProcessBus bus;
    auto p = std::make_shared<Programmer>();
    bus.addDevice(usbVendorId, usbProductId, p);
    InProcessTransport t(bus);
    uint8_t b = 0;
    EXPECT_EQ(t.controlIn(usbCtrlRequestType, usbCtrlRequest, 2, 0, &b, 1, 1000), usbErrNoDevice)
        << "not open";
    ASSERT_TRUE(t.open(usbVendorId, usbProductId));
    EXPECT_EQ(t.setConfiguration(1), 0);
    EXPECT_EQ(t.claimInterface(0), 0);
    EXPECT_EQ(t.controlIn(usbCtrlRequestType, usbCtrlRequest, 2, 0, &b, 1, 1000), 1);
    EXPECT_EQ(t.controlIn(usbCtrlRequestType, 99, 2, 0, &b, 1, 1000), usbErrPipe);
    EXPECT_LT(t.bulkRead(0x82, &b, 1, 10), 0);
    t.close();
    EXPECT_FALSE(t.isOpen());
    t.close(); // harmless twice
}

// Whatever arrives on the OUT endpoint, the model stays in one piece and
// keeps answering: packets with random codes, fields and data phases.
TEST(ProgrammerStream, RandomTrafficNeverBreaksTheModel)
{
    ProgrammerConfig cfg;
    cfg.capacity = 4u << 20;
    auto p = std::make_shared<Programmer>(cfg);
    ChipParams chip;
    chip.kind = ChipKind::SpiNand;
    chip.id = 0x21AAEF;
    chip.size = 1u << 20;
    chip.badBlocks = {0, 7};
    p->insertChip(Chip::create(chip));
    size_t inBytes = 0;
    p->setInSink([&](std::vector<uint8_t> d, bool) { inBytes += d.size(); });
    std::mt19937 rng(1234);
    const uint8_t codes[] = {0, 1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 2, 6, 7, 19, 200};
    const char* tags[] = {"TxCmd", "RxCmd", "Statu", "Junk!"};
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> pkt(64);
        for (auto& b : pkt)
            b = uint8_t(rng());
        std::memcpy(pkt.data(), tags[rng() % 4], 5);
        pkt[pktCmdCode] = codes[rng() % sizeof codes];
        pkt[pktChipOp] = uint8_t(rng() % 20);
        pkt[pktBlockKb] = uint8_t(rng() % 3 == 0 ? rng() : 32);
        const uint32_t base = rng() % 2 ? 0x08000000 + (rng() % 0x70000) : rng() % (8u << 20);
        put_le32(&pkt[pktStartAddr], base);
        put_le32(&pkt[pktEndAddr], base + (rng() % 0x10000));
        ASSERT_TRUE(p->bulkOut(pkt.data(), pkt.size()));
        // Data of a random length, some of it a following packet.
        std::vector<uint8_t> data(rng() % 40000);
        for (auto& b : data)
            b = uint8_t(rng());
        ASSERT_TRUE(p->bulkOut(data.data(), data.size()));
    }
    p->busReset();
    std::vector<uint8_t> status(64, 0);
    std::memcpy(status.data(), usbStCmd, 5);
    const size_t before = inBytes;
    ASSERT_TRUE(p->bulkOut(status.data(), status.size()));
    EXPECT_EQ(inBytes, before + 64) << "still answers after a bus reset";
    EXPECT_GT(p->exchanges(), 3000u);
}

TEST(InProcessBus, ProgrammersHaveBusPathsAndOneHolderEach)
{
    InProcessBus bus;
    auto mouse = std::make_shared<Programmer>();
    auto first = std::make_shared<Programmer>();
    auto second = std::make_shared<Programmer>();
    bus.addDevice(usbVendorId, 0x1498, mouse);
    bus.addDevice(usbVendorId, usbProductId, first);
    bus.addDevice(usbVendorId, usbProductId, second);
    InProcessTransport t(bus), other(bus);
    EXPECT_EQ(t.list(usbVendorId, usbProductId), (std::vector<std::string>{"1-2", "1-3"}));
    EXPECT_FALSE(t.openAt(usbVendorId, usbProductId, "1-1")) << "not a programmer";
    EXPECT_FALSE(t.openAt(usbVendorId, usbProductId, "1-9"));
    ASSERT_TRUE(t.openAt(usbVendorId, usbProductId, "1-3"));
    EXPECT_EQ(bus.openCounts(), (std::vector<unsigned>{0, 0, 1}));
    ASSERT_EQ(t.claimInterface(0), 0);

    // Opening works for a second holder; claiming does not, until the first lets go.
    ASSERT_TRUE(other.openAt(usbVendorId, usbProductId, "1-3"));
    EXPECT_EQ(other.claimInterface(0), usbErrBusy);
    ASSERT_TRUE(other.openAt(usbVendorId, usbProductId, "1-2"));
    EXPECT_EQ(other.claimInterface(0), 0) << "the other programmer is free";
    t.close();
    ASSERT_TRUE(other.openAt(usbVendorId, usbProductId, "1-3"));
    EXPECT_EQ(other.claimInterface(0), 0);
    {
        InProcessTransport gone(bus);
        ASSERT_TRUE(gone.openAt(usbVendorId, usbProductId, "1-2"));
        ASSERT_EQ(gone.claimInterface(0), 0);
    }
    ASSERT_TRUE(t.openAt(usbVendorId, usbProductId, "1-2"));
    EXPECT_EQ(t.claimInterface(0), 0) << "a transport that went frees its claim";

    second->unplug();
    EXPECT_EQ(t.list(usbVendorId, usbProductId), (std::vector<std::string>{"1-2"}));
}
