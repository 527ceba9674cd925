// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/inprocess_transport.h"

#include "link/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace emu {

// Connects a host-side transport to devices living in the same process. Opening finds a port on
// the bus and remembers the device's attach count; writes and control requests then call the
// device directly on the caller's thread, while its output returns through a sink that queues it
// in the port and wakes a waiting read. The bus mutex guards the port list, and each port's mutex
// guards its queue, open counter and interface holder. An open transport holds a plain pointer to
// its port, so it must not do transfers once the bus is gone. A changed attach count makes an old
// handle dead and old queued data void.
InProcessBus::~InProcessBus()
{
    std::lock_guard lk(m_);
    // The sinks capture raw port pointers and a shared device can outlive the bus, so they are
    // removed before the ports are destroyed.
    for (auto& p : ports_)
        if (p->device) p->device->setInSink(nullptr);
}

void InProcessBus::Port::push(std::vector<uint8_t> data, bool zlp)
{
    {
        std::lock_guard lk(m);
        const uint32_t now = device ? device->attachCount() : 0;
        if (now != inAttach) {
            // The device restarted: what it had queued before is gone.
            in.clear();
            inAttach = now;
        }
        // With 64-byte packets, 128 bytes keep the flag, while 100 bytes already end in a 36-byte
        // short packet and lose it. Empty data with the flag queues a bare zero-length packet.
        zlp = zlp && data.size() % usbMaxPacketSize == 0;
        if (!data.empty() || zlp) in.push_back({std::move(data), 0, zlp});
    }
    cv.notify_all();
}

void InProcessBus::addDevice(uint16_t vendorId, uint16_t productId, std::shared_ptr<UsbFunction> device)
{
    auto port = std::make_unique<Port>();
    port->vendorId = vendorId;
    port->productId = productId;
    port->device = std::move(device);
    port->inAttach = port->device->attachCount();
    // The port lives on the heap, so this pointer stays valid when the unique_ptr moves into the
    // list and when the list grows.
    Port* raw = port.get();
    port->device->setInSink([raw](std::vector<uint8_t> data, bool zlp) { raw->push(std::move(data), zlp); });
    std::lock_guard lk(m_);
    raw->path = "1-" + std::to_string(ports_.size() + 1);
    ports_.push_back(std::move(port));
}

void InProcessBus::addDevice(uint16_t vendorId, uint16_t productId, UsbFunction& device)
{
    // The empty deleter keeps the bus from destroying a device it was only lent.
    addDevice(vendorId, productId, std::shared_ptr<UsbFunction>(&device, [](UsbFunction*) {}));
}

// Returns null when nothing matches or the device is off the bus. The pointer lasts as long as the
// bus, since ports are not removed singly.
InProcessBus::Port* InProcessBus::find(uint16_t vendorId, uint16_t productId, const std::string& path)
{
    std::lock_guard lk(m_);
    for (auto& p : ports_)
        if (p->vendorId == vendorId && p->productId == productId && p->device->attached() &&
            (path.empty() || p->path == path))
            return p.get();
    return nullptr;
}

std::vector<std::string> InProcessBus::paths(uint16_t vendorId, uint16_t productId) const
{
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (auto& p : ports_)
        if (p->vendorId == vendorId && p->productId == productId && p->device->attached())
            out.push_back(p->path);
    return out;
}

std::vector<unsigned> InProcessBus::openCounts() const
{
    std::lock_guard lk(m_);
    std::vector<unsigned> out;
    for (auto& p : ports_) {
        // The port mutex is taken inside the bus mutex; code that needs both must keep this order.
        std::lock_guard pl(p->m);
        out.push_back(p->opens);
    }
    return out;
}

// ---- transport ------------------------------------------------------------

bool InProcessTransport::open(uint16_t vendorId, uint16_t productId)
{
    return openAt(vendorId, productId, std::string());
}

std::vector<std::string> InProcessTransport::list(uint16_t vendorId, uint16_t productId)
{
    return bus_.paths(vendorId, productId);
}

bool InProcessTransport::openAt(uint16_t vendorId, uint16_t productId, const std::string& path)
{
    // Closing first means a failed open leaves the transport closed, not on its former device. An
    // absent device fails with error 0, a present but refused one with the bus's error.
    close();
    openError_ = 0;
    InProcessBus::Port* p = bus_.find(vendorId, productId, path);
    if (!p) return false;
    if (bus_.openError() != 0) {
        openError_ = bus_.openError();
        return false;
    }
    port_ = p;
    openedAttach_ = p->device->attachCount();
    {
        std::lock_guard lk(p->m);
        ++p->opens;
    }
    p->device->busReset();
    return true;
}

bool InProcessTransport::isOpen() const
{
    return port_ != nullptr;
}

// A device that left and came back has a new attach count, so this stays false until the transport
// is opened again.
bool InProcessTransport::alive() const
{
    return port_ && port_->device->attached() && port_->device->attachCount() == openedAttach_;
}

int InProcessTransport::setConfiguration(int configuration)
{
    if (!alive()) return usbErrNoDevice;
    if (configuration != usbConfiguration) return usbErrIo;
    configured_ = true;
    return 0;
}

int InProcessTransport::claimInterface(int interfaceNumber)
{
    if (!alive()) return usbErrNoDevice;
    if (interfaceNumber != usbInterface) return usbErrNotSupported;
    {
        // As usbdevfs: one holder of an interface at a time.
        std::lock_guard lk(port_->m);
        // Yields null once the former holder's token is gone. A repeated claim by the same
        // transport finds its own token and succeeds.
        auto holder = port_->claimedBy.lock();
        if (holder && holder != claimToken_) return usbErrBusy;
        port_->claimedBy = claimToken_;
    }
    claimed_ = true;
    return 0;
}

int InProcessTransport::controlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                  uint8_t* data, uint16_t length, unsigned)
{
    if (!alive()) return usbErrNoDevice;
    if (!(requestType & 0x80)) return usbErrNotSupported;
    ControlReply r = port_->device->control(UsbSetup{requestType, request, value, index, length});
    if (r.stall) return usbErrPipe;
    const size_t n = std::min<size_t>(r.data.size(), length);
    if (n) std::memcpy(data, r.data.data(), n);
    return int(n);
}

int InProcessTransport::bulkWrite(uint8_t endpoint, const uint8_t* data, int length, unsigned)
{
    if (!alive()) return usbErrNoDevice;
    if (endpoint != usbEndpointOut || length < 0) return usbErrIo;
    // With a chunk of 64, 100 bytes go out as 64 and 36; if the second piece fails, 64 is
    // returned, and an error code comes back just when the first piece fails. The minimum of 1
    // keeps the step from being zero.
    const size_t step = chunk_ ? chunk_ : size_t(std::max(length, 1));
    for (size_t off = 0; off < size_t(length); off += step) {
        if (!port_->device->bulkOut(data + off, std::min(step, size_t(length) - off)))
            return off ? int(off) : usbErrPipe;
        // The device may leave the bus while it handles a piece and still have accepted it.
        if (!alive()) return off ? int(off) : usbErrNoDevice;
    }
    // The loop does not run for length 0, so a zero-length packet needs its own call.
    if (length == 0 && !port_->device->bulkOut(data, 0)) return usbErrPipe;
    return length;
}

int InProcessTransport::bulkRead(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs)
{
    if (!alive()) return usbErrNoDevice;
    if (endpoint != usbEndpointIn || length < 0) return usbErrIo;
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == 0; // libusb: 0 = no time-out
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    InProcessBus::Port& p = *port_;
    std::unique_lock lk(p.m);
    size_t got = 0;
    while (true) {
        // The same check as in push, needed here because a restarted device may not have sent
        // anything yet.
        if (p.device->attachCount() != p.inAttach) {
            p.in.clear();
            p.inAttach = p.device->attachCount();
        }
        if (!p.in.empty()) {
            InProcessBus::Port::InSend& send = p.in.front();
            const uint8_t* from = send.data.data() + send.taken;
            const size_t left = send.data.size() - send.taken, room = size_t(length) - got;
            // This may pop the entry and so end the life of both send and from; copy the bytes out
            // before calling it.
            auto take = [&](size_t n) {
                send.taken += n;
                if (send.taken == send.data.size() && !send.zlp) p.in.pop_front();
            };
            // Reached when all data of the entry is read but its zero-length packet is not. A read
            // that filled its buffer exactly leaves that packet behind, and the next read returns
            // 0.
            if (left == 0) { // the zero-length packet ends the read
                p.in.pop_front();
                return int(got);
            }
            // Whole packets that fit move in one copy; they do not end the read.
            if (const size_t whole = std::min(left, room) / usbMaxPacketSize * usbMaxPacketSize) {
                std::memcpy(data + got, from, whole);
                got += whole;
                take(whole);
                if (got == size_t(length)) return int(got);
                continue;
            }
            const size_t packet = std::min(left, size_t(usbMaxPacketSize));
            if (packet > room) {
                // Babble: the device sent more than the host asked for; the
                // packet is lost beyond what fitted.
                std::memcpy(data + got, from, room);
                take(packet);
                return usbErrOverflow;
            }
            // A short packet ends the read.
            std::memcpy(data + got, from, packet);
            take(packet);
            return int(got + packet);
        }
        // Tested after the queue is empty, so a read under way still gets what was sent before the
        // device left.
        if (!p.device->attached() || p.device->attachCount() != openedAttach_) return usbErrNoDevice;
        // Wake up now and then to notice a device that left the bus.
        auto until = Clock::now() + std::chrono::milliseconds(10);
        if (!forever) {
            // Whole packets already copied count as a successful partial read.
            if (Clock::now() >= deadline) return got ? int(got) : usbErrTimeout;
            until = std::min(until, deadline);
        }
        p.cv.wait_until(lk, until);
    }
}

void InProcessTransport::close()
{
    // A fresh token lets the port's hold expire without touching the port,
    // which may be gone with its bus.
    if (claimed_) claimToken_ = std::make_shared<const int>(0);
    port_ = nullptr;
    configured_ = claimed_ = false;
}

} // namespace emu
