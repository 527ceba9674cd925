// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated host controller's IN queue on its own: how URBs end, packet
// by packet, and which completions wake the host.
#include "emulator/umockdev/urb_queue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <list>
#include <vector>

namespace {

using emu::usbfs::InCompletion;
using emu::usbfs::InUrb;
using emu::usbfs::InUrbQueue;

const int hostA = 1, hostB = 2; // two opens of the node

// URBs with buffers of their own, named by id.
class Urbs {
  public:
    InUrb make(const void* owner, uint64_t id, int length, bool shortNotOk = false, bool continuation = false)
    {
        buffers_.emplace_back(size_t(length), uint8_t(0xEE));
        InUrb u;
        u.owner = owner;
        u.id = id;
        u.tag = &buffers_.back();
        u.buf = buffers_.back().data();
        u.length = length;
        u.shortNotOk = shortNotOk;
        u.continuation = continuation;
        return u;
    }

  private:
    std::list<std::vector<uint8_t>> buffers_;
};

std::vector<uint8_t> bytes(size_t n, uint8_t first = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// One IN URB against what the device sends: the host controller's rules.
TEST(InUrbQueue, UrbsEndByHostControllerRules)
{
    struct Case {
        const char* name;
        int length;
        size_t send;
        bool zlp;
        bool shortNotOk;
        int status; // 1: still waiting
        int filled;
        size_t left; // data still queued for the next URB
    } cases[] = {
        {"whole packets fill the URB", 128, 128, false, false, 0, 128, 0},
        {"whole packets, no ZLP: waits for more", 65, 64, false, false, 1, 64, 0},
        {"whole packets and the ZLP end it", 65, 64, true, false, 0, 64, 0},
        {"the ZLP stays for the next URB when the URB is full", 64, 64, true, false, 0, 64, 0},
        {"short packet ends it", 65, 10, false, false, 0, 10, 0},
        {"short end refused", 65, 10, false, true, -EREMOTEIO, 10, 0},
        {"babble: the packet that does not fit is lost", 65, 128, false, false, -EOVERFLOW, 64, 0},
        {"babble keeps the packets after it", 65, 192, false, false, -EOVERFLOW, 64, 64},
        {"a full URB leaves the rest queued", 64, 100, false, false, 0, 64, 36},
        {"ZLP alone", 65, 0, true, false, 0, 0, 0},
        {"32 KiB block + ZLP, read one byte longer", 32769, 32768, true, false, 0, 32768, 0},
        {"a short tail", 40000, 32768 + 5, false, false, 0, 32768 + 5, 0},
        {"tail larger than the room left", 100, 128, false, false, -EOVERFLOW, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Urbs urbs;
        InUrbQueue q;
        InUrbQueue::Completions done;
        InUrb u = urbs.make(&hostA, 1, c.length, c.shortNotOk);
        q.submit(u, done);
        EXPECT_TRUE(done.empty()) << "nothing came yet";
        std::vector<uint8_t> data = bytes(c.send, 3);
        q.push(data, c.zlp, done);
        if (c.status == 1) {
            EXPECT_TRUE(done.empty());
            EXPECT_EQ(q.waitingUrbs(), 1u);
            continue;
        }
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].status, c.status);
        EXPECT_EQ(done[0].urb.filled, c.filled);
        EXPECT_EQ(std::vector<uint8_t>(u.buf, u.buf + c.filled),
                  std::vector<uint8_t>(data.begin(), data.begin() + c.filled));
        if (c.filled < c.length) {
            EXPECT_EQ(u.buf[c.filled], 0xEE) << "nothing written past the data";
        }
        EXPECT_EQ(q.waitingBytes(), c.left);
    }
}

// The ZLP after a full URB is a packet of its own: it ends the next read
// with nothing, as on a real bus.
TEST(InUrbQueue, LeftoverZeroLengthPacketEndsTheNextUrb)
{
    Urbs urbs;
    InUrbQueue q;
    InUrbQueue::Completions done;
    q.push(bytes(64), true, done);
    q.submit(urbs.make(&hostA, 1, 64), done);
    q.submit(urbs.make(&hostA, 2, 65), done);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].urb.filled, 64);
    EXPECT_EQ(done[1].urb.id, 2u);
    EXPECT_EQ(done[1].status, 0);
    EXPECT_EQ(done[1].urb.filled, 0);
}

// A transfer in 16 KiB URBs chained by the continuation flag: data arriving
// after all three are queued completes them in order, and only the last
// completion wakes the host. A failure cancels the rest of the transfer but
// not the next one, nor another open's URBs.
TEST(InUrbQueue, ChainedUrbsCompleteAsOneTransfer)
{
    Urbs urbs;
    InUrbQueue q;
    InUrbQueue::Completions done;
    q.submit(urbs.make(&hostA, 1, 16384, true), done);
    q.submit(urbs.make(&hostA, 2, 16384, true, true), done);
    q.submit(urbs.make(&hostA, 3, 1, false, true), done);
    q.push(bytes(32768), true, done);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_TRUE(done[0].transferGoesOn);
    EXPECT_TRUE(done[1].transferGoesOn);
    EXPECT_FALSE(done[2].transferGoesOn);
    EXPECT_EQ(done[0].urb.filled + done[1].urb.filled + done[2].urb.filled, 32768);
    EXPECT_EQ(done[2].status, 0) << "the ZLP ends the one-byte URB";

    // Short in the first URB: the rest of its transfer is cancelled.
    done.clear();
    q.submit(urbs.make(&hostA, 4, 16384, true), done);
    q.submit(urbs.make(&hostB, 9, 65), done);
    q.submit(urbs.make(&hostA, 5, 16384, true, true), done);
    q.submit(urbs.make(&hostA, 6, 1, false, true), done);
    q.submit(urbs.make(&hostA, 7, 65), done); // the next transfer
    q.push(bytes(100), false, done);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].urb.id, 4u);
    EXPECT_EQ(done[0].status, -EREMOTEIO);
    EXPECT_EQ(done[1].status, -ECONNRESET);
    EXPECT_EQ(done[2].status, -ECONNRESET);
    EXPECT_EQ(done[2].urb.id, 6u);
    for (const InCompletion& c : done)
        EXPECT_FALSE(c.transferGoesOn);
    EXPECT_EQ(q.waitingUrbs(), 2u) << "host B's URB and host A's next transfer wait";
}

// A URB completing before the next URB of its transfer is queued wakes the
// host: nothing may sit unannounced.
TEST(InUrbQueue, UrbCompletingAloneWakesTheHost)
{
    Urbs urbs;
    InUrbQueue q;
    InUrbQueue::Completions done;
    q.push(bytes(32768), true, done);
    q.submit(urbs.make(&hostA, 1, 16384, true), done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].transferGoesOn);
    // Another open's URB next in line does not continue host A's transfer.
    done.clear();
    q.submit(urbs.make(&hostB, 2, 64), done);
    q.submit(urbs.make(&hostA, 3, 16384, true, true), done);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[0].transferGoesOn);
    EXPECT_EQ(done[1].urb.filled, 16384 - 64);
    EXPECT_FALSE(done[1].transferGoesOn) << "short: ends the transfer";
}

TEST(InUrbQueue, DiscardShutdownAndClose)
{
    Urbs urbs;
    InUrbQueue q;
    InUrbQueue::Completions done;
    q.submit(urbs.make(&hostA, 1, 200), done);
    q.submit(urbs.make(&hostB, 1, 200), done);
    q.submit(urbs.make(&hostA, 2, 200), done);
    q.push(bytes(64), false, done);
    EXPECT_TRUE(done.empty());

    EXPECT_FALSE(q.discard(&hostA, 7, done)) << "no such URB";
    EXPECT_FALSE(q.discard(&hostB, 2, done)) << "same id, other open";
    ASSERT_TRUE(q.discard(&hostA, 1, done));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, -ENOENT);
    EXPECT_EQ(done[0].urb.filled, 64) << "what arrived stays";

    std::vector<InUrb> gone = q.dropOwner(&hostB);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].owner, &hostB);

    done.clear();
    q.push(bytes(10), false, done);
    ASSERT_EQ(done.size(), 1u) << "host A's second URB is next in line";
    EXPECT_EQ(done[0].urb.id, 2u);

    done.clear();
    q.submit(urbs.make(&hostA, 3, 200), done);
    q.push(bytes(64), false, done);
    q.shutdown(done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, -ESHUTDOWN);
    EXPECT_EQ(q.waitingBytes(), 0u);
    EXPECT_EQ(q.waitingUrbs(), 0u);

    // A reset drops queued data but keeps waiting URBs.
    done.clear();
    q.push(bytes(64), false, done);
    q.dropData();
    q.submit(urbs.make(&hostA, 4, 65), done);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(q.waitingUrbs(), 1u);
}

} // namespace
