// SPDX-License-Identifier: GPL-3.0-or-later
// The programmer working alone on an offline download: the checks of the
// stored job, its start signals, the ID check and the counts.
#include "emulator/socket_control.h"
#include "emulator/standalone.h"
#include "fixture.h"

#include <numeric>

using namespace emu;

namespace {

// Tests jobs that are stored for running without a host, from the check of the raw record to
// finished cycles. The first test hands altered copies of one good record straight to the check.
// The others use the fixture, whose setup fills a chip description, an image and the shared
// settings in wusb; a test adjusts those settings, stores the job and then starts a cycle, by
// socket commands or directly on the programmer. Outcomes are read from the report text, the
// counters and the chip's memory.
class StandAlone : public EmulatedProgrammer {
  protected:
    // A job for a 64 KiB NOR chip: erase, program, verify, started on the
    // ATE line, with the host's sum of the image.
    void SetUp() override
    {
        chip = norParams(64u << 10);
        start({}, &chip);
        image.resize(chip.size);
        // The product alone repeats every 256 bytes; the shifted term adds 1 per 512 bytes, so
        // image[0] is 0 and image[512] is 1. A 512-byte block written to the wrong place therefore
        // shows up in the comparison.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 13 + (i >> 9));
        wusb.chipType = chipTypeSpiNor;
        wusb.chipSize = chip.size;
        wusb.offlineErase = wusb.offlineProgram = wusb.offlineVerify = 1;
        wusb.eraseMode = 1;
        wusb.offlineControlMode = 1;
        wusb.offlineAteFlag = 1;
    }
    // Only the image is passed here, so a test sets its wusb fields before the call.
    void store() { storeOfflineJob(image); }
    std::vector<uint8_t> socketChip()
    {
        std::vector<uint8_t> m;
        prog->withChip([&](Chip* c) {
            // With an empty socket the copy stays empty, and a comparison with the image fails
            // instead of reading through a null pointer.
            if (c) m = c->memory();
        });
        return m;
    }
    void freshChip() { prog->insertChip(Chip::create(chip)); }

    ChipParams chip;
    std::vector<uint8_t> image;
};

} // namespace

TEST(StoredJob, IsCheckedBeforeAnyChipIsTouched)
{
    wusb_def good{};
    good.chipType = chipTypeSpiNor;
    good.chipSize = 0x8000;
    good.offlineProgram = 1;
    good.offlineControlMode = good.offlineAteFlag = 1;
    std::vector<uint8_t> user(0x8000, 0x11);
    // The record holds the plain byte sum: 0x11 * 0x8000 = 0x88000. Half the image gives 0x44000
    // and one byte raised to 0x12 gives 0x88001, so both of those cases must be caught.
    good.bufferChecksum = 0x11u * 0x8000;
    std::vector<uint8_t> sec(securitySpaceSize, 0xFF);
    sec[0] = 0x5A;
    const struct {
        const char* what;
        std::function<void(wusb_def&, std::vector<uint8_t>&)> change;
        const char* problem; // "" = the job runs
    } cases[] = {
        {"as stored", [](wusb_def&, std::vector<uint8_t>&) {}, ""},
        {"an erased settings area",
         [](wusb_def& w, std::vector<uint8_t>&) { std::memset(&w, 0xFF, sizeof w); },
         "no offline download is stored"},
        {"the host's own settings block", [](wusb_def& w, std::vector<uint8_t>&) { w.offlineAteFlag = 0; },
         "no offline download is stored"},
        {"no chip type", [](wusb_def& w, std::vector<uint8_t>&) { w.chipType = 0; }, "names no chip type"},
        {"larger than the user area", [](wusb_def& w, std::vector<uint8_t>&) { w.chipSize = 0x20000; },
         "does not fit the user area"},
        {"a switch that is not 0 or 1", [](wusb_def& w, std::vector<uint8_t>&) { w.offlineVerify = 0xFF; },
         "damaged (verify = 255)"},
        {"both start signals", [](wusb_def& w, std::vector<uint8_t>&) { w.offlinePinsFlag = 1; },
         "flags do not match"},
        {"a flag against the mode", [](wusb_def& w, std::vector<uint8_t>&) { w.offlineControlMode = 0; },
         "flags do not match"},
        {"no item", [](wusb_def& w, std::vector<uint8_t>&) { w.offlineProgram = 0; }, "no item to run"},
        {"numbering step 0",
         [](wusb_def& w, std::vector<uint8_t>&) { w.serialNumEnable = 1, w.serialNumSize = 2; },
         "serial numbering is damaged"},
        {"an image cut short", [](wusb_def&, std::vector<uint8_t>& u) { u.resize(0x4000); },
         "does not match its record"},
        {"one byte changed", [](wusb_def&, std::vector<uint8_t>& u) { u[0x7FFF] = 0x12; },
         "does not match its record"},
        {"security image of another sum",
         [](wusb_def& w, std::vector<uint8_t>&) {
             // One less than the true sum of the first 256 security bytes, which is one 0x5A and
             // 255 times 0xFF: 90 + 65025 = 65115.
             w.secRegArea = 1, w.secRegSize = 256, w.secRegChecksum = 0x5A + 255 * 0xFF - 1;
         },
         "security image does not match"},
        {"security image as recorded",
         [](wusb_def& w, std::vector<uint8_t>&) {
             w.secRegArea = 1, w.secRegSize = 256, w.secRegChecksum = 0x5A + 255 * 0xFF;
         },
         ""},
    };
    for (const auto& c : cases) {
        // Each case alters fresh copies, so its expected problem comes from that one change.
        wusb_def w = good;
        std::vector<uint8_t> u = user;
        c.change(w, u);
        // The record goes in as raw bytes, with a user area of 0x10000: the good job's 0x8000
        // fits, the 0x20000 case does not.
        const std::string problem =
            storedJobProblem(reinterpret_cast<const uint8_t*>(&w), 0x10000, u, sec.data());
        // A search for an empty text succeeds in any string, so the cases that should run need an
        // exact comparison.
        if (*c.problem == 0)
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
}

TEST_F(StandAlone, TheStoredControlModeChoosesTheStartSignalAndTheCountsAreKept)
{
    SocketControl control(*prog, ".");
    std::string report;
    EXPECT_EQ(control.command("ate", report), "stand-alone cycle refused: no offline download is stored");
    EXPECT_EQ(control.command("remove"), "");
    EXPECT_EQ(control.command("insert", report), "") << "no job: a chip just goes in";
    EXPECT_EQ(report, "");
    store();

    EXPECT_EQ(control.command("ate", report), "");
    EXPECT_EQ(report, "cycle=1 result=pass buzzer=off");
    EXPECT_EQ(socketChip(), image);
    EXPECT_EQ(control.command("remove"), "");
    // The report still holds the text of cycle 1 here, so the check below also shows that the
    // command clears it.
    EXPECT_EQ(control.command("insert", report), "");
    EXPECT_EQ(report, "") << "an ATE job does not start on insertion";

    // Once the host sends settings of its own, it drives the programmer.
    sendSettings(1, chip.size);
    EXPECT_EQ(control.command("ate", report),
              "stand-alone cycle refused: the host has taken the programmer over since the job was stored");
    ASSERT_EQ(cusb.ObjUnInit(), 0u);

    // Mode 0 goes with the pins flag and mode 1 with the ATE flag. All three fields change
    // together, because a mixed set is rejected as flags that do not match.
    wusb.offlineControlMode = 0;
    wusb.offlineAteFlag = 0;
    wusb.offlinePinsFlag = 1;
    wusb.soundEnabled = 1;
    store();
    EXPECT_NE(control.command("ate").find("pin-contact control"), std::string::npos);
    // The chip used so far already holds the image from cycle 1; only a new one proves that cycle
    // 2 programmed it.
    freshChip();
    EXPECT_EQ(control.command("remove"), "");
    EXPECT_EQ(control.command("insert", report), "");
    EXPECT_EQ(report, "cycle=2 result=pass buzzer=on") << "the chip making contact starts the job";
    EXPECT_EQ(socketChip(), image);

    EXPECT_EQ(control.command("standalone status", report), "");
    // The counts span both stored jobs: one pass from the ATE job and one from the pin-contact
    // job.
    EXPECT_EQ(report, "passed=2 failed=0 refused=2 last: cycle=2 result=pass buzzer=on");
}

TEST_F(StandAlone, AChipOfAnotherIdFailsTheCycleUntouched)
{
    wusb.checkIdEnable = 1;
    wusb.idCommand = 0x9F;
    // The ID is split into 16-bit halves: 0x1440EF becomes 0x0014 here and 0x40EF in the low
    // field.
    wusb.chipIdHigh = uint16_t(chip.id >> 16);
    wusb.chipIdLow = uint16_t(chip.id);
    store();
    ChipParams other = chip;
    other.id = 0x1540C8;
    prog->insertChip(Chip::create(other));
    // 0x3C throughout is neither the erased state 0xFF nor the image, so a stray erase or program
    // would show.
    prog->withChip([](Chip* c) { std::fill(c->memory().begin(), c->memory().end(), 0x3C); });
    const StandAloneCycle failed = prog->runStandAloneCycle();
    EXPECT_EQ(failed.result, standAloneChipId);
    EXPECT_EQ(failed.detail, "chip ID 0x001540C8, the job wants 0x001440EF");
    EXPECT_EQ(socketChip(), std::vector<uint8_t>(chip.size, 0x3C));

    // This copy keeps the right ID, so only its silence can fail the cycle, and the result differs
    // from that of a wrong ID.
    ChipParams dead = chip;
    dead.mute = true;
    prog->insertChip(Chip::create(dead));
    const StandAloneCycle mute = prog->runStandAloneCycle();
    EXPECT_EQ(mute.result, standAloneNoChip);
    EXPECT_EQ(mute.detail, "the chip does not answer");

    freshChip();
    EXPECT_EQ(prog->runStandAlone(), standAloneOk) << "the catalogue's chip passes";
    // Both bad chips count as failed, not refused, since their cycles did start.
    const StandAloneStatus st = prog->standAloneStatus();
    EXPECT_EQ(st.passed, 1u);
    EXPECT_EQ(st.failed, 2u);
    EXPECT_EQ(st.refused, 0u);
}
