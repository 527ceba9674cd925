// SPDX-License-Identifier: GPL-3.0-or-later
// Offline download and the firmware checks against the emulated programmer.
#include "engine_fixture.h"

#include "engine/front_end.h"
#include "link/replies.h"

namespace enginetest {
namespace {

using Offline = EngineTest;
using Firmware = EngineTest;

// Plain sum of the bytes modulo 2^32, the form the tests store in wusb.bufferChecksum. Even 16 MiB
// of 0xFF gives 4278190080, which still fits, so no test here wraps. An empty range gives 0.
uint32_t byteSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

TEST_F(Offline, SmallChipImageSettingsAndProgressSteps)
{
    useChip(w25q32kb());
    wusb.offlineVerify = 1;
    fillRandom(UserBuff, 32768, 11);
    // The sum has to be taken after the buffer is filled, and over exactly the 32768 bytes of the
    // image, because the verify step compares it with the data.
    wusb.bufferChecksum = byteSum(UserBuff, 32768);
    EXPECT_EQ(run(funcOfflineDownload), 0u);
    // The whole sequence is compared, so an extra, missing or reordered step fails too. Without
    // security registers the last value is 99; the run with them further down ends at 100.
    EXPECT_EQ(progress(), (std::vector<uint32_t>{0, 15, 30, 60, 75, 90, 99}));
    EXPECT_EQ(listLines(), (std::vector<Line>{{"DownLoad User Start..", 0},
                                              {"Erase User OK!", 0},
                                              {"Program User OK!", 0},
                                              {"Verify User OK!", 0},
                                              {"Erase option OK!", 0},
                                              {"Write option OK!", 0},
                                              {"Verify option OK!", 0},
                                              {"DownLoad User OK!", 0}}));
    EXPECT_EQ(prog_->readMemory(0, 32768), std::vector<uint8_t>(UserBuff, UserBuff + 32768));
    auto settings = prog_->readMemory(0x08008000, 2048);
    // The settings area must hold the 2048 bytes of wusb unchanged, so wusb must not be modified
    // between the run and this comparison.
    EXPECT_EQ(std::memcmp(settings.data(), &wusb, 2048), 0);
}

TEST_F(Offline, ChecksumThatDoesNotMatchTheDataFails)
{
    useChip(w25q32kb());
    wusb.offlineVerify = 1;
    fillRandom(UserBuff, 32768, 12);
    wusb.bufferChecksum = byteSum(UserBuff, 32768) + 1; // the buffer changed after its sum was taken
    // The data itself arrives intact; only the expected sum is off by one. The result code is the
    // one for a failed user write, while the list's last line names the verify step.
    EXPECT_EQ(run(funcOfflineDownload), offlineUserWriteFailed);
    auto l = listLines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), (Line{"Verify User Fials=FAIL!", 0}));
}

TEST_F(Offline, WithoutVerifyNoReadBack)
{
    useChip(w25q32kb());
    wusb.offlineVerify = 0;
    wusb.bufferChecksum = 12345; // not looked at
    prog_->clearLog();
    EXPECT_EQ(run(funcOfflineDownload), 0u);
    // The wrong checksum alone would not show that the verify was left out, so the log is also
    // searched for read commands.
    EXPECT_EQ(countCommands(cmdUserRead, 0), 0u);
}

TEST_F(Offline, SecurityRegistersGoToTheirWorkArea)
{
    // 1 MiB with 768 security bytes: 16 erase units, 32 blocks.
    wusb.offlineVerify = 1;
    fillRandom(UserBuff, 1u << 20, 13);
    // The 768 security bytes lie directly behind the 1 MiB image in UserBuff. The checksum below
    // covers the image only and leaves them out.
    fillRandom(UserBuff + (1u << 20), 768, 14);
    wusb.bufferChecksum = byteSum(UserBuff, 1u << 20);
    prog_->clearLog();
    EXPECT_EQ(run(funcOfflineDownload), 0u);
    // 1 MiB in 16 erases is 64 KiB per erase unit, and in 32 writes 32 KiB per block. The security
    // bytes are not counted among these user area commands.
    EXPECT_EQ(countCommands(cmdUserErase, 0), 16u);
    EXPECT_EQ(countCommands(cmdUserWrit, 0), 32u);
    auto l = listLines();
    // Must be fatal, because the next check steps back four entries from the end.
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(std::vector<Line>(l.end() - 4, l.end()), (std::vector<Line>{{"Erase Security OK!", 0},
                                                                          {"Write Security OK!", 0},
                                                                          {"Verify Security OK!", 0},
                                                                          {"DownLoad User OK!", 0}}));
    EXPECT_EQ(prog_->readMemory(0x08004000, 768),
              std::vector<uint8_t>(UserBuff + (1u << 20), UserBuff + (1u << 20) + 768));
    auto p = progress();
    ASSERT_GE(p.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(p.end() - 3, p.end()), (std::vector<uint32_t>{75, 90, 100}));
    // 16 erase units (K 1), 32 blocks written (K2 2) and read back (K3 1).
    EXPECT_EQ(std::count(p.begin(), p.end(), 16u), 1);
    // Writing starts at 30 and adds one step for every 2 blocks: 30 + 32 / 2 = 46. The read-back
    // starts at 60 and adds one for each block: 60 + 32 / 1 = 92.
    EXPECT_NE(std::find(p.begin(), p.end(), 46u), p.end());
    EXPECT_NE(std::find(p.begin(), p.end(), 92u), p.end());
}

TEST_F(Offline, SixteenMebibytesStepTheProgressByTheirUnitCounts)
{
    ChipSetup big = w25q80();
    big.chip.size = 16u << 20;
    big.chip.secRegSize = 0;
    big.secRegSize = 0;
    useChip(big);
    wusb.offlineVerify = 1;
    fillRandom(UserBuff, 16u << 20, 15);
    wusb.bufferChecksum = byteSum(UserBuff, 16u << 20);
    prog_->clearLog();
    EXPECT_EQ(run(funcOfflineDownload), 0u);
    EXPECT_EQ(countCommands(cmdUserErase, 0), 256u);
    EXPECT_EQ(countCommands(cmdUserWrit, 0), 512u);
    EXPECT_EQ(countCommands(cmdUserRead, 0), 512u);
    // Erase: 256 units, K 9; write: 512 blocks, K2 18; read back: K3 17.
    auto p = progress();
    // Finds the first occurrence. That is enough for 30 and 60, because the erase steps end at 28
    // and the write steps at 58, below the value that opens the next phase.
    auto at = [&](uint32_t v) { return std::find(p.begin(), p.end(), v); };
    // The settings step's 75 is the last one; the read-back passes 75 as well.
    auto p30 = at(30), p60 = at(60), p75 = std::find(p.rbegin(), p.rend(), 75u).base() - 1;
    // The three positions cut the list into erase, write and read-back, so their order must hold
    // before they are used as ranges. Each range leaves out its end, which keeps the opening value
    // of the next phase out of the maximum.
    ASSERT_TRUE(p30 < p60 && p60 < p75 && p75 != p.end());
    // Integer division gives the three peaks: 256 / 9 = 28 for the erase, 30 + 512 / 18 = 58 for
    // the write and 60 + 512 / 17 = 90 for the read-back.
    EXPECT_EQ(*std::max_element(p.begin(), p30), 28u);
    EXPECT_EQ(*std::max_element(p30, p60), 58u);
    EXPECT_EQ(*std::max_element(p60, p75), 90u);
    EXPECT_EQ(prog_->readMemory(0, 16u << 20), std::vector<uint8_t>(UserBuff, UserBuff + (16u << 20)));
}

// ---- pre-operation check --------------------------------------------------------

class AppCheck : public EngineTest {
  protected:
    // Members set in a constructor are in place before SetUp runs. The emulated programmer then
    // starts out holding SPI25X, while the tests choose the name wanted in devi.appFileName.
    AppCheck() { initialApp_ = "SPI25X"; }
};

// The names are compared only over the length of the device's name: SPI25X begins with SPI25, so
// the application is left alone and only the settings record goes out.
TEST_F(AppCheck, LongerNameThatBeginsWithTheDevicesCountsAsTheSame)
{
    stopWorkerKeepLink();
    prog_->clearLog();
    EXPECT_EQ(comp_app_download(), 0u);
    EXPECT_EQ(check_app_work_download(), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Device config = OK !", 0}}));
    EXPECT_EQ(countCommands(cmdCoreErase, 0), 0u);
    EXPECT_EQ(prog_->appName(), "SPI25X");
    EXPECT_EQ(prog_->settings().size(), 2048u) << "the settings record is always sent";
}

// The settings record that did not reach the programmer stops the check:
// an operation must not run on the settings of the chip before.
TEST_F(AppCheck, SettingsRecordThatDoesNotArriveStopsTheCheck)
{
    // The worker's polls would be exchanges too, and would shift the positions at which the fault
    // scripts strike.
    stopWorkerKeepLink();
    struct Case {
        const char* appName;
        uint8_t project;
        const char* script; // exchanges of the check counted from 1
    };
    // When the application is rewritten the exchanges are 1 status, 2 versions, 3 status, 4 core
    // erase, 5 and 6 blocks, 7 and 8 read-backs, 9 status, 10 work erase, 11 settings block and 12
    // settings record. A matching name goes from 2 straight to the record at 3.
    const Case cases[] = {
        {"SPI25", 0, "stall@3"},  // status, versions, settings
        {"SPI25", 0, "drop@3"},   // the settings' final reply never comes
        {"I2C24", 1, "stall@3"},  // project mode: settings only
        {"I2C24", 0, "stall@12"}, // after the application (read back) and settings block writes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::strcpy(devi.appFileName, c.appName);
        // The wanted name and the image in the buffer have to change together, since an image of
        // another family under this name is refused before anything is sent.
        installApp(c.appName);
        projectFlag.store(c.project);
        std::string err;
        ASSERT_TRUE(prog_->setFaultScript(c.script, &err)) << err;
        EXPECT_EQ(check_app_work_download(), preopSettingsFailed);
        // The failure line stands alone even in the last case, where the application had already
        // been written: the failure starts the list afresh.
        EXPECT_EQ(listLines(), (std::vector<Line>{{"download config = Fail !", 0}}));
        ASSERT_TRUE(prog_->setFaultScript(""));
        std::strcpy(devi.appFileName, "SPI25");
        installApp("SPI25");
        // The last case leaves I2C24 in the programmer, so a check without faults follows each
        // case to bring back a known state for the next one.
        ASSERT_EQ(check_app_work_download(), 0u) << "the programmer holds SPI25 again";
    }
    projectFlag.store(0);
}

TEST_F(AppCheck, ShorterNameIsRewritten)
{
    stopWorkerKeepLink();
    std::strcpy(devi.appFileName, "SPI25X");
    installApp("SPI25X");
    prog_->clearLog();
    EXPECT_EQ(check_app_work_download(), 0u); // programmer holds SPI25X: same
    std::strcpy(devi.appFileName, "SPINAND");
    installApp("SPINAND");
    // The comparison only reports that the names differ, here at the fourth character, N against
    // 2. It writes nothing; the check on the next line does the rewriting.
    EXPECT_EQ(comp_app_download(), 1u);
    EXPECT_EQ(check_app_work_download(), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"download APP = OK !", 0}, {"download Config = OK !", 0}}));
    EXPECT_EQ(prog_->appName(), "SPINAND");
    auto stored = prog_->readMemory(0x08008000, 2048);
    EXPECT_EQ(std::memcmp(stored.data(), &wusb, 2048), 0);
}

TEST_F(AppCheck, ProjectModeSendsOnlyTheSettings)
{
    stopWorkerKeepLink();
    // No image is installed for this name. In project mode the application is neither compared nor
    // written, so the mismatch with SPI25X has no effect.
    std::strcpy(devi.appFileName, "I2C24");
    projectFlag.store(1);
    prog_->clearLog();
    EXPECT_EQ(check_app_work_download(), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"download Config = OK !", 0}}));
    EXPECT_EQ(prog_->appName(), "SPI25X");
}

// The one posting sequence with the steps each front end leaves out: the
// detection dialog posts nothing after the checks, mass production posts
// without the pre-operation check and without a second status query while
// the programmer holds what the last check sent.
TEST_F(AppCheck, EachKindOfPostRunsItsStepsAndNoOthers)
{
    stopWorkerKeepLink();
    std::strcpy(devi.appFileName, "SPINAND");
    installApp("SPINAND");

    prog_->clearLog();
    FrontEndPost checks = front_end_post(funcAutoProgram, {}, {}, FrontEndPostKind::checksOnly);
    EXPECT_TRUE(checks.ready);
    EXPECT_FALSE(checks.posted);
    EXPECT_EQ(usb_send_func.load(), 0u) << "nothing posted";
    EXPECT_EQ(prog_->appName(), "SPINAND") << "the pre-operation check ran";

    // The programmer holds this chip's application and settings: the loop's
    // probe has asked the status, and the chip goes at once.
    uint64_t before = prog_->exchanges();
    FrontEndPost mass = front_end_post(funcAutoProgram, {}, {}, FrontEndPostKind::massProduction);
    EXPECT_TRUE(mass.posted);
    EXPECT_EQ(usb_send_func.load(), uint32_t(funcAutoProgram));
    EXPECT_EQ(prog_->exchanges(), before) << "the loop's probe has asked the status";
    usb_send_func.store(0);

    // Another chip since: its application and settings go first, no question asked.
    std::strcpy(devi.appFileName, "I2C24");
    installApp("I2C24");
    mass = front_end_post(funcAutoProgram, {}, {}, FrontEndPostKind::massProduction);
    EXPECT_TRUE(mass.posted);
    EXPECT_EQ(prog_->appName(), "I2C24");
    EXPECT_EQ(std::memcmp(prog_->settings().data(), &wusb, 2048), 0);
    // A changed item too, and nothing once they are in.
    wusb.autoVerify ^= 1;
    usb_send_func.store(0);
    before = prog_->exchanges();
    EXPECT_TRUE(front_end_post(funcAutoProgram, {}, {}, FrontEndPostKind::massProduction).posted);
    EXPECT_GT(prog_->exchanges(), before);
    EXPECT_EQ(std::memcmp(prog_->settings().data(), &wusb, 2048), 0);
    usb_send_func.store(0);
    before = prog_->exchanges();
    EXPECT_TRUE(front_end_post(funcAutoProgram, {}, {}, FrontEndPostKind::massProduction).posted);
    EXPECT_EQ(prog_->exchanges(), before);

    // A command in the mailbox, then no programmer: every kind refuses
    // without an exchange.
    for (FrontEndPostKind kind :
         {FrontEndPostKind::operation, FrontEndPostKind::checksOnly, FrontEndPostKind::massProduction}) {
        FrontEndPost busy = front_end_post(funcErase, {}, {}, kind);
        EXPECT_EQ(busy.precheck, precheckMailboxBusy);
        EXPECT_FALSE(busy.ready);
        EXPECT_EQ(usb_send_func.load(), uint32_t(funcAutoProgram)) << "the command waiting is left alone";
    }
    usb_send_func.store(0);
    UsbConnectStatus.store(0);
    for (FrontEndPostKind kind :
         {FrontEndPostKind::operation, FrontEndPostKind::checksOnly, FrontEndPostKind::massProduction}) {
        FrontEndPost away = front_end_post(funcErase, {}, {}, kind);
        EXPECT_EQ(away.precheck, precheckNotConnected);
        EXPECT_EQ(away.why.english, "usb not Connent !");
        EXPECT_FALSE(away.ready || away.posted);
    }
    EXPECT_EQ(prog_->exchanges(), before);
    EXPECT_EQ(usb_send_func.load(), 0u);
}

// One fault for the pre-operation check, with the result code and the single list line it must
// lead to.
struct PreCheckFault {
    const char* script; // counted from the first exchange of the check
    uint32_t result;
    Line line;
};
class PreCheckFaults : public EngineTest, public ::testing::WithParamInterface<PreCheckFault> {};

TEST_P(PreCheckFaults, FailuresStartTheListWithTheirLine)
{
    stopWorkerKeepLink();
    // status, versions, then the application write: status, core erase,
    // two blocks, two read-backs; then the settings block: status, work erase.
    std::string err;
    ASSERT_TRUE(prog_->setFaultScript(GetParam().script, &err)) << err;
    EXPECT_EQ(check_app_work_download(), GetParam().result);
    EXPECT_EQ(listLines(), (std::vector<Line>{GetParam().line}));
}
// Exchange 4 is the core erase of the application write and exchange 10 the work erase of the
// settings block, so each script refuses the erase of one of the two areas.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreCheckFaults,
    ::testing::Values(PreCheckFault{"nopass@4", preopAppFailed, {"download APP = Fail !", 0}},
                      PreCheckFault{"nopass@10", preopSettingsFailed, {"download config = Fail !", 0}}));

// ---- main core version ---------------------------------------------------------

class OldCore : public EngineTest {
  protected:
    // The programmer reports core 123 while the image file holds 447, so the version check finds
    // an update in every test built on this fixture.
    OldCore() { programmerCore_ = 123; }
    void SetUp() override
    {
        // The answer must be ready before the base SetUp, since the question can come as soon as
        // the programmer is connected. It is copied here and not in the constructor, so that a
        // derived constructor can still change answer_.
        prompts_.updateAnswer = answer_;
        EngineTest::SetUp();
    }
    bool answer_ = false;
};

TEST_F(OldCore, DeclinedUpdateChangesNothing)
{
    // The question is asked in the background after connecting, so the test waits for it before
    // looking at its texts.
    ASSERT_TRUE(waitFor([&] { return prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }) == 1; }));
    auto v = prompts_.with([](ScriptedPrompts& p) { return p.lastVersion; });
    EXPECT_EQ(v.title, "Version message!");
    EXPECT_EQ(v.text, "Corrent version: 123, New version: 447");
    EXPECT_EQ(v.prompt, "press 'OK' to updata or press 'Candel'");
    EXPECT_EQ(prog_->coreDigits(), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(offLineDownLoad_isOn_Falg.load(), 1);
    // Stays 0 when the update is declined; the confirmed update below leaves 1.
    EXPECT_EQ(downlod_off_time.load(), 0);
}

class OldCoreConfirmed : public OldCore {
  protected:
    OldCoreConfirmed() { answer_ = true; }
};

TEST_F(OldCoreConfirmed, UpdateRestartsTheProgrammerWhichComesBackWithTheNewCore)
{
    ASSERT_TRUE(waitFor([&] { return prog_->coreDigits() == std::array<uint8_t, 3>{4, 4, 7}; }));
    // The poll finds it gone and connects again once it is back.
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 0; }));
    // The wait for 0 has to come before this one. Status 1 also holds for the connection from
    // before the restart, so waiting for 1 alone could succeed too early.
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 1; }));
    EXPECT_GE(prog_->attachCount(), 2u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Updata Core File", 0}, {"Core File Updata == OK!", 1}}));
    EXPECT_EQ(downlod_off_time.load(), 1);
    EXPECT_EQ(prog_->appName(), "SPI25") << "the application is written with the core";
    // Reconnected to the new core: no second offer.
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }), 1);
    std::string pv, fv;
    // Asking directly confirms the result: both versions are 447 now, and equal versions give 0.
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), 0u);
    EXPECT_EQ(pv, "447");
}

TEST_F(OldCore, ChipChangeRepeatsTheCheckWithItsOwnChineseLine)
{
    ASSERT_TRUE(waitFor([&] { return prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }) == 1; }));
    // The first question has already been answered with no, so the new answer applies to the
    // repeated check only. It must be set before the flag below starts that check, and so must the
    // language.
    prompts_.with([](ScriptedPrompts& p) {
        p.updateAnswer = true;
        return 0;
    });
    wusb.languageFlag = 1;
    Usb_devChangeDownLoadFalg.store(1);
    // The flag going back to 0 marks the end of the repeated check; the counts and lines below are
    // complete only after that.
    ASSERT_TRUE(waitFor([] { return Usb_devChangeDownLoadFalg.load() == 0; }));
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }), 2);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"更新核芯文件", 0}, {"核芯文件更新 = 成功！请重插USB", 1}}));
    auto v = prompts_.with([](ScriptedPrompts& p) { return p.lastVersion; });
    EXPECT_EQ(v.text, "您的固件版本： 123, 新版本为： 447");
}

TEST_F(OldCore, ReplugRunsTheCheckAgain)
{
    ASSERT_TRUE(waitFor([&] { return prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }) == 1; }));
    prog_->unplug();
    // The poll must notice the absence before the programmer returns, otherwise the replug could
    // pass unseen and no new check would run.
    ASSERT_TRUE(waitFor([] { return UsbConnectStatus.load() == 0; }));
    prog_->replug();
    // The earlier refusal is not remembered: each new connection to an old core asks again.
    ASSERT_TRUE(waitFor([&] { return prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }) == 2; }));
    EXPECT_EQ(UsbConnectStatus.load(), 1u);
}

class KindN : public OldCore {
  protected:
    KindN() { hwKind_ = 'N'; }
};
TEST_F(KindN, NoOfferAndNoOfflineDownload)
{
    std::string pv, fv;
    // The core is as old as in the other tests (123 against 447), yet the result is 0: for this
    // kind the version difference does not count.
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), 0u);
    EXPECT_EQ(offLineDownLoad_isOn_Falg.load(), 0);
    // The sum of both counters is 0 only if neither the question nor the notice appeared.
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.coreAsked + p.notUpgradable; }), 0);
}

class KindA : public OldCore {
  protected:
    KindA() { hwKind_ = 'A'; }
};
TEST_F(KindA, CannotBeUpgradedNoticeAndOfflineStaysAvailable)
{
    // This kind gets a notice in place of the question, so the test waits on the other counter and
    // checks further down that coreAsked stayed at 0.
    ASSERT_TRUE(
        waitFor([&] { return prompts_.with([](ScriptedPrompts& p) { return p.notUpgradable; }) == 1; }));
    auto v = prompts_.with([](ScriptedPrompts& p) { return p.lastVersion; });
    EXPECT_EQ(v.prompt, "Your firmware cannot be upgraded");
    EXPECT_EQ(offLineDownLoad_isOn_Falg.load(), 1);
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }), 0);
    EXPECT_EQ(prog_->coreDigits(), (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST_F(Firmware, NewerFileByOneDigitIsOffered)
{
    stopWorkerKeepLink();
    installImages(448);
    std::string pv, fv;
    // The first string receives the programmer's version and the second the file's. The result is
    // 1 only for a newer file: 448 against 447, but not 447 or 300.
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), 1u);
    EXPECT_EQ(pv, "447");
    EXPECT_EQ(fv, "448");
    installImages(447);
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), 0u) << "equal versions: no update";
    installImages(300);
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), 0u) << "an older file is never offered";
}

// A versions query whose reply is lost (or another command's late reply in
// its place) is a check not made, never "no update".
TEST_F(Firmware, AVersionsReplyThatDoesNotComeIsACheckNotMade)
{
    stopWorkerKeepLink();
    installImages(448);
    std::string pv, fv;
    ASSERT_TRUE(prog_->setFaultScript("drop@2")); // status query, then the versions query
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), coreUpdateUnknown);
    ASSERT_TRUE(prog_->setFaultScript(""));
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), coreUpdateNewer)
        << "the next check finds the newer file";

    // The worker's check says so.
    ASSERT_TRUE(prog_->setFaultScript("drop@2"));
    usb_send::usb_check_core_update(false);
    ASSERT_TRUE(prog_->setFaultScript(""));
    EXPECT_EQ(listLines(), (std::vector<Line>{{"ReadVersions = Fail! no check", 1}}));
    EXPECT_EQ(prompts_.with([](ScriptedPrompts& p) { return p.coreAsked; }), 0);
}

// A status reply that comes after its time-out is never read as the
// versions ("Pass = 0 bit"): the versions query reads it away.
TEST_F(Firmware, ALateReplyIsNotTakenForTheNextCommandsAnswer)
{
    stopWorkerKeepLink();
    ASSERT_TRUE(prog_->setFaultScript("delay@1=1200")); // past the status query's second
    EXPECT_NE(cusb.ReadStatus(), 0u);
    ASSERT_TRUE(prog_->setFaultScript(""));
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // it has come meanwhile
    VersionsReply v;
    ASSERT_TRUE(readProgrammerVersions(v));
    EXPECT_EQ(v.versionDigits, "447");
    EXPECT_EQ(v.hwKind, 'H');
    // And the commands after it have their own answers.
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    ASSERT_TRUE(readProgrammerVersions(v));
    EXPECT_EQ(v.versionDigits, "447");
}

TEST(VersionsReply, OnlyAVersionsReplyParsesAsOne)
{
    uint8_t r[64] = {};
    std::memcpy(r, "T32H 4.47", 9);
    EXPECT_TRUE(versionsReplyParses(r));
    uint8_t pass[64] = {};
    std::memcpy(pass, usbOkCmd, usbPassLen); // a status or chip reply
    EXPECT_FALSE(versionsReplyParses(pass));
    for (auto bad : {"T32h 4.47", "T32H 4.4x", "T32H",
                     "T32H\x01"
                     "4.47"}) {
        uint8_t b[64] = {};
        std::memcpy(b, bad, std::strlen(bad));
        EXPECT_FALSE(versionsReplyParses(b)) << bad;
    }
    uint8_t unterminated[64];
    std::memset(unterminated, 'A', sizeof unterminated);
    EXPECT_FALSE(versionsReplyParses(unterminated));
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

TEST_F(Firmware, FirmwareUpdateEntryRewritesTheApplication)
{
    stopWorkerKeepLink();
    // The worker is stopped, so the status set by hand stays as it is until the test changes it
    // back.
    UsbConnectStatus.store(0);
    msglist_reset();
    EXPECT_EQ(firmware_update_app(), resultNotConnected);
    EXPECT_TRUE(listLines().empty()) << "the window prints its own not-connected line";
    UsbConnectStatus.store(1);
    prog_->clearLog();
    EXPECT_EQ(firmware_update_app(), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"download APP = OK !", 0}, {"download Config = OK !", 0}}));
    EXPECT_EQ(prog_->appName(), "SPI25");
    // Two writes are the two 32 KiB blocks of the 64 KiB application; the settings record travels
    // under its own command, counted on the next line.
    EXPECT_EQ(countCommands(cmdCoreWrit, 0), 2u);
    EXPECT_EQ(countCommands(cmdOptionDownLoad, 0), 1u);

    // Status, erase, two blocks, two read-backs, then the settings record,
    // which is refused.
    ASSERT_TRUE(prog_->setFaultScript("stall@7"));
    EXPECT_EQ(firmware_update_app(), firmwareSettingsNotSent);
    // The application's success line stays in front of the failure here, unlike in the
    // pre-operation check, where a failed settings record leaves its line alone in the list.
    EXPECT_EQ(listLines(), (std::vector<Line>{{"download APP = OK !", 0}, {"download config = Fail !", 0}}));

    // An area erase the programmer refuses fails the application itself,
    // and its result says so apart from the settings record's.
    ASSERT_TRUE(prog_->setFaultScript("nopass@2"));
    // Exchange 2 is the erase, because this entry does not ask for the versions and compares no
    // names before it writes.
    EXPECT_EQ(firmware_update_app(), firmwareEraseFailed);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"download APP = Fail !", 0}}));
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// Starts from a programmer holding SPI25X, so a refused image can be recognised by that name still
// being there.
class FirmwareImages : public AppCheck {};

TEST_F(FirmwareImages, ADamagedApplicationImageIsNeverSent)
{
    stopWorkerKeepLink();
    std::strcpy(devi.appFileName, "SPINAND");
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"one bit of the body", [] { app_buff[40000] ^= 0x10; }},
        {"the magic", [] { app_buff[0] = 'X'; }},
        {"another family under this name", [this] { installApp("MW93"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with an intact image, since the damage done by the case before is still
        // in app_buff.
        installApp("SPINAND");
        c.damage();
        prog_->clearLog();
        // The flipped bit at offset 40000 lies in the second 32 KiB block. The image is checked as
        // a whole before the erase, so even such late damage costs the programmer nothing.
        EXPECT_EQ(check_app_work_download(), preopAppFailed);
        EXPECT_EQ(listLines(),
                  (std::vector<Line>{{"download APP = Fail !", 0}, {"Image check = Fail !", 0}}));
        EXPECT_EQ(countCommands(cmdCoreErase, 0), 0u) << "nothing was erased or written";
        EXPECT_EQ(prog_->appName(), "SPI25X");
    }
}

TEST_F(FirmwareImages, ABlockTheProgrammerDroppedIsFoundByTheReadBackAndWrittenAgainNextTime)
{
    stopWorkerKeepLink();
    std::strcpy(devi.appFileName, "SPINAND");
    installApp("SPINAND");
    // status, versions, status, erase, first block, second block: the
    // programmer drops the second (its checksum no longer holds).
    ASSERT_TRUE(prog_->setFaultScript("corrupt@6"));
    EXPECT_EQ(check_app_work_download(), preopAppFailed);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"download APP = Fail !", 0}, {"Read back check = Fail !", 0}}));
    EXPECT_EQ(prog_->appName(), "") << "a half-written area must not pass for the application";
    ASSERT_TRUE(prog_->setFaultScript(""));
    // The failed write leaves the programmer without the wanted name, so the comparison asks for a
    // rewrite and the next check repairs the area without any special step.
    EXPECT_EQ(comp_app_download(), 1u);
    EXPECT_EQ(check_app_work_download(), 0u);
    EXPECT_EQ(prog_->readMemory(0x08010000, 65536), std::vector<uint8_t>(app_buff, app_buff + 65536));
}

TEST_F(FirmwareImages, ANewerMainCoreWithABadCrcIsNotOfferedNorWritten)
{
    stopWorkerKeepLink();
    installImages(448);
    // Version 448 is newer than the programmer's 447, so only the CRC can keep this image from
    // being offered.
    mainCore_buff[0x100] ^= 1;
    std::string pv, fv;
    EXPECT_EQ(comp_main_core_updta_download(pv, fv), 0u);
    prog_->clearLog();
    // The write function checks the image itself and does not rely on the comparison having been
    // called first.
    EXPECT_EQ(usb_send::usb_write_core_updata(), firmwareImageRefused);
    EXPECT_EQ(countCommands(cmdCoreErase, 0), 0u);
    // A good image whose third block the programmer drops is caught too.
    installImages(448);
    // status, erase, blocks 1..4: the third is exchange 5.
    ASSERT_TRUE(prog_->setFaultScript("corrupt@5"));
    EXPECT_EQ(usb_send::usb_write_core_updata(), firmwareReadBackDiffers);
    ASSERT_TRUE(prog_->setFaultScript(""));
    // The failure left the image in the buffer usable, so the same call succeeds once the fault is
    // gone. All four blocks of 32 KiB, 131072 bytes, are compared afterwards.
    EXPECT_EQ(usb_send::usb_write_core_updata(), 0u);
    EXPECT_EQ(prog_->readMemory(0x08040000, 131072),
              std::vector<uint8_t>(mainCore_buff, mainCore_buff + 131072));
}

} // namespace
} // namespace enginetest
