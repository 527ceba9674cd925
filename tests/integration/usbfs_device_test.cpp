// SPDX-License-Identifier: GPL-3.0-or-later
// The usbfs front end against the system's own libusb-1.0, in one process:
// the testbed, the device and the libusb client. URB mode from
// TORVA32_URB_CAPS ("sg" or "split"); ctest runs each case in a process of
// its own, since a testbed is process-wide.
#include "echo_function.h"
#include "emulator/inprocess_transport.h"
#include "emulator/umockdev/usbfs_device.h"
#include "link/libusb_transport.h"
#include "umockdev_env.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using emu::UsbfsDevice;

EchoFunction* echo = nullptr;
UsbfsDevice* device = nullptr;

class EchoBus : public UmockdevBus {
  protected:
    emu::UsbFunction& function() override
    {
        static EchoFunction f;
        echo = &f;
        return f;
    }
    void started(UsbfsDevice& d) override { device = &d; }
};

std::vector<uint8_t> command(char op, uint32_t arg = 0)
{
    std::vector<uint8_t> c(64, 0);
    c[0] = uint8_t(op);
    c[1] = uint8_t(arg);
    c[2] = uint8_t(arg >> 8);
    c[3] = uint8_t(arg >> 16);
    c[4] = uint8_t(arg >> 24);
    for (int i = 5; i < 64; ++i)
        c[i] = uint8_t(i * 3 + op);
    return c;
}

class UsbfsDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!UmockdevBus::active()) GTEST_SKIP() << "not running under the umockdev preload";
        echo->setAttached(true);
        device->syncPresence();
        ASSERT_EQ(libusb_init(&ctx), 0);
        ASSERT_TRUE(openDevice());
    }
    void TearDown() override
    {
        if (h) libusb_close(h);
        if (ctx) libusb_exit(ctx);
    }

    bool openDevice()
    {
        h = libusb_open_device_with_vid_pid(ctx, UsbfsDevice::vendorId, UsbfsDevice::productId);
        if (!h) return false;
        return libusb_set_configuration(h, 1) == 0 && libusb_claim_interface(h, 0) == 0;
    }

    int write(const std::vector<uint8_t>& data, unsigned timeoutMs = 1000)
    {
        int got = -1;
        int rc = libusb_bulk_transfer(h, 0x01, const_cast<uint8_t*>(data.data()), int(data.size()), &got,
                                      timeoutMs);
        return rc == 0 ? got : rc;
    }
    // Result code; the count moved goes to *got.
    int read(std::vector<uint8_t>& buf, int len, int* got, unsigned timeoutMs = 1000)
    {
        buf.assign(size_t(len), 0);
        *got = -1;
        return libusb_bulk_transfer(h, 0x81, buf.data(), len, got, timeoutMs);
    }

    libusb_context* ctx = nullptr;
    libusb_device_handle* h = nullptr;
};

TEST_F(UsbfsDeviceTest, EnumeratesAsTheProgrammer)
{
    libusb_device* dev = libusb_get_device(h);
    libusb_device_descriptor dd{};
    ASSERT_EQ(libusb_get_device_descriptor(dev, &dd), 0);
    EXPECT_EQ(dd.idVendor, 0x0483);
    EXPECT_EQ(dd.idProduct, 0x1499);
    EXPECT_EQ(libusb_get_bus_number(dev), UsbfsDevice::busNumber);
    EXPECT_EQ(libusb_get_device_address(dev), UsbfsDevice::deviceAddress);
    libusb_config_descriptor* cfg = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(dev, &cfg), 0);
    ASSERT_EQ(cfg->bNumInterfaces, 1);
    const libusb_interface_descriptor& id = cfg->interface[0].altsetting[0];
    ASSERT_EQ(id.bNumEndpoints, 2);
    EXPECT_EQ(id.endpoint[0].bEndpointAddress, 0x01);
    EXPECT_EQ(id.endpoint[1].bEndpointAddress, 0x81);
    EXPECT_EQ(id.endpoint[1].wMaxPacketSize, 64);
    libusb_free_config_descriptor(cfg);
    EXPECT_GE(echo->resets.load(), 1u) << "set_configuration reaches the function as a bus reset";
}

TEST_F(UsbfsDeviceTest, ControlRequestsAnswerOrStall)
{
    struct Case {
        uint8_t request;
        uint16_t value;
        int rc;
        uint8_t byte;
    } cases[] = {{14, 2, 1, 0xA2}, {14, 1, 1, 0xA1}, {15, 1, LIBUSB_ERROR_PIPE, 0}};
    for (const Case& c : cases) {
        uint8_t b = 0;
        int rc = libusb_control_transfer(h, 0xC0, c.request, c.value, 0, &b, 1, 1000);
        EXPECT_EQ(rc, c.rc) << "request " << int(c.request) << " value " << c.value;
        if (rc == 1) {
            EXPECT_EQ(b, c.byte);
        }
    }
}

// Chapter 9 requests are the device's own; what they report matches sysfs.
TEST_F(UsbfsDeviceTest, StandardRequestsAnswerAsTheDescriptorsSay)
{
    libusb_device_descriptor cached{};
    ASSERT_EQ(libusb_get_device_descriptor(libusb_get_device(h), &cached), 0);
    uint8_t dd[18] = {};
    ASSERT_EQ(libusb_get_descriptor(h, LIBUSB_DT_DEVICE, 0, dd, sizeof dd), 18);
    EXPECT_EQ(dd[8] | dd[9] << 8, cached.idVendor);
    EXPECT_EQ(dd[10] | dd[11] << 8, cached.idProduct);
    uint8_t cfg[64] = {};
    ASSERT_EQ(libusb_get_descriptor(h, LIBUSB_DT_CONFIG, 0, cfg, sizeof cfg), 32);
    EXPECT_EQ(cfg[2], 32) << "wTotalLength";
    EXPECT_EQ(libusb_get_string_descriptor_ascii(h, 1, dd, sizeof dd), LIBUSB_ERROR_PIPE) << "no strings";

    uint8_t st[2] = {0xAA, 0xAA};
    EXPECT_EQ(libusb_control_transfer(h, 0x80, 0, 0, 0, st, 2, 1000), 2);
    EXPECT_EQ(st[0], 0);
    // A stalled OUT endpoint shows as halted until the host clears it.
    EXPECT_EQ(write(command('S')), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_control_transfer(h, 0x82, 0, 0, 0x01, st, 2, 1000), 2);
    EXPECT_EQ(st[0], 1);
    EXPECT_EQ(libusb_control_transfer(h, 0x02, 1, 0, 0x01, nullptr, 0, 1000), 0); // CLEAR_FEATURE(HALT)
    EXPECT_EQ(libusb_control_transfer(h, 0x82, 0, 0, 0x01, st, 2, 1000), 2);
    EXPECT_EQ(st[0], 0);
    ASSERT_EQ(write(command('E')), 64);
}

// How IN transfers end: the host asks one byte more than it expects, so a
// reply of whole packets needs the zero-length packet to end the read.
TEST_F(UsbfsDeviceTest, InTransfersEndByHostControllerRules)
{
    struct Case {
        const char* name;
        char op;
        int readLen;
        unsigned timeoutMs;
        int rc;
        int got;
        int followLen; // 0: no follow-up read
        int followRc;
        int followGot;
    } cases[] = {
        {"64 + ZLP, read 65", 'E', 65, 1000, 0, 64, 0, 0, 0},
        {"64 + ZLP, read 64: the ZLP ends the next read", 'E', 64, 1000, 0, 64, 65, 0, 0},
        {"64 without ZLP, read 65: times out with the data", 'N', 65, 100, LIBUSB_ERROR_TIMEOUT, 64, 0, 0, 0},
        {"128, read 65: babble", 'D', 65, 1000, LIBUSB_ERROR_OVERFLOW, 64, 65, 0, 0},
        {"nothing, read 65", 0, 65, 100, LIBUSB_ERROR_TIMEOUT, 0, 0, 0, 0},
        {"64 + ZLP, read 32769: the short packet ends it", 'E', 32769, 1000, 0, 64, 65, LIBUSB_ERROR_TIMEOUT,
         0},
        {"nothing, read 32769", 0, 32769, 100, LIBUSB_ERROR_TIMEOUT, 0, 0, 0, 0},
    };
    std::vector<uint8_t> buf;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.op) {
            ASSERT_EQ(write(command(c.op)), 64);
        }
        int got = -1;
        EXPECT_EQ(read(buf, c.readLen, &got, c.timeoutMs), c.rc);
        EXPECT_EQ(got, c.got);
        if (c.op == 'E' && got == 64) {
            EXPECT_EQ(std::memcmp(buf.data(), command('E').data(), 64), 0);
        }
        if (c.followLen) {
            EXPECT_EQ(read(buf, c.followLen, &got, 100), c.followRc);
            EXPECT_EQ(got, c.followGot);
        }
    }
}

TEST_F(UsbfsDeviceTest, BlockRoundTrip)
{
    std::vector<uint8_t> block(32768);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7 + (i >> 8));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(write(command('W', 32768)), 64);
        device->resetStats();
        ASSERT_EQ(write(block, 2000), 32768);
        // One URB, or two of 16 KiB when the capabilities lack scatter-gather.
        EXPECT_EQ(device->stats().submits, UmockdevBus::caps() == emu::UrbCaps::Split ? 2u : 1u);
        std::vector<uint8_t> back;
        int got = -1;
        ASSERT_EQ(read(back, 32769, &got, 2000), 0);
        ASSERT_EQ(got, 32768);
        size_t bad = 0;
        for (size_t i = 0; i < block.size(); ++i)
            bad += back[i] != uint8_t(~block[i]);
        EXPECT_EQ(bad, 0u);
    }
    // The function sees the same byte stream whatever the URB size.
    EXPECT_EQ(echo->outBytes.load() % 64, 0u);
}

TEST_F(UsbfsDeviceTest, DataArrivingLaterCompletesAWaitingRead)
{
    ASSERT_EQ(write(command('L')), 64);
    std::vector<uint8_t> buf;
    int got = -1;
    EXPECT_EQ(read(buf, 65, &got, 2000), 0);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(buf[0], 0x5A);
}

// A read that times out waits in poll(), not in a loop of empty reaps.
TEST_F(UsbfsDeviceTest, WaitingDoesNotBusyPoll)
{
    device->resetStats();
    std::vector<uint8_t> buf;
    int got = -1;
    EXPECT_EQ(read(buf, 65, &got, 200), LIBUSB_ERROR_TIMEOUT);
    EXPECT_LT(device->stats().emptyReaps, 10u);
}

TEST_F(UsbfsDeviceTest, StalledOutEndpointStaysHaltedUntilCleared)
{
    EXPECT_EQ(write(command('S')), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(write(command('E')), LIBUSB_ERROR_PIPE);
    ASSERT_EQ(libusb_clear_halt(h, 0x01), 0);
    ASSERT_EQ(write(command('E')), 64);
    std::vector<uint8_t> buf;
    int got = -1;
    EXPECT_EQ(read(buf, 65, &got), 0);
    EXPECT_EQ(got, 64);
}

TEST_F(UsbfsDeviceTest, SetConfigurationDropsStaleReplies)
{
    ASSERT_EQ(write(command('E')), 64); // answer never read
    ASSERT_EQ(libusb_set_configuration(h, 1), 0);
    std::vector<uint8_t> buf;
    int got = -1;
    EXPECT_EQ(read(buf, 65, &got, 100), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(got, 0);
}

// Unplugged in the middle of an exchange: the waiting read fails at once
// with "no device", the old handle stays dead after the device comes back,
// and a fresh open works.
TEST_F(UsbfsDeviceTest, UnplugDuringExchangeThenReplug)
{
    std::thread unplug([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        echo->setAttached(false);
    });
    std::vector<uint8_t> buf;
    int got = -1;
    int rc = read(buf, 32769, &got, 5000); // three URBs in split mode
    unplug.join();
    EXPECT_EQ(rc, LIBUSB_ERROR_NO_DEVICE) << "a time-out here means the read waited for nothing";
    EXPECT_EQ(write(command('E')), LIBUSB_ERROR_NO_DEVICE);

    device->syncPresence();
    EXPECT_FALSE(device->present());
    libusb_close(h);
    h = libusb_open_device_with_vid_pid(ctx, UsbfsDevice::vendorId, UsbfsDevice::productId);
    EXPECT_EQ(h, nullptr) << "the device is gone from the bus";
    if (h) libusb_close(h);
    h = nullptr;

    echo->setAttached(true);
    device->syncPresence();
    ASSERT_TRUE(device->present());
    ASSERT_TRUE(openDevice());
    ASSERT_EQ(write(command('E')), 64);
    EXPECT_EQ(read(buf, 65, &got), 0);
    EXPECT_EQ(got, 64);
}

TEST_F(UsbfsDeviceTest, HandleOpenedBeforeAnUnplugStaysDead)
{
    // An exchange over the handle, then the function leaves the bus and is
    // back before the watcher looks. Leaving from within a command instead
    // would race the watcher for that command's own completion.
    ASSERT_EQ(write(command('E')), 64);
    echo->setAttached(false);
    echo->setAttached(true);
    device->syncPresence();
    ASSERT_TRUE(device->present());
    EXPECT_EQ(write(command('E')), LIBUSB_ERROR_NO_DEVICE);
    libusb_close(h);
    ASSERT_TRUE(openDevice());
    ASSERT_EQ(write(command('E')), 64);
}

// Tests run mostly on the emulator's in-process bus: it must end transfers
// as a host controller does, here, so one table of exchanges gives the same
// results through both, as the link's transports report them.
TEST_F(UsbfsDeviceTest, InProcessBusAgreesWithUsb)
{
    libusb_close(h); // the link's transport opens the device itself
    h = nullptr;
    LibusbTransport usb;
    ASSERT_TRUE(usb.open(UsbfsDevice::vendorId, UsbfsDevice::productId));
    ASSERT_EQ(usb.setConfiguration(1), 0);
    ASSERT_EQ(usb.claimInterface(0), 0);
    EchoFunction local;
    emu::InProcessBus bus;
    bus.addDevice(UsbfsDevice::vendorId, UsbfsDevice::productId, local);
    emu::InProcessTransport inproc(bus);
    ASSERT_TRUE(inproc.open(UsbfsDevice::vendorId, UsbfsDevice::productId));
    ASSERT_EQ(inproc.setConfiguration(1), 0);
    ASSERT_EQ(inproc.claimInterface(0), 0);

    std::vector<uint8_t> block(32768);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i ^ (i >> 7));
    struct Step {
        const char* name;
        std::vector<uint8_t> out; // written first, when not empty
        int readLen;              // then read, when not 0
        unsigned timeoutMs;
    };
    const std::vector<Step> steps = {
        {"64 + ZLP, read 65", command('E'), 65, 1000},
        {"64 + ZLP, read 64", command('E'), 64, 1000},
        {"the ZLP left over", {}, 65, 200},
        {"64 without ZLP, read 65", command('N'), 65, 100},
        {"128, read 65", command('D'), 65, 1000},
        {"after the babble", {}, 65, 200},
        {"nothing, read 65", {}, 65, 100},
        {"64 + ZLP, read 32769", command('E'), 32769, 1000},
        {"block command", command('W', 32768), 0, 0},
        {"block, read 32769", block, 32769, 2000},
        {"10 bytes later", command('L'), 65, 2000},
        {"stall", command('S'), 0, 0},
        // Not compared: what follows a stall. usbfs keeps the endpoint halted
        // until it is cleared (StalledOutEndpointStaysHaltedUntilCleared); the
        // in-process bus hands the next write to the device.
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        std::vector<uint8_t> a(32769), b(32769);
        if (!st.out.empty()) {
            int wa = usb.bulkWrite(0x01, st.out.data(), int(st.out.size()), 1000);
            int wb = inproc.bulkWrite(0x01, st.out.data(), int(st.out.size()), 1000);
            EXPECT_EQ(wa, wb) << "write: usb " << wa << ", in-process " << wb;
        }
        if (st.readLen) {
            int ra = usb.bulkRead(0x81, a.data(), st.readLen, st.timeoutMs);
            int rb = inproc.bulkRead(0x81, b.data(), st.readLen, st.timeoutMs);
            EXPECT_EQ(ra, rb) << "read: usb " << ra << ", in-process " << rb;
            if (ra > 0 && ra == rb) {
                EXPECT_EQ(std::memcmp(a.data(), b.data(), size_t(ra)), 0);
            }
        }
    }
    usb.close();
    inproc.close();
}

// usbfs as libusb does not use it: straight ioctls on the node.
TEST_F(UsbfsDeviceTest, RawIoctlsFollowUsbfs)
{
    int fd = ::open(device->devnode().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint32_t caps = 0;
    ASSERT_EQ(::ioctl(fd, USBDEVFS_GET_CAPABILITIES, &caps), 0);
    EXPECT_EQ((caps & USBDEVFS_CAP_BULK_SCATTER_GATHER) != 0,
              UmockdevBus::caps() == emu::UrbCaps::ScatterGather);

    uint8_t buf[64] = {};
    usbdevfs_urb urb{};
    urb.type = USBDEVFS_URB_TYPE_BULK;
    urb.endpoint = 0x82; // no such endpoint
    urb.buffer = buf;
    urb.buffer_length = sizeof buf;
    errno = 0;
    EXPECT_EQ(::ioctl(fd, USBDEVFS_SUBMITURB, &urb), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(::ioctl(fd, USBDEVFS_DISCARDURB, &urb), -1) << "nothing to discard";
    EXPECT_EQ(errno, EINVAL);
    void* reaped = nullptr;
    errno = 0;
    EXPECT_EQ(::ioctl(fd, USBDEVFS_REAPURBNDELAY, &reaped), -1);
    EXPECT_EQ(errno, EAGAIN);

    // A blocking reap waits until the device answers.
    urb.endpoint = 0x81;
    ASSERT_EQ(::ioctl(fd, USBDEVFS_SUBMITURB, &urb), 0);
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        echo->send({1, 2, 3}, true);
    });
    ASSERT_EQ(::ioctl(fd, USBDEVFS_REAPURB, &reaped), 0);
    later.join();
    EXPECT_EQ(reaped, &urb);
    EXPECT_EQ(urb.status, 0);
    EXPECT_EQ(urb.actual_length, 3);
    EXPECT_EQ(buf[2], 3);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new EchoBus);
    return RUN_ALL_TESTS();
}
