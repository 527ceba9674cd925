// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/umockdev/usbfs_device.h"

#include "emulator/umockdev/urb_queue.h"
#include "emulator/umockdev/usbfs_node.h"

#include <umockdev.h>

#include <linux/ioctl.h> // usbdevice_fs.h uses _IOR and friends without including them
#include <linux/usbdevice_fs.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace emu {

bool parseUrbCaps(const std::string& text, UrbCaps& caps)
{
    if (text == "sg") {
        caps = UrbCaps::ScatterGather;
        return true;
    }
    if (text == "split") {
        caps = UrbCaps::Split;
        return true;
    }
    return false;
}

void shortenClientSleeps()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

namespace {

using usbfs::Doorbell;
constexpr auto presenceLook = std::chrono::milliseconds(5);
constexpr auto claimWait = std::chrono::milliseconds(250);

uint32_t capsBits(UrbCaps caps)
{
    // sg: what a current kernel reports on xHCI; split: continuation only,
    // so libusb falls back to 16 KiB URBs.
    if (caps == UrbCaps::ScatterGather)
        return USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
               USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
    return USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION;
}

// Request codes with the size field masked, for the variable-size ones.
constexpr unsigned long withoutSize(unsigned long r)
{
    return r & ~(0x3fffUL << 16);
}

usbdevfs_urb* urbOf(UMockdevIoctlData* d)
{
    return reinterpret_cast<usbdevfs_urb*>(d->data);
}

struct Client;

// A URB from submission to reap. The buffer is the local copy umockdev made
// of the client's buffer; umockdev writes both back when the URB is reaped.
struct Urb {
    UMockdevIoctlData* data = nullptr; // owned reference; data->data is the client's usbdevfs_urb
    uint8_t* buf = nullptr;            // local copy of the URB buffer (a child of data)
    int length = 0;
    int filled = 0;
    int status = 0; // once completed
    Client* owner = nullptr;
    // Completed, but the rest of its transfer is still queued: it does not
    // wake the host on its own.
    bool transferGoesOn = false;
};

// One open of the node. URBs are reaped by the open that submitted them.
struct Client {
    UMockdevIoctlClient* obj = nullptr;
    unsigned generation = 0;
    std::shared_ptr<Doorbell> bell;
    std::deque<Urb> completed;
    UMockdevIoctlData* waitingReap = nullptr; // argument of a blocking REAPURB not yet answered
    gulong notifyId = 0;
};

constexpr unsigned deadGeneration = ~0u;

} // namespace

struct UsbfsDevice::Impl {
    UsbFunction& fn;
    uint32_t caps;
    unsigned port;
    std::string node; // the node path as clients open it
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    std::string nodeFile; // the node inside the testbed directory

    mutable std::mutex mu;
    std::map<UMockdevIoctlClient*, std::unique_ptr<Client>> clients;
    usbfs::InUrbQueue in; // IN URBs of every open and the device's IN data
    bool outHalted = false;
    Client* holder = nullptr; // the open that claimed interface 0, as usbfs allows one
    // Claims (and configuration changes) that found another open holding the
    // interface. usbfs releases a claim when its file closes, before the
    // next open; umockdev tells of the close later, on its own: such a
    // request waits a moment for the holder to go before it is refused.
    struct WaitingClaim {
        Client* client;
        unsigned long request;
        std::chrono::steady_clock::time_point until;
    };
    std::deque<WaitingClaim> waitingClaims;
    bool online = false;     // the device answers; false from the moment it leaves the bus
    unsigned generation = 0; // advanced when the device leaves the bus
    uint32_t arrival = 0;    // the function's attachCount() when it was last added
    std::shared_ptr<Doorbell> bell;
    Stats stats;

    // Presence: only the watcher (or syncPresence) touches the testbed.
    std::mutex presenceMu;
    bool inTestbed = false;
    std::thread watcher;
    std::mutex watchMu;
    std::condition_variable watchCv;
    bool stopping = false;
    bool kick = false;
    std::atomic<int> inflight{0};

    Impl(UsbFunction& f, UrbCaps c, unsigned p) : fn(f), caps(capsBits(c)), port(p), node(usbfs::nodeName(p))
    {
    }

    // ---- completion ----------------------------------------------------------------
    // The node's doorbell rings while an open has a completed URB to reap
    // that ends its transfer (or stands alone). URBs that complete while the
    // rest of their transfer is still queued wait silently, so the host
    // wakes once per transfer and reaps its URBs in one go.
    void updateBell(const std::shared_ptr<Doorbell>& b)
    {
        if (!b) return;
        bool want = false;
        for (auto& kv : clients) {
            if (kv.second->bell != b) continue;
            for (const Urb& u : kv.second->completed)
                if (!u.transferGoesOn) {
                    want = true;
                    break;
                }
            if (want) break;
        }
        b->set(want);
    }

    void deliverReap(Client* c, UMockdevIoctlData* arg)
    {
        GError* err = nullptr;
        UMockdevIoctlData* ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &err);
        if (!ptr) {
            g_clear_error(&err);
            umockdev_ioctl_client_complete(c->obj, -1, EFAULT);
            return;
        }
        Urb urb = c->completed.front();
        c->completed.pop_front();
        // The result goes into the URB only now, as usbfs writes it at the
        // reap: umockdev writes back what changed at the end of every ioctl,
        // so a URB that completed within its own submit would otherwise be
        // written to the client twice.
        usbdevfs_urb* u = urbOf(urb.data);
        u->status = urb.status;
        u->actual_length = urb.filled;
        // Points the client's argument at its own URB: on completion umockdev
        // writes the URB and its buffer back.
        umockdev_ioctl_data_set_ptr(ptr, 0, urb.data);
        updateBell(c->bell);
        umockdev_ioctl_client_complete(c->obj, 0, 0);
        g_object_unref(ptr);
        g_object_unref(urb.data);
    }

    // Moves a completed URB to its open's reap list, or straight to a reap
    // that waits for it. The caller rings the doorbells once afterwards.
    void finish(Urb urb, int status)
    {
        urb.status = status;
        Client* c = urb.owner;
        c->completed.push_back(urb);
        if (c->waitingReap) {
            UMockdevIoctlData* arg = c->waitingReap;
            c->waitingReap = nullptr;
            deliverReap(c, arg);
            g_object_unref(arg);
        }
    }

    static usbfs::InUrb inUrbOf(const Urb& urb)
    {
        usbfs::InUrb in;
        in.owner = urb.owner;
        in.tag = urb.data;
        in.id = urb.data->client_addr;
        in.buf = urb.buf;
        in.length = urb.length;
        in.filled = urb.filled;
        const unsigned flags = urbOf(urb.data)->flags;
        in.shortNotOk = flags & USBDEVFS_URB_SHORT_NOT_OK;
        in.continuation = flags & USBDEVFS_URB_BULK_CONTINUATION;
        return in;
    }

    // A URB that completes on its own (control, OUT).
    void finishAlone(const Urb& urb, int status)
    {
        finish(urb, status);
        updateBell(urb.owner->bell);
    }

    // Delivers what the IN queue completed, then rings each doorbell once.
    void finishIn(const usbfs::InUrbQueue::Completions& done)
    {
        if (done.empty()) return;
        std::vector<std::shared_ptr<Doorbell>> bells;
        for (const usbfs::InCompletion& d : done) {
            Urb urb;
            urb.data = static_cast<UMockdevIoctlData*>(d.urb.tag);
            urb.buf = d.urb.buf;
            urb.length = d.urb.length;
            urb.filled = d.urb.filled;
            urb.owner = static_cast<Client*>(const_cast<void*>(d.urb.owner));
            urb.transferGoesOn = d.transferGoesOn;
            finish(urb, d.status);
            if (std::find(bells.begin(), bells.end(), urb.owner->bell) == bells.end())
                bells.push_back(urb.owner->bell);
        }
        for (auto& b : bells)
            updateBell(b);
    }

    // The device left the bus: every waiting URB ends with -ESHUTDOWN, which
    // libusb reports as "no device"; data the device had queued is lost.
    void markGone()
    {
        if (!online) return;
        online = false;
        holder = nullptr;
        for (const WaitingClaim& w : waitingClaims)
            umockdev_ioctl_client_complete(w.client->obj, -1, ENODEV);
        waitingClaims.clear();
        ++generation;
        usbfs::InUrbQueue::Completions done;
        in.shutdown(done);
        finishIn(done);
        outHalted = false;
        for (auto& kv : clients) {
            Client* c = kv.second.get();
            if (c->waitingReap && c->completed.empty()) {
                g_object_unref(c->waitingReap);
                c->waitingReap = nullptr;
                umockdev_ioctl_client_complete(c->obj, -1, ENODEV);
            }
        }
        std::lock_guard<std::mutex> wl(watchMu);
        kick = true;
        watchCv.notify_all();
    }

    bool alive(const Client* c) const { return online && c->generation == generation; }

    void dropClient(UMockdevIoctlClient* obj)
    {
        auto it = clients.find(obj);
        if (it == clients.end()) return;
        Client* c = it->second.get();
        if (holder == c) holder = nullptr;
        for (auto w = waitingClaims.begin(); w != waitingClaims.end();)
            w = w->client == c ? waitingClaims.erase(w) : w + 1;
        for (const usbfs::InUrb& u : in.dropOwner(c))
            g_object_unref(static_cast<UMockdevIoctlData*>(u.tag));
        for (auto& u : c->completed)
            g_object_unref(u.data);
        c->completed.clear();
        if (c->waitingReap) g_object_unref(c->waitingReap);
        if (c->notifyId) g_signal_handler_disconnect(c->obj, c->notifyId);
        auto b = c->bell;
        g_object_unref(c->obj);
        clients.erase(it);
        updateBell(b);
    }

    Client* clientFor(UMockdevIoctlClient* obj)
    {
        auto it = clients.find(obj);
        if (it != clients.end()) return it->second.get();
        auto c = std::make_unique<Client>();
        c->obj = static_cast<UMockdevIoctlClient*>(g_object_ref(obj));
        // A node opened while the device is off the bus never comes back.
        c->generation = online ? generation : deadGeneration;
        c->bell = bell;
        c->notifyId = g_signal_connect(obj, "notify::connected", G_CALLBACK(onNotifyThunk), this);
        ++stats.clients;
        Client* raw = c.get();
        clients.emplace(obj, std::move(c));
        return raw;
    }

    // ---- ioctls ----------------------------------------------------------------------
    static gboolean onIoctlThunk(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* d = static_cast<Impl*>(self);
        d->inflight++;
        d->onIoctl(client);
        d->inflight--;
        return TRUE;
    }

    static void onConnectThunk(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* d = static_cast<Impl*>(self);
        d->inflight++;
        {
            std::lock_guard<std::mutex> lk(d->mu);
            d->clientFor(client);
        }
        d->inflight--;
    }

    static void onNotifyThunk(GObject* obj, GParamSpec*, gpointer self)
    {
        auto* d = static_cast<Impl*>(self);
        auto* client = reinterpret_cast<UMockdevIoctlClient*>(obj);
        if (umockdev_ioctl_client_get_connected(client)) return;
        d->inflight++;
        {
            std::lock_guard<std::mutex> lk(d->mu);
            d->dropClient(client);
        }
        d->inflight--;
    }

    template <typename T> bool readArg(UMockdevIoctlClient* client, UMockdevIoctlData* arg, T& out)
    {
        GError* err = nullptr;
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), &err);
        if (!d) {
            g_clear_error(&err);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return false;
        }
        std::memcpy(&out, d->data, sizeof(T));
        g_object_unref(d);
        return true;
    }

    // The requests every USB device answers itself (chapter 9), so that a
    // host reading descriptors or status over the wire gets what sysfs
    // shows. Vendor and class requests go to the function.
    ControlReply standardRequest(const UsbSetup& s)
    {
        ControlReply r;
        const bool in = s.bmRequestType & 0x80;
        const unsigned recipient = s.bmRequestType & 0x1F;
        switch (s.bRequest) {
        case 0: // GET_STATUS
            if (!in) break;
            r.data = {uint8_t(recipient == 2 && (s.wIndex & 0xFF) == epOut && outHalted ? 1 : 0), 0};
            return r;
        case 1: // CLEAR_FEATURE: endpoint halt
            if (in) break;
            if (recipient == 2 && s.wValue == 0 && (s.wIndex & 0xFF) == epOut) outHalted = false;
            return r;
        case 6: { // GET_DESCRIPTOR
            if (!in || recipient != 0) break;
            std::vector<uint8_t> all = usbfs::descriptors();
            if (s.wValue >> 8 == 1) {
                r.data.assign(all.begin(), all.begin() + usbfs::deviceDescriptorLength);
                return r;
            }
            if (s.wValue >> 8 == 2 && (s.wValue & 0xFF) == 0) {
                r.data.assign(all.begin() + usbfs::deviceDescriptorLength, all.end());
                return r;
            }
            break; // no strings, no other configurations
        }
        case 8: // GET_CONFIGURATION
            if (!in) break;
            r.data = {1};
            return r;
        case 9:  // SET_CONFIGURATION
        case 11: // SET_INTERFACE
            if (in) break;
            return r;
        case 10: // GET_INTERFACE
            if (!in) break;
            r.data = {0};
            return r;
        default:
            break;
        }
        r.stall = true;
        return r;
    }

    // Whether another open holds the interface. umockdev marks a closed
    // client as no longer connected without always telling: such a holder
    // is let go here.
    bool heldByAnother(Client* c)
    {
        if (holder && holder != c && !umockdev_ioctl_client_get_connected(holder->obj))
            dropClient(holder->obj);
        return holder && holder != c;
    }

    void waitForHolder(Client* c, unsigned long req)
    {
        waitingClaims.push_back({c, req, std::chrono::steady_clock::now() + claimWait});
    }

    // From the watcher: a waiting claim goes through once the interface is
    // free, or is refused with EBUSY (libusb: "resource busy") when the
    // holder stays.
    void settleClaims()
    {
        std::unique_lock<std::mutex> lk(mu);
        const auto now = std::chrono::steady_clock::now();
        while (!waitingClaims.empty()) {
            const WaitingClaim w = waitingClaims.front();
            if (heldByAnother(w.client)) {
                if (now < w.until) return; // first come, first served
                waitingClaims.pop_front();
                umockdev_ioctl_client_complete(w.client->obj, -1, EBUSY);
                continue;
            }
            waitingClaims.pop_front();
            if (w.request == USBDEVFS_CLAIMINTERFACE) {
                holder = w.client;
            } else {
                // The client may go while the lock is off.
                auto* obj = static_cast<UMockdevIoctlClient*>(g_object_ref(w.client->obj));
                resetDevice(lk);
                umockdev_ioctl_client_complete(obj, 0, 0);
                g_object_unref(obj);
                continue;
            }
            umockdev_ioctl_client_complete(w.client->obj, 0, 0);
        }
    }

    // Drops what the device holds for the host and tells the function the
    // host restarted it (SET_CONFIGURATION and port reset both reach the
    // device as such).
    void resetDevice(std::unique_lock<std::mutex>& lk)
    {
        in.dropData();
        outHalted = false;
        lk.unlock();
        fn.busReset();
        lk.lock();
    }

    void onIoctl(UMockdevIoctlClient* client)
    {
        unsigned long req = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        bool attached = fn.attached();
        uint32_t count = fn.attachCount();
        std::unique_lock<std::mutex> lk(mu);
        ++stats.ioctls;
        // A new arrival also ends the handles of the previous one, even when
        // the watcher never saw the device away.
        if (!attached || count != arrival) markGone();
        Client* c = clientFor(client);

        // Reaping stays possible after the device left, as on usbfs.
        if (req == USBDEVFS_REAPURBNDELAY || req == USBDEVFS_REAPURB) {
            ++stats.reaps;
            if (!c->completed.empty()) {
                deliverReap(c, arg);
            } else if (!alive(c)) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
            } else if (req == USBDEVFS_REAPURB) {
                c->waitingReap = static_cast<UMockdevIoctlData*>(g_object_ref(arg));
            } else {
                ++stats.emptyReaps;
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
            }
            return;
        }
        if (!alive(c)) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }

        switch (req) {
        case USBDEVFS_GET_CAPABILITIES: {
            GError* err = nullptr;
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &err);
            if (!d) {
                g_clear_error(&err);
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return;
            }
            std::memcpy(d->data, &caps, sizeof caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(d);
            return;
        }
        case USBDEVFS_SETCONFIGURATION: {
            int value = 0;
            if (!readArg(client, arg, value)) return;
            if (value != 1 && value != 0 && value != -1) {
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return;
            }
            // usbfs refuses to change the configuration under an interface
            // another program has claimed.
            if (heldByAnother(c)) {
                waitForHolder(c, req);
                return;
            }
            resetDevice(lk);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            unsigned value = 0;
            if (!readArg(client, arg, value)) return;
            if (value != 0) {
                umockdev_ioctl_client_complete(client, -1, ENOENT);
                return;
            }
            // One holder at a time: another open's claim is refused with
            // EBUSY (libusb: "resource busy"), and only the holder releases.
            if (heldByAnother(c)) {
                if (req == USBDEVFS_CLAIMINTERFACE)
                    waitForHolder(c, req);
                else
                    umockdev_ioctl_client_complete(client, -1, EINVAL);
                return;
            }
            holder = req == USBDEVFS_CLAIMINTERFACE ? c : nullptr;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_SETINTERFACE: {
            usbdevfs_setinterface si{};
            if (!readArg(client, arg, si)) return;
            bool ok = si.interface == 0 && si.altsetting == 0;
            umockdev_ioctl_client_complete(client, ok ? 0 : -1, ok ? 0 : EINVAL);
            return;
        }
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP: {
            unsigned ep = 0;
            if (!readArg(client, arg, ep)) return;
            if (ep != epOut && ep != epIn) {
                umockdev_ioctl_client_complete(client, -1, ENOENT);
                return;
            }
            if (ep == epOut) outHalted = false;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_RESET:
            resetDevice(lk);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        case USBDEVFS_GET_SPEED:
            umockdev_ioctl_client_complete(client, 2 /* USB_SPEED_FULL */, 0);
            return;
        case USBDEVFS_DISCONNECT_CLAIM:
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL: // no kernel driver is bound to the interface
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return;
        case USBDEVFS_SUBMITURB:
            submit(lk, c, arg);
            return;
        case USBDEVFS_DISCARDURB:
            discard(c, arg);
            return;
        default:
            if (withoutSize(req) == withoutSize(USBDEVFS_CONNINFO_EX(0))) {
                // Bus and address come from sysfs instead.
                umockdev_ioctl_client_complete(client, -1, ENOTTY);
                return;
            }
            ++stats.unknown;
            std::fprintf(stderr, "torva32 usbfs: unhandled ioctl 0x%lx\n", req);
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return;
        }
    }

    void submit(std::unique_lock<std::mutex>& lk, Client* c, UMockdevIoctlData* arg)
    {
        UMockdevIoctlClient* client = c->obj;
        GError* err = nullptr;
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &err);
        if (!d) {
            g_clear_error(&err);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        usbdevfs_urb* u = urbOf(d);
        auto fail = [&](int e) {
            g_object_unref(d);
            umockdev_ioctl_client_complete(client, -1, e);
        };
        if (u->buffer_length < 0) return fail(EINVAL);
        bool control = u->type == USBDEVFS_URB_TYPE_CONTROL;
        bool bulk = u->type == USBDEVFS_URB_TYPE_BULK || u->type == USBDEVFS_URB_TYPE_INTERRUPT;
        if (!control && !bulk) return fail(EINVAL); // no isochronous endpoints
        if (control ? u->endpoint != 0 : (u->endpoint != epOut && u->endpoint != epIn)) return fail(ENOENT);
        if (control && u->buffer_length < 8) return fail(EINVAL);

        Urb urb;
        urb.data = d;
        urb.length = u->buffer_length;
        urb.owner = c;
        if (u->buffer_length > 0) {
            UMockdevIoctlData* b = umockdev_ioctl_data_resolve(d, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                               size_t(u->buffer_length), &err);
            if (!b) {
                g_clear_error(&err);
                return fail(EFAULT);
            }
            urb.buf = b->data; // the parent keeps it alive
            g_object_unref(b);
        }
        ++stats.submits;
        unsigned generationAtSubmit = generation;

        if (control) {
            UsbSetup s{};
            s.bmRequestType = urb.buf[0];
            s.bRequest = urb.buf[1];
            s.wValue = uint16_t(urb.buf[2] | (urb.buf[3] << 8));
            s.wIndex = uint16_t(urb.buf[4] | (urb.buf[5] << 8));
            s.wLength = uint16_t(urb.buf[6] | (urb.buf[7] << 8));
            size_t room = std::min<size_t>(s.wLength, size_t(urb.length - 8));
            ControlReply r;
            if ((s.bmRequestType & 0x60) == 0) {
                r = standardRequest(s);
            } else {
                lk.unlock();
                r = fn.control(s);
                lk.lock();
            }
            int status = 0;
            if (generation != generationAtSubmit) {
                status = -ESHUTDOWN;
            } else if (r.stall) {
                status = -EPIPE;
            } else if (s.bmRequestType & 0x80) {
                size_t n = std::min(room, r.data.size());
                std::memcpy(urb.buf + 8, r.data.data(), n);
                urb.filled = int(n); // the data stage only, without the setup packet
            } else {
                urb.filled = int(room);
            }
            finishAlone(urb, status);
        } else if (u->endpoint == epIn) {
            usbfs::InUrbQueue::Completions done;
            in.submit(inUrbOf(urb), done);
            finishIn(done);
        } else if (outHalted) {
            finishAlone(urb, -EPIPE);
        } else {
            bool ok = true;
            if (urb.length > 0) {
                lk.unlock();
                ok = fn.bulkOut(urb.buf, size_t(urb.length));
                lk.lock();
            }
            if (generation != generationAtSubmit) {
                finishAlone(urb, -ESHUTDOWN);
            } else if (!ok) {
                outHalted = true; // stays halted until CLEAR_HALT or a reset
                finishAlone(urb, -EPIPE);
            } else {
                urb.filled = urb.length;
                finishAlone(urb, 0);
            }
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void discard(Client* c, UMockdevIoctlData* arg)
    {
        ++stats.discards;
        gulong addr = 0;
        std::memcpy(&addr, arg->data, sizeof addr); // the client's URB address itself
        usbfs::InUrbQueue::Completions done;
        if (in.discard(c, addr, done)) {
            finishIn(done); // what arrived so far stays in actual_length
            umockdev_ioctl_client_complete(c->obj, 0, 0);
            return;
        }
        // Already completed: the client reaps it.
        umockdev_ioctl_client_complete(c->obj, -1, EINVAL);
    }

    // ---- IN data from the function ------------------------------------------------------
    void pushIn(std::vector<uint8_t> data, bool zlp)
    {
        std::lock_guard<std::mutex> lk(mu);
        if (!online) return; // nobody is listening on a bus the device left
        usbfs::InUrbQueue::Completions done;
        in.push(std::move(data), zlp, done);
        finishIn(done);
    }

    // ---- presence ------------------------------------------------------------------------
    bool addToTestbed(std::string* error)
    {
        uint32_t count = fn.attachCount();
        std::shared_ptr<Doorbell> b = usbfs::makeNode(nodeFile, error);
        if (!b) return false;
        {
            std::lock_guard<std::mutex> lk(mu);
            bell = b;
            in.dropData();
            outHalted = false;
            online = true;
            arrival = count;
        }
        if (!usbfs::addDevice(testbed, port, error)) {
            std::lock_guard<std::mutex> lk(mu);
            markGone();
            return false;
        }
        inTestbed = true;
        return true;
    }

    void removeFromTestbed()
    {
        usbfs::removeDevice(testbed, port);
        inTestbed = false;
        std::lock_guard<std::mutex> lk(mu);
        bell.reset();
    }

    void syncPresence()
    {
        std::lock_guard<std::mutex> pl(presenceMu);
        if (!testbed) return;
        bool attached = fn.attached();
        uint32_t count = fn.attachCount();
        bool wasOnline;
        {
            std::lock_guard<std::mutex> lk(mu);
            if (!attached || (inTestbed && count != arrival)) markGone();
            wasOnline = online;
        }
        if (!attached) {
            if (inTestbed) {
                removeFromTestbed();
                std::lock_guard<std::mutex> lk(mu);
                ++stats.unplugs;
            }
            return;
        }
        if (inTestbed && !wasOnline) {
            // Gone and back between two looks: enumerate it again, so open
            // nodes stay dead and the host has to reopen.
            removeFromTestbed();
            std::lock_guard<std::mutex> lk(mu);
            ++stats.unplugs;
        }
        if (!inTestbed) {
            std::string error;
            if (addToTestbed(&error)) {
                std::lock_guard<std::mutex> lk(mu);
                ++stats.replugs;
            } else {
                std::fprintf(stderr, "torva32 usbfs: %s\n", error.c_str());
            }
        }
    }

    void watch()
    {
        std::unique_lock<std::mutex> wl(watchMu);
        while (!stopping) {
            watchCv.wait_for(wl, presenceLook, [this] { return stopping || kick; });
            if (stopping) break;
            kick = false;
            wl.unlock();
            syncPresence();
            settleClaims();
            wl.lock();
        }
    }
};

UsbfsDevice::UsbfsDevice(UsbFunction& function, UrbCaps caps, unsigned port)
    : impl_(std::make_unique<Impl>(function, caps, port))
{
    impl_->handler = umockdev_ioctl_base_new();
    g_signal_connect(impl_->handler, "handle-ioctl", G_CALLBACK(Impl::onIoctlThunk), impl_.get());
    g_signal_connect(impl_->handler, "client-connected", G_CALLBACK(Impl::onConnectThunk), impl_.get());
    Impl* d = impl_.get();
    function.setInSink([d](std::vector<uint8_t> data, bool zlp) { d->pushIn(std::move(data), zlp); });
}

UsbfsDevice::~UsbfsDevice()
{
    Impl* d = impl_.get();
    {
        std::lock_guard<std::mutex> wl(d->watchMu);
        d->stopping = true;
        d->watchCv.notify_all();
    }
    if (d->watcher.joinable()) d->watcher.join();
    d->fn.setInSink([](std::vector<uint8_t>, bool) {});
    if (d->testbed) {
        GError* err = nullptr;
        umockdev_testbed_detach_ioctl(d->testbed, d->node.c_str(), &err);
        g_clear_error(&err);
    }
    g_signal_handlers_disconnect_by_data(d->handler, d);
    // A handler already running in umockdev's thread finishes first.
    while (d->inflight.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard<std::mutex> lk(d->mu);
        while (!d->clients.empty())
            d->dropClient(d->clients.begin()->first);
    }
    if (d->testbed) {
        // The detach only asks the test bed's worker to close the listener;
        // the worker lets go of the handler a moment later, on its own. Our
        // reference goes with the test bed, after its worker thread has
        // ended, so the handler is never finalized on that thread while
        // this one still unlocks its mutex.
        const std::string key = "torva32-usbfs-handler-" + std::to_string(d->port);
        g_object_set_data_full(G_OBJECT(d->testbed), key.c_str(), d->handler, g_object_unref);
    } else {
        g_object_unref(d->handler);
    }
}

bool UsbfsDevice::start(UMockdevTestbed* testbed, std::string* error)
{
    Impl* d = impl_.get();
    d->testbed = testbed;
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    d->nodeFile = std::string(root) + d->node;
    g_free(root);
    GError* err = nullptr;
    // Attached before the node exists, so an open right after the "add"
    // uevent already reaches the handler.
    if (!umockdev_testbed_attach_ioctl(testbed, d->node.c_str(), d->handler, &err)) {
        if (error) *error = std::string("umockdev refused the ioctl handler: ") + (err ? err->message : "?");
        g_clear_error(&err);
        d->testbed = nullptr;
        return false;
    }
    {
        std::lock_guard<std::mutex> pl(d->presenceMu);
        if (d->fn.attached() && !d->addToTestbed(error)) return false;
    }
    d->watcher = std::thread([d] { d->watch(); });
    return true;
}

void UsbfsDevice::syncPresence()
{
    impl_->syncPresence();
}

bool UsbfsDevice::present() const
{
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->online;
}

std::string UsbfsDevice::devnode() const
{
    return impl_->node;
}

UsbfsDevice::Stats UsbfsDevice::stats() const
{
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->stats;
}

void UsbfsDevice::resetStats()
{
    std::lock_guard<std::mutex> lk(impl_->mu);
    Stats keep = impl_->stats;
    impl_->stats = Stats{};
    impl_->stats.clients = keep.clients;
    impl_->stats.unplugs = keep.unplugs;
    impl_->stats.replugs = keep.replugs;
}

} // namespace emu
