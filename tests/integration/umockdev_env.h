// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One umockdev testbed per test process, holding one emulated programmer
// device. The testbed exists before any libusb context, and goes after the
// last one. URB mode from TORVA32_URB_CAPS ("sg" or "split", default sg).
#include "emulator/umockdev/one_cpu.h"
#include "emulator/umockdev/usbfs_device.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <memory>
#include <string>

class UmockdevBus : public ::testing::Environment {
  public:
    static bool active() { return active_; }
    static emu::UrbCaps caps()
    {
        emu::UrbCaps c = emu::UrbCaps::ScatterGather;
        const char* env = std::getenv("TORVA32_URB_CAPS");
        if (env && !emu::parseUrbCaps(env, c)) ADD_FAILURE() << "bad TORVA32_URB_CAPS " << env;
        return c;
    }

    void SetUp() override
    {
        emu::shortenClientSleeps();
        // As the runner does: the test bed's thread and ours on one CPU.
        if (!emu::pinningTurnedOffByEnvironment()) emu::stayOnThisCpu();
        testbed_ = umockdev_testbed_new();
        // Only meaningful once a testbed exists; the answer is cached.
        if (!umockdev_in_mock_environment()) return;
        device_ = std::make_unique<emu::UsbfsDevice>(function(), caps());
        std::string error;
        ASSERT_TRUE(device_->start(testbed_, &error)) << error;
        started(*device_);
        active_ = true;
    }
    void TearDown() override
    {
        device_.reset();
        if (testbed_) g_object_unref(testbed_);
        testbed_ = nullptr;
    }

  protected:
    virtual emu::UsbFunction& function() = 0;
    virtual void started(emu::UsbfsDevice&) {}

  private:
    UMockdevTestbed* testbed_ = nullptr;
    std::unique_ptr<emu::UsbfsDevice> device_;
    static inline bool active_ = false;
};
