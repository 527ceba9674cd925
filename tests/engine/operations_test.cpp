// SPDX-License-Identifier: GPL-3.0-or-later
// Single operations end to end against the emulated programmer: lines,
// results, mailbox hand-over and what ends up in the chip and the buffer.
#include "../link/fault_transport.h"
#include "common/routines.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using Ops = EngineTest;
constexpr uint32_t MiB = 1u << 20;

TEST_F(Ops, ProgramVerifyAndReadBackOneMebibyteOfRandomData)
{
    fillRandom(UserBuff, MiB, 1);
    std::vector<uint8_t> image(UserBuff, UserBuff + MiB);
    // The chip's security registers are part of the job (secRegArea 1).
    fillRandom(UserBuff + MiB, 768, 2);
    std::vector<uint8_t> sec(UserBuff + MiB, UserBuff + MiB + 768);

    EXPECT_EQ(run(funcProgram), 0u);
    EXPECT_EQ(usb_send_func.load(), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Program Start..", 0}, {"Program OK!", 0}}));
    EXPECT_EQ(chipMemory(), image);
    std::vector<uint8_t> chipSec = chipSecurity();
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), chipSec.begin()));
    EXPECT_EQ(progress().back(), 98u);
    EXPECT_EQ(wusb.programEnd, MiB) << "programEnd 0 becomes the chip size";

    EXPECT_EQ(run(funcVerify), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Verify Start..", 0}, {"Verify OK!", 0}}));

    std::memset(UserBuff, 0, MiB + 768);
    EXPECT_EQ(run(funcReadChip), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Read chip Start..", 0}, {"Read chip OK!", 0}}));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), UserBuff));
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), UserBuff + MiB));
    EXPECT_EQ(progress().back(), 100u);
}

TEST_F(Ops, ProgramEndInsideTheChipWritesAndVerifiesWholeBlocksUpToIt)
{
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 3);
    wusb.programEnd = 40000;
    prog_->clearLog();
    EXPECT_EQ(run(funcProgram), 0u);
    EXPECT_EQ(countCommands(cmdChip, opWrit), 2u) << "blocks at 0 and 32768";
    std::vector<uint8_t> chip = chipMemory();
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 65536, UserBuff));
    EXPECT_TRUE(std::all_of(chip.begin() + 65536, chip.end(), [](uint8_t b) { return b == 0xFF; }));

    prog_->clearLog();
    EXPECT_EQ(run(funcVerify), 0u) << "the rest of the buffer is not compared";
    EXPECT_EQ(countCommands(cmdChip, opRead), 2u);
}

// A size the data buffer cannot hold is refused before the first block, also
// one that wraps to 0 when rounded up to whole 32 KiB blocks.
TEST_F(Ops, ChipSizesBeyondTheBufferAreRefusedBeforeAnyBlock)
{
    wusb.secRegArea = 0;
    struct Case {
        uint32_t code;
        const char* heading;
        const char* failure;
    };
    const Case cases[] = {{funcProgram, "Program Start..", "Program Fail!"},
                          {funcVerify, "Verify Start..", "Verify Fail!"},
                          {funcReadChip, "Read chip Start..", "Read chip Fail!"}};
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFF8001u, 0x20000001u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << size << " " << c.heading);
            wusb.chipSize = size;
            wusb.programEnd = 0;
            prog_->clearLog();
            EXPECT_EQ(run(c.code), resultFailed);
            EXPECT_EQ(countCommands(cmdChip, opWrit) + countCommands(cmdChip, opRead), 0u);
            EXPECT_EQ(listLines(), (std::vector<Line>{{c.heading, 0}, {c.failure, 1}}));
        }
        wusb.chipSize = size;
        prog_->clearLog();
        EXPECT_EQ(run(funcOfflineDownload), offlineUserWriteFailed);
        EXPECT_EQ(countCommands(cmdUserErase, 0) + countCommands(cmdUserWrit, 0), 0u);
    }
}

TEST_F(Ops, ProgramOntoAChipThatIsNotErasedFailsVerifyAtTheFirstDifference)
{
    wusb.secRegArea = 0;
    // Flash only clears bits: 0x7F under a buffer byte 0xAA leaves 0x2A.
    prog_->withChip([](emu::Chip* c) { c->memory()[0x12345] = 0x7F; });
    fillRandom(UserBuff, MiB, 4);
    UserBuff[0x12345] = 0xAA;
    EXPECT_EQ(run(funcProgram), 0u) << "the programmer does not compare";
    EXPECT_EQ(run(funcVerify), 0x12346u);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"Verify Start..", 0}, {"Verify Fail!", 1}, {"A:0001 2345 B:AA S:2A", 1}}));
}

TEST_F(Ops, AChipThatStopsAnsweringIsNotReportedAsADifference)
{
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 4);
    ASSERT_EQ(run(funcProgram), 0u);
    // Exchanges of a verify: status, init, ID read, release, init, then the
    // blocks: the reply of the third block read is lost.
    ASSERT_EQ(check_app_work_download(), 0u);
    stopWorkerKeepLink();
    std::string err;
    ASSERT_TRUE(prog_->setFaultScript("drop@8", &err)) << err;
    EXPECT_EQ(usb_send::usb_manual_obj_verify(), resultFailed);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"Verify Start..", 0}, {"Verify Fail!", 1}, {"Read error A:0001 0000", 1}}));
}

TEST_F(Ops, ReadPassesThatDifferFailTheReadNamingTheFirstAddress)
{
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 6);
    ASSERT_EQ(run(funcProgram), 0u);
    const std::vector<uint8_t> chip = chipMemory();
    usb_send::readPasses.store(3);
    std::fill(UserBuff, UserBuff + MiB, 0);
    EXPECT_EQ(run(funcReadChip), 0u);
    EXPECT_TRUE(std::equal(chip.begin(), chip.end(), UserBuff));
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Read chip Start..", 0}, {"Read chip OK!", 0}}));
    EXPECT_EQ(progress().back(), 100u);
    // A bit flipped on the way in the first pass: the data phase of the
    // fourth block read (status, init, ID read, release, init, blocks).
    ASSERT_EQ(check_app_work_download(), 0u);
    stopWorkerKeepLink();
    std::string err;
    ASSERT_TRUE(prog_->setFaultScript("corrupt@9", &err)) << err;
    usb_send::readPasses.store(2);
    EXPECT_EQ(usb_send::usb_manual_obj_read_data(), resultFailed);
    auto l = listLines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], (Line{"Read chip Fail!", 1}));
    // The first pass kept the flipped byte: the line names it.
    size_t flipped = 0;
    while (flipped < chip.size() && chip[flipped] == UserBuff[flipped])
        ++flipped;
    ASSERT_GE(flipped, 0x18000u);
    ASSERT_LT(flipped, 0x20000u);
    EXPECT_EQ(l[2].text, "Passes differ A:" + decToHex(int32_t(flipped)));
    EXPECT_EQ(l[2].state, 1);
    usb_send::readPasses.store(1);
}

class EraseModes : public EngineTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(EraseModes, SlowEraseIsWaitedForAfterTheFirstReplyTimesOut)
{
    useChip(w25q16());
    prog_->withChip([](emu::Chip* c) { std::fill(c->memory().begin(), c->memory().end(), 0x00); });
    // 2 MiB erase at a tenth of the real time (0.5 s whole, 2.4 s sector by
    // sector): past the 300 ms of the first reply, well inside the table's 40 s.
    prog_->setTimeScale(0.1);
    wusb.eraseMode = GetParam();
    ASSERT_EQ(check_app_work_download(), 0u);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(post(funcErase), 0u);
    // The model cannot answer before its erase time, so the success came
    // from the wait that follows the 300 ms first reply.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(toLongFirstReply));
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Erase Start..", 0}, {"Erase OK!", 0}}));
    std::vector<uint8_t> chip = chipMemory();
    EXPECT_TRUE(std::all_of(chip.begin(), chip.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(progress().back(), 98u);
}
INSTANTIATE_TEST_SUITE_P(Modes, EraseModes, ::testing::Values(uint8_t(1), uint8_t(0)));

TEST_F(Ops, BlankCheckReportsTheFirstByteThatIsNotBlank)
{
    prog_->withChip([](emu::Chip* c) { c->memory()[0x1000] = 0x00; });
    EXPECT_EQ(run(funcBlank), resultFailed);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"Blank Start..", 0}, {"Blank Fail!", 1}, {"Addr:0x0000 1000Val: 00", 1}}));

    wusb.languageFlag = 1;
    EXPECT_EQ(run(funcBlank), resultFailed);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"查空开始..", 0}, {"查空失败！", 1}, {"地址:0x0000 1000值: 00", 1}}));
}

TEST_F(Ops, ABlankCheckThatAnswersLateStillReportsItsFinding)
{
    // The difference lies near the end, so the check takes its time and the
    // finding comes in the reply the wait reads, not in the first one.
    prog_->withChip([](emu::Chip* c) { c->memory()[0xFF000] = 0x5A; });
    prog_->setTimeScale(2.0); // about 0.8 s to read up to the difference
    ASSERT_EQ(check_app_work_download(), 0u);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(post(funcBlank), resultFailed);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(toLongFirstReply))
        << "the first reply timed out";
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"Blank Start..", 0}, {"Blank Fail!", 1}, {"Addr:0x000F F000Val: 5A", 1}}));
}

// A settings record that does not describe the chip in the socket fails the
// job through the host's own steps, and the same job passes once the right
// record is sent.
TEST_F(Ops, AWrongSettingsRecordFailsAndTheRightOnePasses)
{
    wusb.secRegArea = 0;
    fillRandom(UserBuff, MiB, 11);
    wusb.chipType = chipTypeI2cEeprom; // an I2C record against the SPI NOR chip
    wusb.checkIdEnable = 0;
    EXPECT_EQ(run(funcProgram), resultNotPrepared) << "the chip cannot be prepared";
    EXPECT_EQ(listLines().back(), (Line{"Program Fail!", 1}));
    wusb.chipType = chipTypeSpiNor;
    wusb.chipSize = 2 * MiB; // twice the chip its ID tells
    wusb.programEnd = 0;
    EXPECT_EQ(run(funcProgram), resultFailed) << "the programmer refuses its blocks";
    EXPECT_EQ(listLines().back(), (Line{"Program Fail!", 1}));
    wusb.chipSize = MiB;
    wusb.programEnd = 0;
    EXPECT_EQ(run(funcErase), 0u);
    EXPECT_EQ(run(funcProgram), 0u);
    EXPECT_EQ(run(funcVerify), 0u);

    ChipSetup nand;
    nand.chip.kind = emu::ChipKind::SpiNand;
    nand.chip.id = 0x21AAEF;
    nand.chip.size = MiB;
    nand.chipType = chipTypeSpiNand;
    nand.appName = "SPINAND";
    useChip(nand);
    fillRandom(UserBuff, MiB, 12);
    EXPECT_EQ(run(funcProgram), resultFailed) << "no NAND geometry in the record";
    wusb.nandPageSize = wusb.nandPageSizeB = wusb.nandProgPageSize = 2048;
    wusb.nandSpareSize = 64;
    wusb.nandBlockSize = 131072;
    wusb.nandBlockCount = wusb.nandLastBlock = 8;
    EXPECT_EQ(run(funcProgram), 0u);
    EXPECT_EQ(run(funcVerify), 0u);
}

TEST_F(Ops, BlankCheckOfAnErasedChip)
{
    EXPECT_EQ(run(funcBlank), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Blank Start..", 0}, {"Blank OK!", 0}}));
}

TEST_F(Ops, SmallEepromReadFillsOneWholeBlock)
{
    useChip(at24c02());
    std::vector<uint8_t> content(256);
    fillRandom(content.data(), 256, 5);
    prog_->withChip([&](emu::Chip* c) { std::copy(content.begin(), content.end(), c->memory().begin()); });
    std::memset(UserBuff, 0x11, 65536);
    prog_->clearLog();
    EXPECT_EQ(run(funcReadChip), 0u);
    EXPECT_EQ(countCommands(cmdChip, opRead), 1u);
    // The EEPROM's addresses wrap: all 32768 bytes land, the chip repeated.
    for (uint32_t i = 0; i < 32768; ++i)
        ASSERT_EQ(UserBuff[i], content[i % 256]) << i;
    EXPECT_EQ(UserBuff[32768], 0x11);
}

TEST_F(Ops, SmallEepromVerifiesItsOwnBytesOnly)
{
    useChip(at24c02());
    // A 256-byte image as a file load leaves it: the rest of the block is
    // whatever the buffer held, not the chip's repeated contents.
    std::memset(UserBuff, 0xFF, 32768);
    fillRandom(UserBuff, 256, 9);
    EXPECT_EQ(run(funcProgram), 0u);
    EXPECT_EQ(run(funcVerify), 0u);
    EXPECT_EQ(listLines().back().text, "Verify OK!");

    UserBuff[255] ^= 0x01; // the chip's last byte still counts
    EXPECT_EQ(run(funcVerify), 256u);
    EXPECT_EQ(listLines().back().text.substr(0, 12), "A:0000 00FF ");
}

TEST_F(Ops, AnEmptySocketEndsEachOperationWithItsFailureLine)
{
    // The chip cannot be prepared (and its ID not read): the list does not
    // end on its heading alone, and the pin check under the failure line
    // says why.
    struct Case {
        uint32_t code;
        const char* heading;
        const char* failure;
    } cases[] = {{funcErase, "Erase Start..", "Erase Fail!"},
                 {funcBlank, "Blank Start..", "Blank Fail!"},
                 {funcProgram, "Program Start..", "Program Fail!"},
                 {funcVerify, "Verify Start..", "Verify Fail!"},
                 {funcReadChip, "Read chip Start..", "Read chip Fail!"},
                 {funcReadConfig, "Read Config Start..", "Read Config Fail!"}};
    wusb.secRegArea = 0;
    prog_->removeChip();
    for (uint8_t idCheck : {uint8_t(0), uint8_t(1)}) {
        wusb.checkIdEnable = idCheck;
        for (const Case& c : cases) {
            EXPECT_NE(run(c.code), 0u) << c.heading;
            EXPECT_EQ(listLines(),
                      (std::vector<Line>{{c.heading, 0}, {c.failure, 1}, {"no chip in the socket!", 1}}))
                << "ID check " << int(idCheck);
        }
    }
}

TEST_F(Ops, SecurityRegistersWriteReadAndDifference)
{
    fillRandom(UserBuff + MiB, 768, 6);
    std::vector<uint8_t> sec(UserBuff + MiB, UserBuff + MiB + 768);
    EXPECT_EQ(run(funcWriteSecReg), 0u);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"WriteSecurityRegister", 0}, {"WriteSecurityRegister = ok", 0}}));
    auto chipSec = chipSecurity();
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), chipSec.begin()));

    std::memset(UserBuff + MiB, 0, 768);
    EXPECT_EQ(run(funcReadSecReg), 0u);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"ReadSecurityRegister", 0}, {"ReadSecurityRegister = ok", 0}}));
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), UserBuff + MiB));

    // The settings claim more registers than the chip has: the first byte
    // past its real part reads back 0xFF.
    wusb.secRegSize = 1024;
    UserBuff[MiB + 768] = 0x00;
    EXPECT_EQ(run(funcWriteSecReg), MiB + 768);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{{"WriteSecurityRegister", 0}, {"WriteSecurityRegister = Fail", 0}}));

    wusb.secRegArea = 0;
    msglist_reset();
    EXPECT_EQ(post(funcWriteSecReg), resultNoSecRegArea);
    EXPECT_EQ(post(funcReadSecReg), resultNoSecRegArea);
    EXPECT_TRUE(listLines().empty());
}

// The security-register phases of program and verify: a difference is
// reported as chipSize + its index, after the main array's success line.
TEST_F(Ops, SecurityRegisterDifferenceAfterProgramAndVerify)
{
    fillRandom(UserBuff, MiB + 768, 9);
    wusb.secRegSize = 1024; // more than the chip has: its byte 768 reads back 0xFF
    UserBuff[MiB + 768] = 0x00;
    EXPECT_EQ(run(funcProgram), MiB + 768);
    EXPECT_EQ(
        listLines(),
        (std::vector<Line>{{"Program Start..", 0}, {"Program OK!", 0}, {"WriteSecurityRegister = Fail", 1}}));
    EXPECT_EQ(run(funcVerify), MiB + 768);
    EXPECT_EQ(
        listLines(),
        (std::vector<Line>{{"Verify Start..", 0}, {"Verify OK!", 0}, {"verifySecurityRegister = Fail", 1}}));

    wusb.autoErase = wusb.autoBlank = wusb.autoProgram = wusb.autoWriteCfg = 0;
    wusb.autoVerify = 1;
    EXPECT_EQ(run(funcAutoProgram), MiB + 768);
    EXPECT_EQ(listLines(),
              (std::vector<Line>{
                  {"Auto Program Start..", 0}, {"verifySecurityRegister = Fail", 1}, {"Verify Fail!", 1}}));
}

// Records the data phase that follows a security-register write packet.
class SecRegWriteRecorder : public UsbTransport {
  public:
    explicit SecRegWriteRecorder(std::unique_ptr<UsbTransport> inner) : inner_(std::move(inner)) {}
    bool open(uint16_t v, uint16_t p) override { return inner_->open(v, p); }
    bool isOpen() const override { return inner_->isOpen(); }
    int setConfiguration(int c) override { return inner_->setConfiguration(c); }
    int claimInterface(int i) override { return inner_->claimInterface(i); }
    int controlIn(uint8_t rt, uint8_t r, uint16_t v, uint16_t i, uint8_t* d, uint16_t l, unsigned t) override
    {
        return inner_->controlIn(rt, r, v, i, d, l, t);
    }
    int bulkWrite(uint8_t ep, const uint8_t* data, int length, unsigned t) override
    {
        if (nextIsSecData_ && size_t(length) == usbSecRegLen) blocks.emplace_back(data, data + length);
        nextIsSecData_ =
            length == int(usbPacketLen) && data[pktCmdCode] == cmdChip && data[pktChipOp] == opWriteOtpSecReg;
        return inner_->bulkWrite(ep, data, length, t);
    }
    int bulkRead(uint8_t ep, uint8_t* data, int length, unsigned t) override
    {
        return inner_->bulkRead(ep, data, length, t);
    }
    void close() override { inner_->close(); }
    std::vector<std::vector<uint8_t>> blocks;

  private:
    std::unique_ptr<UsbTransport> inner_;
    bool nextIsSecData_ = false;
};

// Only the image's bytes of the 8 KiB that travel come from the buffer; the
// rest is 0xFF, whatever the transfer buffer held before (the settings record
// of the pre-operation check, the tail of the last main-array block).
TEST_F(Ops, SecurityRegisterBlockCarriesErasedBytesBehindTheImage)
{
    usb_send::usb_Colse();
    auto rec = std::make_unique<SecRegWriteRecorder>(std::make_unique<emu::InProcessTransport>(*bus_));
    SecRegWriteRecorder* recorder = rec.get();
    setUsbTransport(std::move(rec));
    ASSERT_TRUE(cusb.Connent());
    UsbConnectStatus.store(1);
    ASSERT_EQ(check_app_work_download(), 0u) << "the programmer works with the settings it was sent";

    fillRandom(UserBuff, MiB + 768, 8);
    std::vector<uint8_t> sec(UserBuff + MiB, UserBuff + MiB + 768);
    std::memset(outBuff32k, 0x5A, sizeof outBuff32k);
    EXPECT_EQ(usb_send::usb_ObjWriteOtpSecReg(), 0u);
    EXPECT_EQ(usb_send::usb_manual_obj_program(), 0u);
    ASSERT_EQ(recorder->blocks.size(), 2u) << "code 6, then the program's security phase";
    for (const auto& block : recorder->blocks) {
        EXPECT_TRUE(std::equal(sec.begin(), sec.end(), block.begin()));
        EXPECT_TRUE(std::all_of(block.begin() + 768, block.end(), [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST_F(Ops, ConfigurationWriteReadAndVerifyDifference)
{
    wusb.configReg1 = 0x80; // bit 7 set: compared as 8-bit values
    wusb.configReg2 = 0x02;
    wusb.configReg3 = 0x60;
    EXPECT_EQ(run(funcWriteConfig), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Write Config Start..", 0}, {"Write Config OK!", 0}}));
    wusb.configReg1 = wusb.configReg2 = wusb.configReg3 = 0;
    EXPECT_EQ(run(funcReadConfig), 0u);
    EXPECT_EQ(listLines(), (std::vector<Line>{{"Read Config Start..", 0}, {"Read Config OK!", 0}}));
    EXPECT_EQ(wusb.configReg1, 0x80);
    EXPECT_EQ(wusb.configReg2, 0x02);
    EXPECT_EQ(wusb.configReg3, 0x60);

    // Count 1 copies only the first register.
    wusb.configRegCount = 1;
    wusb.configReg2 = 0x55;
    EXPECT_EQ(run(funcReadConfig), 0u);
    EXPECT_EQ(wusb.configReg2, 0x55);

    // No registers: nothing is read, no line.
    wusb.configRegCount = 0;
    msglist_reset();
    EXPECT_EQ(post(funcReadConfig), 0u);
    EXPECT_TRUE(listLines().empty());
}

// A block whose final reply comes after its time-out: an I2C EEPROM gets one
// extra wait from its table, every other chip fails at once.
struct LateBlock {
    bool eeprom;
    const char* script; // counted from the operation's first exchange
    uint32_t result;
    const char* lastLine;
};
class LateBlocks : public EngineTest, public ::testing::WithParamInterface<LateBlock> {};

TEST_P(LateBlocks, OnlyTheEepromWaitsOnce)
{
    const LateBlock& c = GetParam();
    useChip(c.eeprom ? at24c02() : w25q32kb());
    // All 0xFF: a uniform block, whose final reply is waited for 1000 ms.
    ASSERT_EQ(check_app_work_download(), 0u);
    stopWorkerKeepLink();
    std::string err;
    ASSERT_TRUE(prog_->setFaultScript(c.script, &err)) << err;
    EXPECT_EQ(usb_send::usb_manual_obj_program(), c.result);
    auto l = listLines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().text, c.lastLine);
}
// I2C: status, init, block. SPI: status, init, ID read, release, init, block.
INSTANTIATE_TEST_SUITE_P(Cases, LateBlocks,
                         ::testing::Values(LateBlock{true, "delay@3=1500", 0, "Program OK!"},
                                           LateBlock{true, "delay@3=6000", 4, "Program Fail!"},
                                           LateBlock{false, "delay@6=1500", 4, "Program Fail!"}));

// A long command whose first reply already says it failed has finished: the
// operation ends with its failure line and reads no further reply, instead
// of waiting out the chip's whole erase or blank time (40 s for 2 MiB).
struct FailedAtOnce {
    uint32_t (*operation)();
    uint8_t chipOp;
    uint32_t result;
    const char* lastLine;
};
class FirstReplyFails : public EngineTest, public ::testing::WithParamInterface<FailedAtOnce> {};

TEST_P(FirstReplyFails, EndsWithoutTheLongWait)
{
    const FailedAtOnce& c = GetParam();
    useChip(w25q16());
    ASSERT_EQ(check_app_work_download(), 0u);
    stopWorkerKeepLink();
    auto counting = std::make_unique<FaultTransport>(std::make_unique<emu::InProcessTransport>(*bus_));
    FaultTransport* reads = counting.get();
    setUsbTransport(std::move(counting));
    ASSERT_TRUE(cusb.Connent());

    // A clean run tells which exchange carries the long command and how many
    // replies the operation reads.
    const uint64_t before = prog_->transferLog().back().exchange;
    int start = reads->reads();
    ASSERT_EQ(c.operation(), 0u);
    const int cleanReads = reads->reads() - start;
    uint64_t longExchange = 0;
    for (const auto& e : prog_->transferLog())
        if (e.kind == emu::TransferLogEntry::Command && e.exchange > before && e.chipOp == c.chipOp)
            longExchange = e.exchange - before;
    ASSERT_NE(longExchange, 0u);

    ASSERT_TRUE(prog_->setFaultScript("nopass@" + std::to_string(longExchange)));
    msglist_reset();
    start = reads->reads();
    EXPECT_EQ(c.operation(), c.result);
    EXPECT_EQ(reads->reads() - start, cleanReads) << "no reply is waited for after the failed one";
    auto l = listLines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().text, c.lastLine);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstReplyFails,
    ::testing::Values(FailedAtOnce{usb_send::usb_manual_obj_erase, opErase, 4, "Erase Fail!"},
                      FailedAtOnce{usb_send::usb_manual_obj_blank, opBlank, 4, "Blank Fail!"}));

TEST_F(Ops, ApplicationAndOptionAreasRoundTrip)
{
    ASSERT_EQ(check_app_work_download(), 0u);
    wusb.configReg1 = 0x42; // something to recognise
    EXPECT_EQ(post(funcWriteAppOption), 0u);
    auto stored = prog_->readMemory(0x0800C000, 2048);
    EXPECT_EQ(std::memcmp(stored.data(), &wusb, 2048), 0);
    EXPECT_EQ(post(funcReadAppOption), 0u);
    EXPECT_EQ(std::memcmp(option1_buff, &wusb, 2048), 0);
    EXPECT_EQ(usb_progress_value.load(), 99u);

    std::vector<uint8_t> app(app_buff, app_buff + 65536);
    std::memset(app_buff, 0, 65536);
    EXPECT_EQ(post(funcReadApp), 0u);
    EXPECT_EQ(std::vector<uint8_t>(app_buff, app_buff + 65536), app);
    EXPECT_EQ(usb_progress_value.load(), 90u);
}

// The tests above compare results by name; the numbers themselves are what
// the front ends print and exit with and what the production logs hold.
static_assert(resultNotConnected == 1 && resultLinkBusy == 2 && resultIdRejected == 2 &&
              resultNotPrepared == 3 && resultFailed == 4 && resultNotReleased == 5 &&
              resultPinsCancelled == 1 && differenceAt(0x12345) == 0x12346);
static_assert(resultNoSecRegArea == 20 && secRegEraseFailed == 4 && secRegWriteFailed == 5 &&
              secRegReadFailed == 6 && secRegNotReleased == 7 && secRegPhaseNotPrepared == 5 &&
              readChipSecRegFailed == 6);
static_assert(chipCheckNotPrepared == 1 && chipCheckReadFailed == 2 && chipCheckNotReleased == 3);
static_assert(offlineUserEraseFailed == 3 && offlineUserWriteFailed == 4 && offlineBlockEraseFailed == 5 &&
              offlineBlockWriteFailed == 6 && offlineBlockReadFailed == 7);
static_assert(firmwareEraseFailed == 3 && firmwareImageRefused == 20 && firmwareReadBackFailed == 21 &&
              firmwareReadBackDiffers == 22 && firmwareSettingsNotSent == 23);
static_assert(preopAppFailed == 2 && preopSettingsFailed == 3 && precheckNotConnected == 1 &&
              precheckMailboxBusy == 2 && precheckNoStatus == 3);

} // namespace
} // namespace enginetest
