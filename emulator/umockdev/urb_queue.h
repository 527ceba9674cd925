// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bulk IN side of the emulated host controller: the IN URBs waiting for
// data, the data the device has put on its IN endpoint, and the rules by
// which a waiting URB ends. Nothing here knows umockdev; the usbfs handler
// queues URBs, hands device data in and delivers what completes. Not
// thread-safe: the handler calls it under its own lock.
//
// The rules, packet by packet (64 bytes): a URB completes when its buffer is
// full, or when a short or zero-length packet arrives; a packet larger than
// the room left is babble (-EOVERFLOW) and is lost; a short end of a URB that
// asked for no short reads is -EREMOTEIO. After a failed URB the rest of the
// same transfer (the URBs chained to it by the continuation flag) is
// cancelled with -ECONNRESET, as usbfs does.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace emu::usbfs {

struct InUrb {
    const void* owner = nullptr; // the open that submitted it
    void* tag = nullptr;         // the handler's own handle, handed back on completion
    uint64_t id = 0;             // how the owner names it (usbfs: the address of its URB)
    uint8_t* buf = nullptr;      // length bytes where the data lands
    int length = 0;
    int filled = 0;
    bool shortNotOk = false;   // a short end is an error
    bool continuation = false; // continues the transfer of the URB before it
};

struct InCompletion {
    InUrb urb;
    int status = 0;
    // More of the same transfer waits in the queue: the host need not be
    // woken for this one alone.
    bool transferGoesOn = false;
};

class InUrbQueue {
  public:
    static constexpr size_t maxPacket = 64;
    using Completions = std::vector<InCompletion>;

    // Queues an IN URB behind the others; data already waiting fills it.
    void submit(const InUrb& urb, Completions& done);
    // Data the device put on its IN endpoint; with zlp, a zero-length packet
    // follows when the length is a whole number of packets (or 0).
    void push(std::vector<uint8_t> data, bool zlp, Completions& done);
    // Ends the waiting URB of owner with this id with -ENOENT, keeping what
    // arrived so far. False when no such URB waits (it completed already).
    bool discard(const void* owner, uint64_t id, Completions& done);
    // The device left the bus: every waiting URB ends with -ESHUTDOWN and
    // the data it had queued is lost.
    void shutdown(Completions& done);
    // A bus reset: queued data is dropped; waiting URBs stay.
    void dropData() { data_.clear(); }
    // The owner closed the node: its URBs go without completing.
    std::vector<InUrb> dropOwner(const void* owner);

    size_t waitingUrbs() const { return urbs_.size(); }
    size_t waitingBytes() const;

  private:
    struct Chunk {
        std::vector<uint8_t> data;
        size_t off = 0;
        bool zlp = false; // a zero-length packet follows the data
    };
    void fill(Completions& done);
    void complete(const InUrb& urb, int status, Completions& done);
    void cancelRestOfTransfer(const void* owner, Completions& done);

    std::deque<InUrb> urbs_; // of every open, in submission order
    std::deque<Chunk> data_;
};

} // namespace emu::usbfs
