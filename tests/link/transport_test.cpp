// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting and closing, and the libusb-1.0 transport on a model bus: which
// device is opened, what a time-out reports, and a missing library.
#include "link/cusb.h"
#include "link/libusb_transport.h"
#include "script_transport.h"

#include <gtest/gtest.h>

namespace {

// ---- connecting through the link ------------------------------------------------

class Connecting : public ::testing::Test {
  protected:
    // The link is global state shared by all the tests, so it is put back to its default transport
    // both before and after each one.
    void SetUp() override { link_reset(); }
    void TearDown() override { link_reset(); }
};

TEST_F(Connecting, ConfiguresClaimsAndSendsTheTwoRequests)
{
    // Passing false leaves the connecting to the test. The default would connect inside the helper
    // and clear the log, and the two control requests checked below would be gone.
    ScriptTransport* dev = plugScript(false);
    ASSERT_TRUE(cusb.Connent());
    EXPECT_TRUE(usbLinkOpen());
    EXPECT_EQ(dev->lastConfiguration, 1);
    EXPECT_EQ(dev->lastInterface, 0);
    auto c = dev->only(Transfer::Control);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].value, 2);
    EXPECT_EQ(c[1].value, 1);
    for (auto& t : c) {
        EXPECT_EQ(t.length, 1);
        EXPECT_EQ(t.timeoutMs, 1000u);
    }
}

TEST_F(Connecting, RefusedConfigurationOrClaimReleasesTheHandle)
{
    // The first pass refuses the configuration, the second the claim. Each pass plugs in a new
    // transport, so its close count starts at zero.
    for (int which = 0; which < 2; ++which) {
        ScriptTransport* dev = plugScript(false);
        (which == 0 ? dev->configRc : dev->claimRc) = usbErrIo;
        EXPECT_FALSE(cusb.Connent());
        EXPECT_FALSE(usbLinkOpen());
        // The scripted transport counts a close only while it is open, so 1 means the handle was
        // opened and then given up during the failed connect itself.
        EXPECT_EQ(dev->closes, 1);
        EXPECT_FALSE(cusb.Close()) << "already released";
        EXPECT_EQ(dev->closes, 1);
    }
}

TEST_F(Connecting, ClosingTwiceReleasesOnce)
{
    ScriptTransport* dev = plugScript();
    EXPECT_TRUE(cusb.Close());
    EXPECT_FALSE(cusb.Close());
    EXPECT_EQ(dev->closes, 1);
}

TEST_F(Connecting, NoProgrammerMeansEveryOperationFailsAtItsFirstStep)
{
    ScriptTransport* dev = plugScript(false);
    // With this flag cleared the scripted open returns false and the transport stays closed, as if
    // nothing were plugged in.
    dev->openOk = false;
    EXPECT_FALSE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 1u);
    EXPECT_EQ(cusb.ObjInit(), 1u);
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), 1u);
    EXPECT_EQ(cusb.OptionDownLoad(), 1u);
    // The raw transfer functions return the transport's negative error code, whereas the
    // operations above fold every failure into 1.
    EXPECT_EQ(usbSend(outBuff64, 64, 100), usbErrNoDevice);
    EXPECT_EQ(usbReceive(inBuff64, 65, 100), usbErrNoDevice);
    // Control and bulk calls are logged on entry, so an empty log shows that the closed link
    // stopped each operation before it reached the transport.
    EXPECT_TRUE(dev->log.empty());
}

TEST_F(Connecting, ReconnectingClosesTheOldHandleFirst)
{
    ScriptTransport* dev = plugScript();
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(dev->closes, 1);
    EXPECT_EQ(dev->opens, 2);
}

// ---- libusb-1.0 transport on a model bus --------------------------------------------

struct ModelDevice {
    uint16_t vid, pid;
    // The bus number and port chain give the path: bus 1 with ports 4 and 2 reads "1-4.2". An
    // empty chain leaves the bus number alone.
    uint8_t busNumber = 1;
    std::vector<uint8_t> ports{1};
    int opened = 0;
    int closed = 0;
    // Here and in the claim below, -1 means that no call has set it yet.
    int config = -1;
    int claimed = -1;
};

struct ModelBus {
    std::vector<ModelDevice*> devices;
    // Every list taken must be given back, so the tests compare these two counters, also after
    // failed connects.
    int listsTaken = 0;
    int listsFreed = 0;
    int inits = 0;
    int exits = 0;
    // next bulk transfer
    int bulkRc = 0;
    int bulkTransferred = -1; // -1: all asked
    int lastLength = 0;
    unsigned lastTimeout = 0;
    unsigned char lastEndpoint = 0;
};
// The functions of modelApi capture nothing and reach the running test's bus through this pointer.
// They use it unchecked, so it must be set for as long as the transport can call them.
ModelBus* bus = nullptr;
// Only the address matters: it serves as a non-null library context.
int modelContext;

// A model device's address stands for both the libusb device and its handle, so both overloads
// simply cast it back. The ModelDevice must therefore outlive any open handle.
ModelDevice* dev(libusb_device* d)
{
    return reinterpret_cast<ModelDevice*>(d);
}
ModelDevice* dev(libusb_device_handle* h)
{
    return reinterpret_cast<ModelDevice*>(h);
}

LibusbApi modelApi()
{
    LibusbApi a;
    a.init = [](libusb_context** c) {
        ++bus->inits;
        *c = reinterpret_cast<libusb_context*>(&modelContext);
        return 0;
    };
    a.exit = [](libusb_context*) { ++bus->exits; };
    a.get_device_list = [](libusb_context*, libusb_device*** list) -> ssize_t {
        ++bus->listsTaken;
        // One slot more than there are devices, because libusb ends its list with a null pointer.
        auto* l = new libusb_device*[bus->devices.size() + 1];
        for (size_t i = 0; i < bus->devices.size(); ++i)
            l[i] = reinterpret_cast<libusb_device*>(bus->devices[i]);
        l[bus->devices.size()] = nullptr;
        *list = l;
        return ssize_t(bus->devices.size());
    };
    // Only the array is released. The unreference flag is ignored, since the devices belong to the
    // test.
    a.free_device_list = [](libusb_device** l, int) {
        ++bus->listsFreed;
        delete[] l;
    };
    a.get_device_descriptor = [](libusb_device* d, libusb_device_descriptor* desc) {
        *desc = {};
        desc->idVendor = dev(d)->vid;
        desc->idProduct = dev(d)->pid;
        return 0;
    };
    a.get_bus_number = [](libusb_device* d) { return dev(d)->busNumber; };
    a.get_port_numbers = [](libusb_device* d, uint8_t* out, int len) {
        const auto& p = dev(d)->ports;
        // Like libusb, a port chain too long for the caller's buffer is an error and not a cut
        // path.
        if (int(p.size()) > len) return int(LIBUSB_ERROR_OVERFLOW);
        std::copy(p.begin(), p.end(), out);
        return int(p.size());
    };
    a.open = [](libusb_device* d, libusb_device_handle** h) {
        ++dev(d)->opened;
        *h = reinterpret_cast<libusb_device_handle*>(d);
        return 0;
    };
    a.close = [](libusb_device_handle* h) { ++dev(h)->closed; };
    a.set_configuration = [](libusb_device_handle* h, int c) {
        dev(h)->config = c;
        return 0;
    };
    a.claim_interface = [](libusb_device_handle* h, int i) {
        dev(h)->claimed = i;
        return 0;
    };
    a.control_transfer = [](libusb_device_handle*, uint8_t, uint8_t, uint16_t, uint16_t, unsigned char*,
                            uint16_t len, unsigned) { return int(len); };
    // The count is filled in even when the result is an error, which lets a test model a time-out
    // after part of the data has moved.
    a.bulk_transfer = [](libusb_device_handle*, unsigned char ep, unsigned char*, int len, int* transferred,
                         unsigned timeout) {
        bus->lastEndpoint = ep;
        bus->lastLength = len;
        bus->lastTimeout = timeout;
        *transferred = bus->bulkTransferred < 0 ? len : bus->bulkTransferred;
        return bus->bulkRc;
    };
    return a;
}

class LibusbModel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        link_reset();
        bus = &model;
    }
    void TearDown() override
    {
        // This has to come before the pointer is cleared: dropping the transport calls the model's
        // exit function, which counts through it.
        link_reset();
        bus = nullptr;
    }
    ModelBus model;
};

TEST_F(LibusbModel, FirstProgrammerInBusOrderIsTheOneOpened)
{
    // The two programmers share the same bus number and port, so only their place in the list
    // tells them apart.
    ModelDevice other{0x0483, 0x5740}, first{0x0483, 0x1499}, second{0x0483, 0x1499}, mouse{0x046D, 0xC077};
    model.devices = {&mouse, &other, &first, &second};
    setUsbTransport(std::make_unique<LibusbTransport>(modelApi()));
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(first.opened, 1);
    EXPECT_EQ(first.config, 1);
    EXPECT_EQ(first.claimed, 0);
    EXPECT_EQ(second.opened, 0);
    EXPECT_EQ(other.opened, 0);
    EXPECT_EQ(mouse.opened, 0);
    EXPECT_EQ(model.listsTaken, model.listsFreed);

    // Every connection attempt scans the bus again.
    EXPECT_TRUE(cusb.Connent());
    EXPECT_EQ(model.listsTaken, 2);
    EXPECT_EQ(first.closed, 1);
    EXPECT_EQ(first.opened, 2);
    EXPECT_EQ(model.inits, 1) << "one library context for the whole run";

    EXPECT_TRUE(cusb.Close());
    EXPECT_FALSE(cusb.Close());
    EXPECT_EQ(first.closed, 2);
    link_reset();
    EXPECT_EQ(model.exits, 1);
}

TEST_F(LibusbModel, BusOrderIsByNumberNotByTheOrderLibusbFoundThem)
{
    // Compared as text, "1-10" would sort before "1-2". Compared by number, 2 comes before 10, and
    // the chain {2} comes before the longer {2, 1}.
    ModelDevice tenth{0x0483, 0x1499, 1, {10}}, second{0x0483, 0x1499, 1, {2}},
        deeper{0x0483, 0x1499, 1, {2, 1}};
    model.devices = {&tenth, &deeper, &second};
    setUsbTransport(std::make_unique<LibusbTransport>(modelApi()));
    EXPECT_EQ(usbListProgrammers(), (std::vector<std::string>{"1-2", "1-2.1", "1-10"}));
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(second.opened, 1);
    EXPECT_EQ(tenth.opened + deeper.opened, 0);
    // The devices are locals and vanish before TearDown runs, so a handle still open then would be
    // closed through a dead object.
    EXPECT_TRUE(cusb.Close()) << "while the devices the handle names still exist";
}

TEST_F(LibusbModel, ProgrammersAreListedAndChosenByBusPath)
{
    ModelDevice a{0x0483, 0x1499, 1, {4, 2}}, mouse{0x046D, 0xC077, 1, {3}}, b{0x0483, 0x1499, 3, {1}},
        hub{0x0483, 0x1499, 2, {}};
    model.devices = {&a, &mouse, &b, &hub};
    setUsbTransport(std::make_unique<LibusbTransport>(modelApi()));
    // The mouse is left out, and the entry without ports appears as its bus number alone, between
    // buses 1 and 3.
    EXPECT_EQ(usbListProgrammers(), (std::vector<std::string>{"1-4.2", "2", "3-1"}));
    EXPECT_EQ(model.listsTaken, model.listsFreed);

    setUsbDevicePath("3-1");
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(b.opened, 1);
    EXPECT_EQ(a.opened, 0);
    EXPECT_EQ(cusb.ConnectError(), 0);

    setUsbDevicePath("1-4"); // a hub port above a programmer is no programmer
    EXPECT_FALSE(cusb.Connent());
    // The error code is 0 after a success too, so only the result of the connect tells the two
    // apart.
    EXPECT_EQ(cusb.ConnectError(), 0) << "none matched";
    EXPECT_EQ(a.opened, 0);
    EXPECT_EQ(model.listsTaken, model.listsFreed);
}

TEST_F(LibusbModel, AClaimHeldElsewhereIsReportedBusy)
{
    ModelDevice p{0x0483, 0x1499};
    model.devices = {&p};
    // The table is changed before the transport is built from it, so opening still works and just
    // the claim fails.
    LibusbApi api = modelApi();
    api.claim_interface = [](libusb_device_handle*, int) { return int(LIBUSB_ERROR_BUSY); };
    setUsbTransport(std::make_unique<LibusbTransport>(api));
    EXPECT_FALSE(cusb.Connent());
    EXPECT_EQ(cusb.ConnectError(), usbErrBusy);
    EXPECT_EQ(p.closed, p.opened) << "the refused handle is released";
}

TEST_F(LibusbModel, OtherProductIdsAreIgnored)
{
    // One device has the right vendor with a product one too low, another the right product with a
    // vendor one too high, so both halves of the id must match.
    ModelDevice a{0x0483, 0x1498}, b{0x0484, 0x1499}, c{0x0483, 0x5740};
    model.devices = {&a, &b, &c};
    setUsbTransport(std::make_unique<LibusbTransport>(modelApi()));
    EXPECT_FALSE(cusb.Connent());
    EXPECT_FALSE(usbLinkOpen());
    EXPECT_EQ(a.opened + b.opened + c.opened, 0);
    EXPECT_EQ(model.listsTaken, model.listsFreed);
}

TEST_F(LibusbModel, BulkTransfersReportWhatMovedOnATimeOut)
{
    ModelDevice p{0x0483, 0x1499};
    model.devices = {&p};
    setUsbTransport(std::make_unique<LibusbTransport>(modelApi()));
    ASSERT_TRUE(cusb.Connent());
    // A time-out counts as success once bytes have moved, and the count is returned. Other errors
    // win over the count: an overflow after 64 bytes still returns the overflow.
    struct {
        int rc, transferred, result;
    } cases[] = {
        {0, -1, 65},                                     // all of it
        {0, 64, 64},                                     // a short packet ended it
        {LIBUSB_ERROR_TIMEOUT, 64, 64},                  // time-out after part of it
        {LIBUSB_ERROR_TIMEOUT, 0, LIBUSB_ERROR_TIMEOUT}, // nothing came
        {LIBUSB_ERROR_OVERFLOW, 64, LIBUSB_ERROR_OVERFLOW},
        {LIBUSB_ERROR_NO_DEVICE, 0, LIBUSB_ERROR_NO_DEVICE},
    };
    for (const auto& c : cases) {
        model.bulkRc = c.rc;
        model.bulkTransferred = c.transferred;
        EXPECT_EQ(usbReceive(inBuff64, 65, 300), c.result);
        EXPECT_EQ(model.lastEndpoint, 0x81);
        EXPECT_EQ(model.lastLength, 65);
        EXPECT_EQ(model.lastTimeout, 300u);
    }
    // The same rule when sending: half of 32768 bytes went out, so the caller gets 16384 and can
    // see that the write was short.
    model.bulkRc = LIBUSB_ERROR_TIMEOUT;
    model.bulkTransferred = 16384;
    EXPECT_EQ(usbSend(outBuff32k, 32768, 200), 16384);
    EXPECT_EQ(model.lastEndpoint, 0x01);
    EXPECT_EQ(model.lastTimeout, 200u);
    EXPECT_TRUE(cusb.Close()) << "while the device the handle names still exists";
}

TEST(LibusbLibrary, MissingLibraryMeansNoProgrammer)
{
    link_reset();
    // The same table goes through both failed binds and must be incomplete after each.
    LibusbApi api;
    EXPECT_FALSE(bindLibusb("libusb-does-not-exist.so.9", api));
    EXPECT_FALSE(api.complete());
    // A library that exists but is not libusb lacks the entry points.
    EXPECT_FALSE(bindLibusb("libm.so.6", api));
    EXPECT_FALSE(api.complete());

    setUsbTransport(std::make_unique<LibusbTransport>("libusb-does-not-exist.so.9"));
    // Later attempts must fail just like the first, without a half-loaded library being taken for
    // a usable one.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(cusb.Connent());
    EXPECT_FALSE(usbLinkOpen());
    EXPECT_EQ(cusb.ReadStatus(), 1u);
    EXPECT_EQ(cusb.ReadVersions(), 1u);
    EXPECT_FALSE(cusb.Close());
    link_reset();
}

TEST(LibusbLibrary, RealLibraryBindsEveryEntryPoint)
{
    LibusbApi api;
    if (!bindLibusb(libusbLibraryName, api)) GTEST_SKIP() << "libusb-1.0 is not installed";
    EXPECT_TRUE(api.complete());
}

} // namespace
