// SPDX-License-Identifier: GPL-3.0-or-later
// The chip ID check with its three answers and the automatic sequence.
#include "engine_fixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace enginetest {
namespace {

using IdCheck = EngineTest;
using AutoProgram = EngineTest;
// Size of the W25Q80 main array, the same 1048576 bytes as chip.size in w25q80(); the security
// bytes of the image start at this offset in UserBuff.
constexpr uint32_t MiB = 1u << 20;

// SetUp put the W25Q80 into the socket and useChip copied the chip's own ID into devi.chipId, so
// the enabled check compares equal values.
TEST_F(IdCheck, MatchingIdPassesWithoutAQuestion)
{
    EXPECT_EQ(run(funcBlank), 0u);
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.idAsked; }), 0);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Blank Start..", 0}, {"Blank OK!", 0}}));
}

TEST_F(IdCheck, ReadIdCommandKeepsTheIdReplyForTheWindow)
{
    EXPECT_EQ(run(funcReadId), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Read Chip ID", 0}}));
    // The ID starts at offset 32 of the reply, lowest byte first: 0x1440EF arrives as EF, 40, 14.
    EXPECT_EQ(lastIdReply[32], 0xEF);
    EXPECT_EQ(lastIdReply[33], 0x40);
    EXPECT_EQ(lastIdReply[34], 0x14);
}

// One row of the mismatch table. The answer is an int so that -1 can stand outside the uint8_t
// range of real dialog answers.
struct MismatchCase {
    uint8_t action;  // wusb.idErrorAction
    int answer;      // dialog answer, -1 = no dialog expected
    uint32_t result; // of the blank check
    std::vector<Line> lines;
};

// Each row runs as a test of its own with a new fixture, so the answer queue and the question
// counters start empty.
class IdMismatch : public EngineTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(IdMismatch, ActionAndAnswerDecide)
{
    const MismatchCase& c = GetParam();
    // Must come after useChip, which SetUp has already called and which sets this field to the
    // chip's ID. The chip still reports 0x1440EF, so only the top byte differs.
    devi.chipId = 0x1540EF; // the catalogue names another chip
    wusb.idErrorAction = c.action;
    // An answer is queued only where a dialog is expected. An unexpected question would get
    // idAnswerEnd from the empty queue and still show in idAsked.
    if (c.answer >= 0)
        prompts_.with([&](ScriptedPrompts& p) {
            p.idAnswers.push_back(uint8_t(c.answer));
            return 0;
        });
    EXPECT_EQ(run(funcBlank), c.result);
    EXPECT_EQ(listLines(), c.lines);
    auto asked = prompts_.with(
        [](ScriptedPrompts& p) { return std::make_tuple(p.idAsked, p.lastChipId, p.lastLibraryId); });
    if (c.answer >= 0) {
        EXPECT_EQ(std::get<0>(asked), 1);
        EXPECT_EQ(std::get<1>(asked), 0x1440EFu);
        EXPECT_EQ(std::get<2>(asked), 0x1540EFu);
    } else {
        EXPECT_EQ(std::get<0>(asked), 0);
    }
}

const std::vector<Line> blankOk = {{"Blank Start..", 0}, {"Blank OK!", 0}};
// The reason under a refused ID: the chip's and the catalogue's.
const Line bothIds{"chip ID 1440EF, library 1540EF", 1};
// Action 1 refuses at once, action 2 goes on but leaves the failure lines in the list, and action
// 0 asks. The answers skip and save both go on without a line in the list; an answer of 0 gives
// the same outcome as idAnswerEnd.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdMismatch,
    ::testing::Values(
        MismatchCase{1, -1, resultIdRejected, {{"Blank Start..", 0}, {"Read ID = Fail！", 1}, bothIds}},
        MismatchCase{2, -1, 0, {{"Blank Start..", 0}, {"Read ID Fail！ SKIP", 1}, bothIds, {"Blank OK!", 0}}},
        MismatchCase{
            0, idAnswerEnd, resultIdRejected, {{"Blank Start..", 0}, {"Read ID = Fail！", 1}, bothIds}},
        MismatchCase{0, idAnswerSkip, 0, blankOk}, MismatchCase{0, idAnswerSave, 0, blankOk},
        MismatchCase{0, 0, resultIdRejected, {{"Blank Start..", 0}, {"Read ID = Fail！", 1}, bothIds}}));

TEST_F(IdCheck, FailedIdReadFailsEvenWhenMismatchesAreSkipped)
{
    emu::ChipParams p = w25q80().chip;
    p.id = 0xFFFFFE; // reply bytes FE FF FF
    ChipSetup s = w25q80();
    s.chip = p;
    useChip(s);
    // useChip has just set this to 0xFFFFFE, which would equal what the chip sends. Restoring the
    // catalogue's ID keeps the two different.
    devi.chipId = 0x1440EF;
    // Action 2 would let a plain mismatch pass, and so would action 0 with the queued skip. Both
    // must still be refused here, and without the line that names both IDs.
    for (uint8_t action : {uint8_t(2), uint8_t(0)}) {
        wusb.idErrorAction = action;
        prompts_.with([](ScriptedPrompts& q) {
            q.idAnswers.push_back(idAnswerSkip);
            return 0;
        });
        EXPECT_EQ(run(funcProgram), resultIdRejected);
        EXPECT_EQ(listLines(), (std::vector<Line>{{"Program Start..", 0}, {"Read ID = Fail！", 1}}));
    }
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& q) { return q.idAsked; }), 0) << "a failed read asks nobody";
}

// The programmer marks an identification it could not make with FE FF FF:
// a fault on the exchange, or a chip that sends nothing back (it does not
// answer, its supply is out of its range, or it knows only the other ID
// command). The single operation and the automatic sequence both stop at it.
TEST_F(IdCheck, TheProgrammersFailedReadMarkStopsSingleAndAutomaticRuns)
{
    // One reason for a failed identification: a fault script, a change to the chip setup, or both.
    // An empty chip function leaves the W25Q80 as it is.
    struct Cause {
        const char* what;
        const char* faults;
        std::function<void(ChipSetup&)> chip;
    };
    const Cause causes[] = {
        {"fault", "idfail%100", {}},
        {"chip that does not answer", "", [](ChipSetup& s) { s.chip.mute = true; }},
        {"1.8 V chip on 3.3 V", "", [](ChipSetup& s) { s.chip.voltage = 18; }},
        {"3.3 V chip on 1.8 V", "",
         [](ChipSetup& s) {
             // The supply setting is not among the fields useChip writes, so a value set here
             // before that call is still in force during the run.
             s.chip.voltage = 33;
             wusb.voltageCode = 18;
         }},
        {"JEDEC read of a 0x90 part", "", [](ChipSetup& s) { s.chip.idCommand = 0x90; }},
    };
    struct Run {
        uint32_t code;
        const char* heading;
    } runs[] = {{funcProgram, "Program Start.."}, {funcAutoProgram, "Auto Program Start.."}};
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.what);
        ChipSetup s = w25q80();
        // Reset for every cause, or the 18 set by the 3.3 V case would carry over into the next
        // one.
        wusb.voltageCode = 33;
        if (cause.chip) cause.chip(s);
        useChip(s);
        // Set after useChip, which puts idErrorAction back to 0. With 2 an ordinary mismatch would
        // be skipped, so a refusal shows that the mark is treated differently.
        wusb.idErrorAction = 2;
        // Gives the automatic run a program step; without it the count of zero write commands
        // below would prove nothing for that run.
        wusb.autoProgram = 1;
        for (const Run& r : runs) {
            SCOPED_TRACE(r.heading);
            ASSERT_TRUE(prog_->setFaultScript(cause.faults));
            prog_->clearLog();
            EXPECT_EQ(run(r.code), resultIdRejected);
            std::vector<Line> lines = listLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), (Line{r.heading, 0}));
            EXPECT_NE(std::find(lines.begin(), lines.end(), Line{"Read ID = Fail！", 1}), lines.end());
            EXPECT_EQ(countCommands(cmdChip, opWrit), 0u) << "nothing was programmed";
        }
    }
    ASSERT_TRUE(prog_->setFaultScript(""));
    // The chip from the last cause is still in the socket, so a fresh one goes in before the
    // control run. That run shows the refusals came from the causes and not from the job itself.
    ChipSetup s = w25q80();
    s.chip.voltage = 33;
    useChip(s);
    wusb.voltageCode = 33;
    EXPECT_EQ(run(funcProgram), 0u) << "with the chip answering, the same job passes";
}

// ---- automatic sequence ----------------------------------------------------------

void allSteps()
{
    // Switches on the five chip steps only. The pin check has its own switch, checkPinsEnable,
    // which the tests set themselves.
    wusb.autoErase = wusb.autoBlank = wusb.autoProgram = wusb.autoVerify = wusb.autoWriteCfg = 1;
}

TEST_F(AutoProgram, AllStepsOnOneChip)
{
    allSteps();
    // Starting from all zeros makes the blank step depend on the erase: a chip already full of
    // 0xFF would pass it without one.
    prog_->withChip([](emu::Chip* c) { std::fill(c->memory().begin(), c->memory().end(), 0x00); });
    fillRandom(UserBuff, MiB, 7);
    // The security image follows the main array directly in the buffer: 3 x 256 = 768 bytes from
    // offset 1 MiB.
    fillRandom(UserBuff + MiB, 768, 8);
    wusb.configReg1 = 0x04; // a block-protect bit; BUSY and WEL are the part's own
    wusb.configReg2 = 0x00;
    wusb.configReg3 = 0x60;
    prog_->clearLog();
    EXPECT_EQ(run(funcAutoProgram), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Auto Program Start..", 0},
                                              {"Erase OK!", 0},
                                              {"Blank OK!", 0},
                                              {"Program OK!", 0},
                                              {"Verify OK!", 0},
                                              {"Write Config OK!", 0}}));
    EXPECT_EQ(chipMemory(), std::vector<uint8_t>(UserBuff, UserBuff + MiB));
    EXPECT_EQ(countCommands(cmdChip, opInit), 1u) << "one preparation for the whole sequence";
    EXPECT_EQ(countCommands(cmdChip, opUnInit), 1u);
    // post() clears the recorded values before each command, so these belong to this run alone.
    // The step values are checked for presence, not for their order.
    auto p = progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front(), 1u);
    EXPECT_EQ(p.back(), 100u);
    for (uint32_t step : {15u, 30u, 40u, 70u, 95u})
        EXPECT_NE(std::find(p.begin(), p.end(), step), p.end()) << step;
    EXPECT_EQ(usb_send::autoProgramFlag.load(), 0u);
}

// Sets no step switch and so relies on a fresh session having them off. The ID is still read once
// because useChip enables that check for SPI NOR.
TEST_F(AutoProgram, AllStepsOffOnlyPreparesChecksTheIdAndReleases)
{
    prog_->clearLog();
    EXPECT_EQ(run(funcAutoProgram), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Auto Program Start..", 0}}));
    EXPECT_EQ(countCommands(cmdChip, opInit), 1u);
    EXPECT_EQ(countCommands(cmdChip, opReadID_9F), 1u);
    EXPECT_EQ(countCommands(cmdChip, opUnInit), 1u);
}

TEST_F(AutoProgram, EepromStartsWithTheBlankCheck)
{
    // Replaces the W25Q80 from SetUp. For the I2C type useChip also turns the ID check off, hence
    // no ID command below.
    useChip(at24c02());
    allSteps();
    wusb.autoWriteCfg = 0;
    wusb.checkPinsEnable = 1;
    // Must run before the loop, which copies from these 256 bytes: UserBuff[256] takes UserBuff[0]
    // and UserBuff[32767] takes UserBuff[255]. useChip had left 0xFF there.
    fillRandom(UserBuff, 256, 9);
    // The image of a 256-byte chip seen through 32 KiB blocks repeats.
    for (uint32_t i = 256; i < 32768; ++i)
        UserBuff[i] = UserBuff[i % 256];
    prog_->clearLog();
    EXPECT_EQ(run(funcAutoProgram), 0u);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{
                  {"Auto Program Start..", 0}, {"Blank OK!", 0}, {"Program OK!", 0}, {"Verify OK!", 0}}));
    EXPECT_EQ(countCommands(cmdChip, opErase), 0u) << "no erase even with the erase item on";
    EXPECT_EQ(countCommands(cmdChip, opEraseSmart), 0u);
    EXPECT_EQ(countCommands(cmdChip, opReadPin), 0u) << "no pin check for I2C";
    EXPECT_EQ(countCommands(cmdChip, opReadID_9F), 0u);
    EXPECT_EQ(chipMemory(), std::vector<uint8_t>(UserBuff, UserBuff + 256));
}

TEST_F(AutoProgram, PinsRetestedThreeTimesThenIgnored)
{
    wusb.checkPinsEnable = 1;
    // A single clear bit is enough for the check to fail and the question to be asked.
    prog_->setPinCode(0xF7);
    prompts_.with([](ScriptedPrompts& p) {
        p.pinAnswers = {pinsAnswerReTest, pinsAnswerReTest, pinsAnswerReTest, pinsAnswerIgnore};
        return 0;
    });
    prog_->clearLog();
    EXPECT_EQ(run(funcAutoProgram), 0u);
    // The first read plus three retests makes four reads, each followed by a question; the fourth
    // answer ends the loop.
    EXPECT_EQ(countCommands(cmdChip, opReadPin), 4u);
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.pinAsked; }), 4);
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.lastPinCode; }), 0xF7);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Auto Program Start..", 0}, {"Read pins = Fail！SKIP", 1}}));
}

TEST_F(AutoProgram, PinsCancelledEndsBeforePreparation)
{
    wusb.checkPinsEnable = 1;
    // With every step on, the short message list shows that cancelling stopped them all.
    allSteps();
    prog_->setPinCode(0x00);
    prompts_.with([](ScriptedPrompts& p) {
        p.pinAnswers = {pinsAnswerCancel};
        return 0;
    });
    prog_->clearLog();
    EXPECT_EQ(run(funcAutoProgram), resultPinsCancelled);
    // A clear bit is a pin without contact, so code 0x00 names all eight.
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Auto Program Start..", 0},
                                              {"Read pins = Fail！", 1},
                                              {"no contact: pin 1,2,3,4,5,6,7,8", 1}}));
    // The pins are read before the chip is prepared, so a cancelled run has nothing to release.
    EXPECT_EQ(countCommands(cmdChip, opInit), 0u);
}

TEST_F(AutoProgram, PinsThatMakeContactPassSilently)
{
    wusb.checkPinsEnable = 1;
    // A question here would find no queued answer and be cancelled, so the zero result also speaks
    // against one.
    EXPECT_EQ(run(funcAutoProgram), 0u);
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.pinAsked; }), 0);
}

// The Read Pins command reads the pins whether or not the automatic
// sequence checks them.
TEST_F(AutoProgram, ReadPinsCommandReadsWithThePinCheckOff)
{
    wusb.checkPinsEnable = 0;
    prog_->setPinCode(0xDB);
    prog_->clearLog();
    EXPECT_EQ(run(funcReadPins), 0u);
    EXPECT_EQ(countCommands(cmdChip, opReadPin), 1u);
    // The pin code sits at offset 32 of its reply, like the first ID byte.
    EXPECT_EQ(lastPinsReply[32], 0xDB);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Read Pins", 0}}));
}

// An empty socket is what the pin dialog is for: the chip cannot be
// prepared, yet the contacts are read, so the dialog shows "Not IC!" and not
// a pin code that never came back.
TEST_F(AutoProgram, ReadPinsCommandReadsAnEmptySocketThatCannotBePrepared)
{
    prog_->removeChip();
    prog_->clearLog();
    EXPECT_EQ(run(funcReadPins), chipCheckNotPrepared) << "the failed preparation stays the result";
    EXPECT_EQ(countCommands(cmdChip, opReadPin), 1u);
    EXPECT_EQ(lastPinsReply[32], 0x08) << "only the ground pin answers";
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Read Pins", 0}}));
}

// The pin dialog opens once its short wait ends, even while the worker is
// still in the pin check: what it reads is a whole reply or none at all.
TEST_F(AutoProgram, PinReplyReadWhileThePinCheckRunsIsWhole)
{
    // Shared between the test's thread and the reader, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    // A thread of the test's own session.
    std::thread dialog([&, &session = Session::current()] {
        // The capture is evaluated on the test's thread, so it names the test's session. The new
        // thread has to bind to that session itself before it reads the reply.
        SessionBinding bound(session);
        while (!stop.load()) {
            const std::array<uint8_t, 64> r = pinsReplyCopy();
            const bool none = std::all_of(r.begin(), r.end(), [](uint8_t b) { return b == 0; });
            // The two codes are the ones the loop below sets in turn; any other content that is
            // not all zero counts as torn.
            const bool whole =
                replyPasses(r.data()) && (replyPinCode(r.data()) == 0xDB || replyPinCode(r.data()) == 0x55);
            if (!none && !whole) ++torn;
            ++reads;
        }
    });
    // Without this wait the twenty commands could finish before the reader's first pass, and the
    // test would pass without having compared anything. Checks up to the join are EXPECT, since
    // leaving the function with a joinable thread ends the process.
    EXPECT_TRUE(waitFor([&] { return reads.load() > 0; })) << "the reader runs beside the pin checks";
    for (int i = 0; i < 20; ++i) {
        prog_->setPinCode(i % 2 ? 0xDB : 0x55);
        EXPECT_EQ(run(funcReadPins), 0u);
    }
    stop.store(true);
    dialog.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(AutoProgram, ConfigurationThatReadsBackDifferentFails)
{
    // The settings name three registers; the chip holds only the first.
    ChipSetup s = w25q80();
    // Only the emulated chip changes; configRegCount stays 3, so the settings still ask for
    // registers the chip does not have.
    s.chip.statusRegs = 1;
    useChip(s);
    wusb.autoWriteCfg = 1;
    wusb.configReg1 = 0x1C;
    // Nonzero on purpose, as a value for a register the chip lacks.
    wusb.configReg2 = 0x02;
    prog_->clearLog();
    EXPECT_EQ(run(funcAutoProgram), resultFailed);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Auto Program Start..", 0}, {"Config Verify Fail!", 1}}));
    EXPECT_EQ(countCommands(cmdChip, opUnInit), 1u) << "the failing step leaves the chip released";
}

TEST_F(AutoProgram, VerifyFailureEndsTheSequence)
{
    // Neither erase nor program runs, so the chip still holds 0xFF everywhere when verify reads
    // it.
    wusb.autoProgram = 0;
    wusb.autoVerify = 1;
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 10);
    UserBuff[0] = 0xFF; // the erased chip agrees on the first byte only
    // Fixed by hand because a random byte might happen to be 0xFF. Offset 0 agrees and offset 1
    // compares 0x5A with 0xFF, so the result must carry offset 1.
    UserBuff[1] = 0x5A;
    EXPECT_EQ(run(funcAutoProgram), differenceAt(1));
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Auto Program Start..", 0}, {"Verify Fail!", 1}}));
}

} // namespace
} // namespace enginetest
