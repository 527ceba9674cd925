// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/umockdev/urb_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace emu::usbfs {

void InUrbQueue::submit(const InUrb& urb, Completions& done)
{
    urbs_.push_back(urb);
    fill(done);
}

void InUrbQueue::push(std::vector<uint8_t> data, bool zlp, Completions& done)
{
    Chunk ch;
    // The flag survives only where no short packet ends the data: 128 bytes keep it, 100 bytes
    // lose it because the last 36 already end a URB.
    ch.zlp = zlp && data.size() % maxPacket == 0;
    ch.data = std::move(data);
    // An empty chunk without the flag must not be queued, since fill() would take it for a
    // zero-length packet and end a URB.
    if (ch.data.empty() && !ch.zlp) return;
    data_.push_back(std::move(ch));
    fill(done);
}

bool InUrbQueue::discard(const void* owner, uint64_t id, Completions& done)
{
    for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
        if (it->owner == owner && it->id == id) {
            InUrb u = *it;
            urbs_.erase(it);
            complete(u, -ENOENT, done);
            return true;
        }
    }
    return false;
}

void InUrbQueue::shutdown(Completions& done)
{
    while (!urbs_.empty()) {
        InUrb u = urbs_.front();
        urbs_.pop_front();
        complete(u, -ESHUTDOWN, done);
    }
    data_.clear();
}

// No completions are made, so the caller has to release whatever each returned tag refers to.
std::vector<InUrb> InUrbQueue::dropOwner(const void* owner)
{
    std::vector<InUrb> gone;
    for (auto it = urbs_.begin(); it != urbs_.end();) {
        if (it->owner == owner) {
            gone.push_back(*it);
            it = urbs_.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

// Counts bytes not yet copied; a pending zero-length packet adds nothing.
size_t InUrbQueue::waitingBytes() const
{
    size_t n = 0;
    for (const Chunk& c : data_)
        n += c.data.size() - c.off;
    return n;
}

void InUrbQueue::complete(const InUrb& urb, int status, Completions& done)
{
    InCompletion c;
    c.urb = urb;
    c.status = status;
    // The URB must already be out of urbs_, or the search would find it instead of its successor.
    if (status == 0 && urb.filled == urb.length) {
        // A full URB whose transfer has its next URB queued already.
        auto next =
            std::find_if(urbs_.begin(), urbs_.end(), [&](const InUrb& u) { return u.owner == urb.owner; });
        c.transferGoesOn = next != urbs_.end() && next->continuation;
    }
    done.push_back(c);
}

void InUrbQueue::cancelRestOfTransfer(const void* owner, Completions& done)
{
    for (auto it = urbs_.begin(); it != urbs_.end();) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        // The owner's first URB without the flag starts another transfer, so it and those after it
        // stay queued.
        if (!it->continuation) break;
        InUrb u = *it;
        it = urbs_.erase(it);
        complete(u, -ECONNRESET, done);
    }
}

void InUrbQueue::fill(Completions& done)
{
    while (!urbs_.empty() && !data_.empty()) {
        InUrb& urb = urbs_.front();
        int status = 1; // 1: still waiting
        while (!data_.empty()) {
            Chunk& ch = data_.front();
            const size_t rem = ch.data.size() - ch.off;
            // Also reached when 128 bytes exactly filled a 128-byte URB: the packet left over then
            // ends the next URB with 0 bytes.
            if (rem == 0) { // only the zero-length packet is left
                data_.pop_front();
                status = 0;
                break;
            }
            const size_t room = size_t(urb.length - urb.filled);
            // Whole packets that fit move in one copy; the packet that ends
            // the URB (short, or the last that fits) ends the loop.
            size_t whole = std::min(rem / maxPacket, room / maxPacket) * maxPacket;
            // With 200 bytes left and room for 150, min(3, 2) * 64 = 128 bytes move. The next
            // packet of 64 then exceeds the remaining 22 and is babble.
            if (whole > 0) {
                std::memcpy(urb.buf + urb.filled, ch.data.data() + ch.off, whole);
                urb.filled += int(whole);
                ch.off += whole;
                if (ch.off == ch.data.size() && !ch.zlp) data_.pop_front();
                if (urb.filled == urb.length) {
                    status = 0;
                    break;
                }
                // The URB still has room, so the next chunk may go on filling it.
                continue;
            }
            const size_t pkt = std::min(maxPacket, rem);
            if (pkt > room) { // babble: the packet is lost
                ch.off += pkt;
                if (ch.off == ch.data.size() && !ch.zlp) data_.pop_front();
                status = -EOVERFLOW;
                break;
            }
            // A short packet (the chunk's last) that fits: it ends the URB.
            std::memcpy(urb.buf + urb.filled, ch.data.data() + ch.off, pkt);
            urb.filled += int(pkt);
            ch.off += pkt;
            if (ch.off == ch.data.size() && !ch.zlp) data_.pop_front();
            status = 0;
            break;
        }
        // Data ran out first: the URB stays at the front and keeps its filled count for the next
        // push().
        if (status == 1) return;
        if (status == 0 && urb.filled < urb.length && urb.shortNotOk) status = -EREMOTEIO;
        // Copied because urb refers to the element about to be popped.
        InUrb finished = urb;
        urbs_.pop_front();
        complete(finished, status, done);
        // Only URBs are cancelled; data still queued goes to the next URB left waiting.
        if (status < 0) cancelRestOfTransfer(finished.owner, done);
    }
}

} // namespace emu::usbfs
