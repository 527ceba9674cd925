// SPDX-License-Identifier: GPL-3.0-or-later
// One fault at every exchange of an operation, for each fault kind, against
// the emulated programmer: an operation that reports success must have left
// the chip or the buffer right, every operation ends, the next run without
// the fault gives the clean result, and the catalogue image is untouched.
// Every sweep has a reply 0.7 s late, past the short time-outs, with the
// next run starting at once; TORVA32_LONG_SWEEP=1 (make test-long) adds one
// 1.5 s late that the next run waits out, and the unplug.
#include "engine_fixture.h"

#include <cstdlib>

namespace enginetest {
namespace {

using Bytes = std::vector<uint8_t>;

struct SweepOp {
    const char* name;
    uint32_t (*run)();
    // Puts chip and buffer into the state the operation starts from.
    void (*prepare)(EngineTest& t, const Bytes& image);
    // Whether a success left what it should.
    bool (*rightAfterSuccess)(EngineTest& t, const Bytes& image);
};

class FaultSweep : public EngineTest {
  public:
    using EngineTest::chipMemory;
    using EngineTest::prog_;
    using EngineTest::stopWorkerKeepLink;
    using EngineTest::waitFor;
    void setChip(const ChipSetup& s) { useChip(s); }
};

void putChip(EngineTest& t, const Bytes& bytes)
{
    static_cast<FaultSweep&>(t).prog_->withChip([&](emu::Chip* c) { c->memory() = bytes; });
}
bool chipIs(EngineTest& t, const Bytes& bytes)
{
    return static_cast<FaultSweep&>(t).chipMemory() == bytes;
}
Bytes erased(size_t n)
{
    return Bytes(n, 0xFF);
}
// The image with one byte changed: a chip that differs from the buffer.
Bytes offByOne(Bytes b)
{
    b[b.size() / 2 + 1] ^= 0x5A;
    return b;
}

const SweepOp programOp{"program", [] { return usb_send::usb_manual_obj_program(); },
                        [](EngineTest& t, const Bytes& img) {
                            putChip(t, erased(img.size()));
                            std::copy(img.begin(), img.end(), UserBuff);
                        },
                        [](EngineTest& t, const Bytes& img) { return chipIs(t, img); }};
const SweepOp verifyOp{"verify", [] { return usb_send::usb_manual_obj_verify(); },
                       [](EngineTest& t, const Bytes& img) {
                           putChip(t, offByOne(img));
                           std::copy(img.begin(), img.end(), UserBuff);
                       },
                       // The chip differs: verify may never pass.
                       [](EngineTest&, const Bytes&) { return false; }};
// Two passes: a block read carries no checksum, so a byte flipped on the
// way in is seen only by a second pass that disagrees with the first (one
// pass saves it as read, which is what read --passes is for).
const SweepOp readOp{
    "read",
    [] {
        usb_send::readPasses.store(2);
        uint32_t r = usb_send::usb_manual_obj_read_data();
        usb_send::readPasses.store(1);
        return r;
    },
    [](EngineTest& t, const Bytes& img) {
        putChip(t, img);
        std::fill(UserBuff, UserBuff + img.size(), 0);
    },
    [](EngineTest&, const Bytes& img) { return std::equal(img.begin(), img.end(), UserBuff); }};
const SweepOp eraseOp{"erase", [] { return usb_send::usb_manual_obj_erase(); },
                      [](EngineTest& t, const Bytes& img) { putChip(t, img); },
                      [](EngineTest& t, const Bytes& img) { return chipIs(t, erased(img.size())); }};
const SweepOp blankOp{"blank", [] { return usb_send::usb_manual_obj_blank(); },
                      [](EngineTest& t, const Bytes& img) { putChip(t, offByOne(erased(img.size()))); },
                      // One byte is not blank: the check may never pass.
                      [](EngineTest&, const Bytes&) { return false; }};

// The automatic sequence: erase (where the chip has one), program, verify.
const SweepOp autoOp{"auto", [] { return usb_send::usb_auto_obj_program(); },
                     [](EngineTest& t, const Bytes& img) {
                         putChip(t, offByOne(img));
                         std::copy(img.begin(), img.end(), UserBuff);
                         wusb.autoErase = wusb.chipType == chipTypeI2cEeprom ? 0 : 1;
                         wusb.autoBlank = wusb.autoWriteCfg = 0;
                         wusb.autoProgram = wusb.autoVerify = 1;
                     },
                     [](EngineTest& t, const Bytes& img) { return chipIs(t, img); }};
// The offline download: the image and the settings record stored in the
// programmer for stand-alone work.
const SweepOp offlineOp{"offline download", [] { return usb_send::usb_download_user_data(); },
                        [](EngineTest&, const Bytes& img) {
                            std::copy(img.begin(), img.end(), UserBuff);
                            uint32_t sum = 0;
                            for (uint8_t b : img)
                                sum += b;
                            wusb.bufferChecksum = sum;
                        },
                        [](EngineTest& t, const Bytes& img) {
                            auto& prog = static_cast<FaultSweep&>(t).prog_;
                            auto settings = prog->readMemory(0x08008000, sizeof wusb);
                            return prog->readMemory(0, img.size()) == img &&
                                   std::memcmp(settings.data(), &wusb, sizeof wusb) == 0;
                        }};
// The firmware update of the chip-family application.
const SweepOp firmwareOp{
    "firmware update", [] { return usb_send::usb_write_app(); }, [](EngineTest&, const Bytes&) {},
    [](EngineTest& t, const Bytes&) {
        auto& prog = static_cast<FaultSweep&>(t).prog_;
        return prog->readMemory(0x08010000, 65536) == Bytes(app_buff, app_buff + 65536) &&
               !prog->appName().empty();
    }};

uint64_t catalogueSum()
{
    uint64_t s = 0;
    for (size_t i = 0; i < 65536; ++i)
        s = s * 131 + device_buff[i];
    return s;
}

void sweep(FaultSweep& t, const ChipSetup& chip, const std::vector<const SweepOp*>& ops)
{
    t.setChip(chip);
    wusb.secRegArea = 0;
    ASSERT_EQ(check_app_work_download(), 0u);
    t.stopWorkerKeepLink();
    const bool longSweep = std::getenv("TORVA32_LONG_SWEEP") != nullptr;
    // late: a reply that comes after the host gave up on it, while the next
    // run has already begun.
    std::vector<std::string> kinds = {"drop", "nopass", "corrupt", "stall", "late"};
    if (longSweep) kinds.insert(kinds.end(), {"delay", "cut"});
    Bytes image(chip.chip.size);
    fillRandom(image.data(), image.size(), 77);
    const uint64_t catalogue = catalogueSum();

    for (const SweepOp* op : ops) {
        // The clean run: its result, and how many exchanges it takes.
        op->prepare(t, image);
        t.prog_->clearLog();
        const uint32_t clean = op->run();
        size_t exchanges = 0;
        for (const auto& e : t.prog_->transferLog())
            exchanges += e.kind == emu::TransferLogEntry::Command;
        ASSERT_GT(exchanges, 0u) << op->name;
        for (const std::string& kind : kinds) {
            for (size_t at = 1; at <= exchanges; ++at) {
                const std::string script = (kind == "late" ? std::string("delay") : kind) + "@" +
                                           std::to_string(at) + (kind == "cut" ? "=50" : "") +
                                           (kind == "delay" ? "=1500" : "") + (kind == "late" ? "=700" : "");
                SCOPED_TRACE(std::string(chip.chip.name) + " " + op->name + " " + script);
                op->prepare(t, image);
                std::string err;
                ASSERT_TRUE(t.prog_->setFaultScript(script, &err)) << err;
                const uint32_t r = op->run();
                ASSERT_TRUE(t.prog_->setFaultScript(""));
                if (r == 0) {
                    EXPECT_TRUE(op->rightAfterSuccess(t, image)) << "success reported, but it is not";
                }
                // As the next run of a front end: the programmer back, the
                // link opened anew, then the same operation without a fault.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(kind == "cut" || kind == "delay" ? 1600 : 0));
                ASSERT_TRUE(t.waitFor([&] { return t.prog_->attached(); }));
                ASSERT_TRUE(cusb.Connent());
                ASSERT_EQ(cusb.OptionDownLoad(), 0u);
                op->prepare(t, image);
                EXPECT_EQ(op->run(), clean) << "the run after the fault";
                EXPECT_EQ(catalogueSum(), catalogue);
            }
        }
    }
}

// One sweep per operation and chip, each instantiation named after the
// operation, so that every operation is a test run of its own (ctest runs
// them side by side).
struct SweepCase {
    const char* chipName;
    ChipSetup (*chip)();
    const SweepOp* op;
};

class FaultSweepOp : public FaultSweep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(FaultSweepOp, ThroughEveryExchange)
{
    sweep(*this, GetParam().chip(), {GetParam().op});
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info)
{
    return info.param.chipName;
}

#define TORVA32_SWEEP(name, ...)                                                                             \
    INSTANTIATE_TEST_SUITE_P(name, FaultSweepOp, ::testing::Values(__VA_ARGS__), caseName)
TORVA32_SWEEP(Program, SweepCase{"SmallNor", w25q32kb, &programOp}, SweepCase{"Eeprom", at24c02, &programOp});
TORVA32_SWEEP(Verify, SweepCase{"SmallNor", w25q32kb, &verifyOp}, SweepCase{"Eeprom", at24c02, &verifyOp});
TORVA32_SWEEP(Read, SweepCase{"SmallNor", w25q32kb, &readOp}, SweepCase{"Eeprom", at24c02, &readOp});
TORVA32_SWEEP(Erase, SweepCase{"SmallNor", w25q32kb, &eraseOp});
TORVA32_SWEEP(Blank, SweepCase{"SmallNor", w25q32kb, &blankOp});
TORVA32_SWEEP(Auto, SweepCase{"SmallNor", w25q32kb, &autoOp}, SweepCase{"Eeprom", at24c02, &autoOp});
TORVA32_SWEEP(Offline, SweepCase{"SmallNor", w25q32kb, &offlineOp});
TORVA32_SWEEP(Firmware, SweepCase{"SmallNor", w25q32kb, &firmwareOp});
#undef TORVA32_SWEEP

} // namespace
} // namespace enginetest
