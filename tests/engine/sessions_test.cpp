// SPDX-License-Identifier: GPL-3.0-or-later
// Several programmers in one process: each session has its own worker,
// link, settings record, buffers and message list, so two of them program two
// chips at the same time without seeing each other.
#include "engine_fixture.h"
#include "session/session.h"

namespace enginetest {
namespace {

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One programmer of a production line: its emulated programmer on a bus of
// its own and a session that drives it. Everything touching the records runs
// on a thread bound to the station's session.
class Station {
  public:
    explicit Station(const ChipSetup& chip) : chip_(chip)
    {
        SessionBinding bound(session_);
        prog_ = std::make_shared<emu::Programmer>(emu::ProgrammerConfig{});
        bus_.addDevice(usbVendorId, usbProductId, prog_);
        setUsbTransport(std::make_unique<emu::InProcessTransport>(bus_));
        auto core = make_firmware_image('C', "MAIN", 447);
        std::memcpy(mainCore_buff, core.data(), core.size());
        auto app = make_firmware_image('A', chip.appName, 447);
        std::memcpy(app_buff, app.data(), app.size());
        setEnginePrompts(&prompts_);
        std::string err;
        auto c = emu::Chip::create(chip.chip, &err);
        EXPECT_TRUE(c) << err;
        prog_->insertChip(std::move(c));
        wusb.chipType = chip.chipType;
        wusb.chipSize = chip.chip.size;
        wusb.programEnd = 0;
        wusb.eraseMode = 1;
        wusb.checkIdEnable = chip.chipType == chipTypeSpiNor ? 1 : 0;
        wusb.idCommand = 0x9F;
        wusb.chipIdLow = uint16_t(chip.chip.id);
        wusb.chipIdHigh = uint16_t(chip.chip.id >> 16);
        std::strncpy(devi.appFileName, chip.appName, sizeof devi.appFileName - 1);
        devi.chipId = chip.chip.id;
        clock_.start();
        usb_send::usb_load();
    }
    ~Station()
    {
        SessionBinding bound(session_);
        clock_.stop();
        setEnginePrompts(nullptr);
    }

    // Loads the file into this session's buffer, programs and verifies the
    // chip; the results of the two commands.
    std::pair<uint32_t, uint32_t> programFile(const std::vector<uint8_t>& file)
    {
        SessionBinding bound(session_);
        if (!waitFor([] { return UsbConnectStatus.load() == 1; })) return {0xC0, 0xC0};
        std::memset(UserBuff, 0xFF, chip_.chip.size);
        std::memcpy(UserBuff, file.data(), file.size());
        return {post(funcProgram), post(funcVerify)};
    }

    std::vector<uint8_t> chipMemory()
    {
        std::vector<uint8_t> m;
        prog_->withChip([&](emu::Chip* c) { m = c->memory(); });
        return m;
    }
    std::vector<Line> lines()
    {
        SessionBinding bound(session_);
        return listLines();
    }

  private:
    uint32_t post(uint32_t code)
    {
        if (check_app_work_download() != 0) return 0xDEADu;
        if (!usb_send_post(code)) return 0xBEEFu;
        if (!waitFor([] { return usb_send_idle(); }, std::chrono::seconds(120))) return 0xD1Eu;
        return usb_send_func_ret.load();
    }

    ChipSetup chip_;
    // The session goes last: its worker and link stop before the bus goes.
    emu::InProcessBus bus_;
    std::shared_ptr<emu::Programmer> prog_;
    ScriptedPrompts prompts_;
    Session session_;
    MsClock clock_;
};

std::vector<uint8_t> randomFile(size_t n, uint32_t seed)
{
    std::vector<uint8_t> f(n);
    fillRandom(f.data(), n, seed);
    return f;
}

TEST(Sessions, TwoProgrammersProgramTwoDifferentChipsAtTheSameTime)
{
    const ChipSetup nor = w25q80();
    const ChipSetup eeprom = at24c02();
    const std::vector<uint8_t> norFile = randomFile(nor.chip.size, 11);
    const std::vector<uint8_t> eepromFile = randomFile(eeprom.chip.size, 12);
    Station a(nor), b(eeprom);

    std::pair<uint32_t, uint32_t> ra, rb;
    std::thread ta([&] { ra = a.programFile(norFile); });
    std::thread tb([&] { rb = b.programFile(eepromFile); });
    ta.join();
    tb.join();

    EXPECT_EQ(ra, std::make_pair(0u, 0u)) << "program and verify on the first programmer";
    EXPECT_EQ(rb, std::make_pair(0u, 0u)) << "program and verify on the second programmer";
    EXPECT_EQ(a.chipMemory(), norFile);
    EXPECT_EQ(b.chipMemory(), eepromFile);
    // Each session's message list holds its own run only.
    const std::vector<Line> verified = {{"Verify Start..", 0}, {"Verify OK!", 0}};
    EXPECT_EQ(a.lines(), verified);
    EXPECT_EQ(b.lines(), verified);
    // The primary session saw nothing of either.
    EXPECT_EQ(wusb.chipSize, 0u);
    EXPECT_EQ(UsbConnectStatus.load(), 0u);
}

// A session dropped while its worker is connected ends the worker and its
// link; a new one starts from program start.
TEST(Sessions, ADroppedSessionTakesItsWorkerAlongAndANewOneStartsClean)
{
    const std::vector<uint8_t> file = randomFile(256, 13);
    {
        Station s(at24c02());
        EXPECT_EQ(s.programFile(file), std::make_pair(0u, 0u));
    }
    Session fresh;
    SessionBinding bound(fresh);
    EXPECT_FALSE(usb_send::running());
    EXPECT_EQ(wusb.chipSize, 0u);
    EXPECT_EQ(usb_send_func_bank.load(), 0u);
    EXPECT_EQ(msglist_lines().size(), 0u);
    EXPECT_EQ(usb_send::readPasses.load(), 1u);
}

} // namespace
} // namespace enginetest
