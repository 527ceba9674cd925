// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An emulated programmer on an in-process bus, reached through the real
// programmer link (cusb), so the tests speak exactly what the host speaks.
#include "common/wusb.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "link/cusb.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>

inline emu::ChipParams norParams(uint32_t size = 1u << 20)
{
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = "W25Q-like";
    // Winbond-style JEDEC ID: 0x1440EF (1 MiB) for the small ones, the
    // capacity code of the size above that (0x1740EF for 8 MiB).
    uint32_t code = 20;
    while ((1ull << code) < size)
        ++code;
    p.id = 0x40EF | (code << 16);
    p.size = size;
    p.secRegSize = 768;
    p.statusRegs = 3;
    return p;
}

class EmulatedProgrammer : public ::testing::Test {
  protected:
    // Each start runs on a fresh session (link and settings record as at
    // program start), bound to the test's thread.
    void start(emu::ProgrammerConfig cfg = {}, const emu::ChipParams* chip = nullptr)
    {
        bound.reset();
        session = std::make_unique<Session>();
        bound = std::make_unique<SessionBinding>(*session);
        bus = std::make_unique<emu::InProcessBus>();
        prog = std::make_shared<emu::Programmer>(cfg);
        if (chip) prog->insertChip(emu::Chip::create(*chip));
        bus->addDevice(usbVendorId, usbProductId, prog);
        auto t = std::make_unique<emu::InProcessTransport>(*bus);
        transport = t.get();
        setUsbTransport(std::move(t));
        ASSERT_TRUE(cusb.Connent());
    }
    // The session goes before the bus it is connected over.
    void TearDown() override
    {
        bound.reset();
        session.reset();
        bus.reset();
        prog.reset();
    }
    // Describes the chip in the settings record, sends it and prepares the
    // chip in the socket (if any) with it, as the host does before chip work.
    void sendSettings(uint8_t chipType, uint32_t chipSize)
    {
        wusb.chipType = chipType;
        wusb.chipSize = chipSize;
        wusb.programEnd = chipSize;
        ASSERT_EQ(cusb.OptionDownLoad(), 0u);
        if (prog->hasChip()) {
            ASSERT_EQ(cusb.ObjInit(), 0u);
        }
    }
    // The NAND fields of the settings record for a chip's geometry, with the
    // options the vendor tables start from.
    static void nandSettings(const emu::ChipParams& p)
    {
        wusb.nandPageSize = wusb.nandPageSizeB = wusb.nandProgPageSize = uint16_t(p.pageSize);
        wusb.nandSpareSize = uint16_t(p.spareSize);
        wusb.nandBlockSize = p.blockSize;
        wusb.nandBlockCount = wusb.nandLastBlock = uint16_t(p.size / p.blockSize);
        wusb.nandIgnoreBadOnErase = 1;
    }
    uint32_t writeBlock(uint32_t addr, const std::vector<uint8_t>& block)
    {
        usbLinkLock lock;
        std::memcpy(outBuff32k, block.data(), usbBlockLen);
        return cusb.ObjWrit(addr, addr + usbBlockLen, wusb.chipSize, wusb.chipSize);
    }
    // What the offline download stores: the image in the user area, then
    // the settings record, with the image's byte sum, in the work area.
    void storeOfflineJob(const std::vector<uint8_t>& image)
    {
        wusb.bufferChecksum = std::accumulate(image.begin(), image.end(), 0u);
        usbLinkLock lock;
        ASSERT_EQ(cusb.UserErase(0, 0x10000), 0u);
        for (uint32_t a = 0; a < image.size(); a += usbBlockLen) {
            std::memcpy(outBuff32k, image.data() + a, usbBlockLen);
            ASSERT_EQ(cusb.UserWrit(a, a + usbBlockLen, uint32_t(image.size())), 0u);
        }
        ASSERT_EQ(cusb.WorkErase(workSettingsStart, workSettingsEnd), 0u);
        std::memcpy(outBuff32k, &wusb, sizeof wusb);
        ASSERT_EQ(cusb.WorkWrit(workSettingsStart, workSettingsEnd, 2048), 0u);
    }
    std::vector<uint8_t> readBlock(uint32_t addr, uint32_t* result = nullptr)
    {
        usbLinkLock lock;
        const uint32_t r = cusb.ObjRead(addr, addr + usbBlockLen, wusb.chipSize);
        if (result) *result = r;
        return std::vector<uint8_t>(inBuff32k, inBuff32k + usbBlockLen);
    }

    std::unique_ptr<Session> session;
    std::unique_ptr<SessionBinding> bound;
    std::unique_ptr<emu::InProcessBus> bus;
    std::shared_ptr<emu::Programmer> prog;
    emu::InProcessTransport* transport = nullptr; // owned by the link
};

// Waits (up to ten seconds) for the device to reach the given bus state.
inline bool waitAttached(const emu::Programmer& p, bool state)
{
    for (int i = 0; i < 2000 && p.attached() != state; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return p.attached() == state;
}
