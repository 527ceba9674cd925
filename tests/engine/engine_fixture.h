// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine against the emulated programmer on the in-process bus: a worker
// running on a steady-clock TimerMsCount, a scripted answerer for the
// worker's questions, and helpers that post a command the way the window
// does (pre-operation check first) and wait for its result.
#include "catalogue/companion_files.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/gbk.h"
#include "common/wusb.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "engine/firmware.h"
#include "engine/firmware_image.h"
#include "engine/ms_clock.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/prompts.h"
#include "engine/results.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

// Answers the worker's questions from queues; records what was asked.
class ScriptedPrompts : public EnginePrompts {
  public:
    bool confirmCoreUpdate(const VersionPrompt& p) override
    {
        std::lock_guard l(m_);
        ++coreAsked;
        lastVersion = p;
        return updateAnswer;
    }
    void coreNotUpgradable(const VersionPrompt& p) override
    {
        std::lock_guard l(m_);
        ++notUpgradable;
        lastVersion = p;
    }
    uint8_t idMismatch(uint32_t chipId, uint32_t libraryId) override
    {
        std::lock_guard l(m_);
        ++idAsked;
        lastChipId = chipId;
        lastLibraryId = libraryId;
        if (idAnswers.empty()) return idAnswerEnd;
        uint8_t a = idAnswers.front();
        idAnswers.pop_front();
        return a;
    }
    uint8_t pinFailure(uint8_t pinCode) override
    {
        std::lock_guard l(m_);
        ++pinAsked;
        lastPinCode = pinCode;
        if (pinAnswers.empty()) return pinsAnswerCancel;
        uint8_t a = pinAnswers.front();
        pinAnswers.pop_front();
        return a;
    }
    template <typename F> auto with(F f)
    {
        std::lock_guard l(m_);
        return f(*this);
    }

    bool updateAnswer = false;
    std::deque<uint8_t> idAnswers, pinAnswers;
    int coreAsked = 0, notUpgradable = 0, idAsked = 0, pinAsked = 0;
    VersionPrompt lastVersion;
    uint32_t lastChipId = 0, lastLibraryId = 0;
    uint8_t lastPinCode = 0;

  private:
    std::mutex m_;
};

struct Line {
    std::string text; // UTF-8
    int state;
    bool operator==(const Line&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Line& l)
{
    return os << '"' << l.text << "\"/" << l.state;
}

inline std::vector<Line> listLines()
{
    std::vector<Line> out;
    for (const MsgLine& l : msglist_lines())
        out.push_back({charTosys(l.text), l.state});
    return out;
}

// A chip the tests use, with the settings the catalogue derives for it.
struct ChipSetup {
    emu::ChipParams chip;
    uint8_t chipType = chipTypeSpiNor;
    uint32_t secRegSize = 0; // settings record; may differ from the chip's on purpose
    uint8_t configRegCount = 0;
    const char* appName = "SPI25";
};

inline ChipSetup w25q80() // 1 MiB SPI NOR, JEDEC EF 40 14, 3 x 256 security bytes, 3 status registers
{
    ChipSetup s;
    s.chip.kind = emu::ChipKind::SpiNor;
    s.chip.name = "W25Q80";
    s.chip.id = 0x1440EF;
    s.chip.size = 1u << 20;
    s.chip.secRegSize = 768;
    s.chip.statusRegs = 3;
    s.secRegSize = 768;
    s.configRegCount = 3;
    return s;
}
inline ChipSetup w25q16() // 2 MiB, used where a slower erase is wanted
{
    ChipSetup s = w25q80();
    s.chip.name = "W25Q16";
    s.chip.id = 0x1540EF;
    s.chip.size = 2u << 20;
    return s;
}
inline ChipSetup at24c02() // 256-byte I2C EEPROM
{
    ChipSetup s;
    s.chip.kind = emu::ChipKind::I2cEeprom;
    s.chip.name = "AT24C02";
    s.chip.size = 256;
    s.chipType = chipTypeI2cEeprom;
    s.appName = "I2C24";
    return s;
}
inline ChipSetup w25q32kb() // 32 KiB image for the offline download
{
    ChipSetup s = w25q80();
    s.chip.name = "W25X05";
    s.chip.id = 0x1030EF;
    s.chip.size = 32u << 10;
    s.chip.secRegSize = 0;
    s.secRegSize = 0;
    return s;
}

inline void fillRandom(uint8_t* p, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(rng());
}

class EngineTest : public ::testing::Test {
  protected:
    static constexpr int coreVersion = 447;

    // Override before SetUp runs (in the derived constructor) to change the model.
    emu::ProgrammerConfig config()
    {
        emu::ProgrammerConfig c;
        c.hwKind = hwKind_;
        c.coreDigits = {uint8_t(programmerCore_ / 100), uint8_t(programmerCore_ / 10 % 10),
                        uint8_t(programmerCore_ % 10)};
        c.initialApp = initialApp_;
        return c;
    }

    // Each test runs on a fresh session of its own, bound to the test's
    // thread; the worker and the clock are bound to it as they start.
    void SetUp() override
    {
        session_ = std::make_unique<Session>();
        bound_ = std::make_unique<SessionBinding>(*session_);
        prog_ = std::make_shared<emu::Programmer>(config());
        bus_ = std::make_unique<emu::InProcessBus>();
        bus_->addDevice(usbVendorId, usbProductId, prog_);
        setUsbTransport(std::make_unique<emu::InProcessTransport>(*bus_));
        installImages(coreVersion);
        setEnginePrompts(&prompts_);
        setProgressObserver([this](uint32_t v) {
            std::lock_guard l(progressLock_);
            progress_.push_back(v);
        });
        useChip(w25q80());
        clock_.start();
        usb_send::usb_load();
        ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 1; })) << "the poll connects";
    }

    void TearDown() override
    {
        // The session goes first: its worker ends and its link closes while
        // the bus is still there.
        clock_.stop();
        bound_.reset();
        session_.reset();
        bus_.reset();
        prog_.reset();
    }

    // Main.core of the given version and the application for each family.
    void installImages(int mainVersion)
    {
        auto core = make_firmware_image('C', "MAIN", mainVersion);
        ASSERT_EQ(core.size(), 131072u);
        std::memcpy(mainCore_buff, core.data(), core.size());
    }
    void installApp(const char* name)
    {
        auto app = make_firmware_image('A', name, coreVersion);
        ASSERT_EQ(app.size(), 65536u);
        std::memset(app_buff, 0, sizeof app_buff);
        std::memcpy(app_buff, app.data(), app.size());
    }

    // Puts the chip into the socket and derives the settings for it.
    void useChip(const ChipSetup& s)
    {
        std::string err;
        auto chip = emu::Chip::create(s.chip, &err);
        ASSERT_TRUE(chip) << err;
        prog_->removeChip();
        prog_->insertChip(std::move(chip));
        wusb.chipType = s.chipType;
        wusb.chipSize = s.chip.size;
        wusb.programEnd = 0;
        wusb.startAddr = 0;
        wusb.eraseMode = 1;
        wusb.checkIdEnable = s.chipType == chipTypeSpiNor ? 1 : 0;
        wusb.idCommand = 0x9F;
        wusb.idErrorAction = 0;
        wusb.secRegArea = s.secRegSize ? 1 : 0;
        wusb.secRegSize = s.secRegSize;
        wusb.configRegCount = s.configRegCount;
        wusb.chipIdLow = uint16_t(s.chip.id);
        wusb.chipIdHigh = uint16_t(s.chip.id >> 16);
        std::memset(devi.appFileName, 0, sizeof devi.appFileName);
        std::strncpy(devi.appFileName, s.appName, sizeof devi.appFileName - 1);
        devi.chipId = s.chip.id;
        installApp(s.appName);
        std::memset(UserBuff, 0xFF, size_t(s.chip.size) + 8192 + 32768);
    }

    static bool waitFor(const std::function<bool()>& cond,
                        std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Posts like the window: pre-operation check, then the code; waits for
    // the mailbox to empty and returns the result.
    uint32_t run(uint32_t code)
    {
        uint32_t pre = check_app_work_download();
        EXPECT_EQ(pre, 0u) << "pre-operation check";
        if (pre != 0) return 0xDEADu;
        return post(code);
    }
    uint32_t post(uint32_t code)
    {
        {
            std::lock_guard l(progressLock_);
            progress_.clear();
        }
        EXPECT_TRUE(usb_send_post(code));
        bool done = waitFor([] { return usb_send_idle(); }, std::chrono::seconds(120));
        EXPECT_TRUE(done) << "command " << code << " ended";
        EXPECT_EQ(usb_send_func_bank.load(), code);
        return usb_send_func_ret.load();
    }
    std::vector<uint32_t> progress()
    {
        std::lock_guard l(progressLock_);
        return progress_;
    }
    std::vector<uint8_t> chipMemory()
    {
        std::vector<uint8_t> m;
        prog_->withChip([&](emu::Chip* c) { m = c->memory(); });
        return m;
    }
    std::vector<uint8_t> chipSecurity()
    {
        std::vector<uint8_t> m;
        prog_->withChip([&](emu::Chip* c) { m = c->security(); });
        return m;
    }
    size_t countCommands(uint8_t cmdCode, uint8_t chipOp)
    {
        size_t n = 0;
        for (const auto& e : prog_->transferLog())
            if (e.kind == emu::TransferLogEntry::Command && e.cmdCode == cmdCode && e.chipOp == chipOp) ++n;
        return n;
    }

    // Stops the worker but keeps a connected link, for tests that count the
    // exchanges of one call (the poll would add its own).
    void stopWorkerKeepLink()
    {
        usb_send::usb_Colse();
        ASSERT_TRUE(cusb.Connent());
        UsbConnectStatus.store(1);
    }

    std::unique_ptr<Session> session_;
    std::unique_ptr<SessionBinding> bound_;
    char hwKind_ = 'H';
    int programmerCore_ = coreVersion;
    std::string initialApp_;
    std::shared_ptr<emu::Programmer> prog_;
    std::unique_ptr<emu::InProcessBus> bus_;
    MsClock clock_;
    ScriptedPrompts prompts_;
    std::mutex progressLock_;
    std::vector<uint32_t> progress_;
};

} // namespace enginetest
