// SPDX-License-Identifier: GPL-3.0-or-later
// Single-packet commands: packet layout, time-outs and result codes against
// a scripted programmer.
#include "common/wusb.h"
#include "link/cusb.h"
#include "script_transport.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class Commands : public ::testing::Test {
  protected:
    // A fresh session for each test: link and settings record as at start.
    void SetUp() override { dev = plugScript(); }
    Session session;
    SessionBinding bound{session};
    ScriptTransport* dev = nullptr;
};

// How a command turns the outcome of its one exchange into a result.
enum class Rule { PassSteps, Query, Status, Versions, SmartErase };

// One row per command. The two time-outs are separate because the packet and the reply have their
// own limits: an erase may take 100 ms to send but 2000 ms to answer.
struct CommandCase {
    const char* name;
    std::function<uint32_t()> run;
    const char* tag;
    uint8_t cmdCode;
    uint8_t chipOp;
    unsigned writeMs;
    unsigned readMs;
    Rule rule;
};

// The order has to match the columns of the tables in expected, since the value is used directly
// as an index. OutcomeCount is the loop limit and has no column.
enum Outcome { WriteFails, NoReply, LongReply, NoPass, Pass, OutcomeCount };

uint32_t expected(Rule rule, Outcome o)
{
    //                                  write  none  65   nopass pass
    static const uint32_t passSteps[] = {1, 2, 2, 3, 0};
    static const uint32_t query[] = {1, 2, 2, 0, 0};
    static const uint32_t status[] = {1, 1, 1, 2, 0};
    static const uint32_t versions[] = {1, 1, 1, 3, 3}; // a status reply is no versions reply
    static const uint32_t smart[] = {1, 2, 2, 2, 0};
    switch (rule) {
    case Rule::PassSteps:
        return passSteps[o];
    case Rule::Query:
        return query[o];
    case Rule::Status:
        return status[o];
    case Rule::Versions:
        return versions[o];
    case Rule::SmartErase:
        return smart[o];
    }
    return 99;
}

// A new command needs just a row here to be run through the five outcomes. The free functions at
// the end have the same values as the methods they correspond to, which pins them to identical
// packets and time-outs.
std::vector<CommandCase> commandCases()
{
    return {
        {"ReadStatus", [] { return cusb.ReadStatus(); }, "Statu", 0, 0, 100, 1000, Rule::Status},
        {"ReadVersions", [] { return cusb.ReadVersions(); }, "RxCmd", 14, 0, 100, 300, Rule::Versions},
        {"SystemResetToBoot", [] { return cusb.SystemResetToBoot(); }, "TxCmd", 17, 0, 100, 300,
         Rule::PassSteps},
        {"SystemResetToApp", [] { return cusb.SystemResetToApp(); }, "TxCmd", 18, 0, 100, 300,
         Rule::PassSteps},
        {"ObjInit", [] { return cusb.ObjInit(); }, "TxCmd", 1, 1, 1000, 1000, Rule::PassSteps},
        {"ObjUnInit", [] { return cusb.ObjUnInit(); }, "TxCmd", 1, 2, 1000, 1000, Rule::PassSteps},
        {"ObjErase", [] { return cusb.ObjErase(); }, "TxCmd", 1, 3, 100, 300, Rule::PassSteps},
        {"ObjEraseSmart", [] { return cusb.ObjEraseSmart(); }, "TxCmd", 1, 12, 100, 300, Rule::SmartErase},
        {"ObjBlank", [] { return cusb.ObjBlank(); }, "TxCmd", 1, 13, 100, 300, Rule::PassSteps},
        {"ObjWritCfg", [] { return cusb.ObjWritCfg(); }, "TxCmd", 1, 7, 100, 500, Rule::PassSteps},
        {"ObjReadCfg", [] { return cusb.ObjReadCfg(); }, "RxCmd", 1, 6, 100, 300, Rule::Query},
        {"ObjReadID_9F", [] { return cusb.ObjReadID_9F(); }, "RxCmd", 1, 8, 100, 300, Rule::Query},
        {"ObjReadID_90", [] { return cusb.ObjReadID_90(); }, "RxCmd", 1, 14, 100, 300, Rule::Query},
        {"ObjReadPin", [] { return cusb.ObjReadPin(); }, "RxCmd", 1, 9, 100, 300, Rule::PassSteps},
        {"ObjReadUID_4B", [] { return cusb.ObjReadUID_4B(); }, "RxCmd", 1, 18, 100, 300, Rule::Query},
        {"ObjReadWorkVolt", [] { return cusb.ObjReadWorkVolt(); }, "RxCmd", 1, 10, 100, 300, Rule::Query},
        {"ObjWritWorkVolt", [] { return cusb.ObjWritWorkVolt(33); }, "TxCmd", 1, 11, 100, 300,
         Rule::PassSteps},
        {"ObjEraseOtpSecReg_blank", [] { return cusb.ObjEraseOtpSecReg_blank(); }, "TxCmd", 1, 15, 100, 5000,
         Rule::PassSteps},
        {"UserErase", [] { return cusb.UserErase(0, 0x10000); }, "TxCmd", 3, 0, 100, 1000, Rule::PassSteps},
        {"CoreErase", [] { return cusb.CoreErase(coreAppStart, coreAppEnd); }, "TxCmd", 8, 0, 100, 2000,
         Rule::PassSteps},
        {"WorkErase", [] { return cusb.WorkErase(workSettingsStart, workSettingsEnd); }, "TxCmd", 11, 0, 100,
         2000, Rule::PassSteps},
        {"UserErase1", [] { return UserErase1(0, 0x10000); }, "TxCmd", 3, 0, 100, 1000, Rule::PassSteps},
        {"CoreErase1", [] { return CoreErase1(coreAppStart, coreAppEnd); }, "TxCmd", 8, 0, 100, 2000,
         Rule::PassSteps},
        {"CoreWorkErase1", [] { return CoreWorkErase1(workSecRegStart, workSecRegEnd); }, "TxCmd", 11, 0, 100,
         2000, Rule::PassSteps},
    };
}

TEST_F(Commands, EveryOutcomeOfEverySinglePacketCommand)
{
    for (const auto& c : commandCases()) {
        for (int o = 0; o < OutcomeCount; ++o) {
            SCOPED_TRACE(std::string(c.name) + " outcome " + std::to_string(o));
            dev->log.clear();
            dev->reads.clear();
            dev->writeResults.clear();
            switch (Outcome(o)) {
            case WriteFails:
                dev->failNextWrite(63);
                break;
            case NoReply:
                dev->answerTimeout();
                break;
            case LongReply:
                dev->answer(std::vector<uint8_t>(65, 0));
                break;
            case NoPass:
                dev->answerFail();
                break;
            case Pass:
                dev->answerPass();
                break;
            default:
                break;
            }
            EXPECT_EQ(c.run(), expected(c.rule, Outcome(o)));

            auto w = dev->writes();
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].endpoint, usbEndpointOut);
            EXPECT_EQ(w[0].length, 64);
            EXPECT_EQ(w[0].timeoutMs, c.writeMs);
            musb_def p = packetOf(w[0]);
            EXPECT_EQ(tagOf(p), c.tag);
            EXPECT_EQ(p.reserved5, 0);
            EXPECT_EQ(p.cmdCode, c.cmdCode);
            EXPECT_EQ(p.chipOp, c.chipOp);
            EXPECT_EQ(p.blockKb, 0);
            EXPECT_EQ(p.fillFlag, 0);
            EXPECT_EQ(p.reserved31, 0);

            auto r = dev->readRequests();
            if (o == WriteFails) {
                EXPECT_TRUE(r.empty()) << "a packet that did not go out is not answered";
            } else if (c.rule == Rule::Versions && (o == NoPass || o == Pass)) {
                // What is not a versions reply may be another command's late
                // one: the link looks for the versions reply behind it.
                ASSERT_EQ(r.size(), 2u);
            } else {
                ASSERT_EQ(r.size(), 1u);
                EXPECT_EQ(r[0].endpoint, usbEndpointIn);
                EXPECT_EQ(r[0].length, 65);
                EXPECT_EQ(r[0].timeoutMs, c.readMs);
            }
        }
    }
}

TEST_F(Commands, PacketIsCopiedToOutBuff64AndReplyStaysInInBuff64)
{
    auto r = passReply();
    r[40] = 0x77;
    dev->answer(r);
    ASSERT_EQ(cusb.ReadStatus(), 0u);
    EXPECT_EQ(std::memcmp(outBuff64, &musb, 64), 0);
    EXPECT_EQ(std::memcmp(outBuff64, dev->writes()[0].data.data(), 64), 0);
    EXPECT_EQ(inBuff64[40], 0x77);
}

// All six leading bytes are compared: the four letters in this case, a space and a zero byte. A
// second space or 0x01 in the last place already gives 2.
TEST_F(Commands, StatusPassNeedsSpaceAndZeroByte)
{
    struct {
        const char* status;
        // The length is explicit because some texts contain a zero byte, where a string function
        // would stop too early.
        size_t len;
        uint32_t result;
    } cases[] = {
        {"Pass \0", 6, 0},  {"Pass!\0", 6, 2}, {"Pass  ", 6, 2},  {"Pass \x01", 6, 2},
        {"Pass\0\0", 6, 2}, {"pass \0", 6, 2}, {"Fail \0", 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::vector<uint8_t> r(64, 0);
        std::memcpy(r.data(), c.status, c.len);
        dev->answer(r);
        EXPECT_EQ(cusb.ReadStatus(), c.result);
    }
}

TEST_F(Commands, OnlyAVersionsReplyIsTakenForOne)
{
    dev->answer(std::vector<uint8_t>(64, 0xEE));
    EXPECT_EQ(cusb.ReadVersions(), versionsUnparsed);
    std::vector<uint8_t> v(64, 0);
    std::memcpy(v.data(), "T32H 4.47", 9);
    dev->answer(v);
    EXPECT_EQ(cusb.ReadVersions(), 0u);
    // A late status reply in front of it is read away.
    dev->answerPass();
    dev->answer(v);
    EXPECT_EQ(cusb.ReadVersions(), 0u);
    dev->answerBytes(63);
    EXPECT_EQ(cusb.ReadVersions(), 1u);
}

// Erase, smart erase and blank check take no arguments and read their range from the global
// settings, which must be filled in first. The chip size is used twice, as end address and as
// total length.
TEST_F(Commands, LongCommandsCarryTheRangeFromTheSettings)
{
    wusb.startAddr = 0x1000;
    wusb.chipSize = 0x800000;
    wusb.programEnd = 0x123456;
    // The plus sign turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one initializer list.
    for (auto run : {+[] { return cusb.ObjErase(); }, +[] { return cusb.ObjEraseSmart(); },
                     +[] { return cusb.ObjBlank(); }}) {
        dev->log.clear();
        dev->answerPass();
        EXPECT_EQ(run(), 0u);
        musb_def p = packetOf(dev->writes().at(0));
        EXPECT_EQ(uint32_t(p.startAddr), 0x1000u);
        EXPECT_EQ(uint32_t(p.endAddr), 0x800000u);
        EXPECT_EQ(uint32_t(p.smartEnd), 0x123456u);
        EXPECT_EQ(uint32_t(p.totalLen), 0x800000u);
    }
}

// Payload bytes start at offset 32 of the packet: three registers in order, or a single voltage
// byte.
TEST_F(Commands, ConfigurationAndVoltageBytesTravelInThePayload)
{
    wusb.configReg1 = 0x1C;
    wusb.configReg2 = 0x02;
    wusb.configReg3 = 0x60;
    dev->answerPass();
    ASSERT_EQ(cusb.ObjWritCfg(), 0u);
    const auto w = dev->writes().at(0).data;
    EXPECT_EQ(w[32], 0x1C);
    EXPECT_EQ(w[33], 0x02);
    EXPECT_EQ(w[34], 0x60);
    // The rest of the payload must stay zero.
    for (size_t i = 35; i < 64; ++i)
        EXPECT_EQ(w[i], 0) << i;

    dev->log.clear();
    dev->answerPass();
    ASSERT_EQ(cusb.ObjWritWorkVolt(33), 0u);
    EXPECT_EQ(dev->writes().at(0).data[32], 33);
}

// The range covers 0x0800C800 - 0x0800C000 = 0x800 bytes. An erase sends start and end but leaves
// the total length at 0.
TEST_F(Commands, AreaErasesCarryTheirRange)
{
    dev->answerPass();
    ASSERT_EQ(cusb.WorkErase(workAppOptionStart, workAppOptionEnd), 0u);
    musb_def p = packetOf(dev->writes().at(0));
    EXPECT_EQ(uint32_t(p.startAddr), 0x0800C000u);
    EXPECT_EQ(uint32_t(p.endAddr), 0x0800C800u);
    EXPECT_EQ(uint32_t(p.totalLen), 0u);
}

// The byte at offset 32 is the lowest: 0x12 + 0x34 * 0x100 + 0x56 * 0x10000 = 0x563412.
TEST_F(Commands, IdBytesReadLittleEndian)
{
    auto r = passReply();
    r[32] = 0x12;
    r[33] = 0x34;
    r[34] = 0x56;
    dev->answer(r);
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0x563412u);
}

// The wait calls follow a long command that was already started, so they send nothing and pass the
// caller's time-out to the read. With no write step the codes move down: 1 means no reply, 2 a
// reply that is not a pass.
TEST_F(Commands, WaitOperationsReadOneReplyAndSendNothing)
{
    struct {
        std::function<uint32_t(unsigned)> run;
    } waits[] = {{[](unsigned t) { return cusb.ObjEraseWaitRet(t); }},
                 {[](unsigned t) { return cusb.ObjEraseSmartRet(t); }},
                 {[](unsigned t) { return cusb.ObjBlankRet(t); }}};
    for (auto& w : waits) {
        dev->log.clear();
        dev->answerPass();
        EXPECT_EQ(w.run(45000), 0u);
        dev->answerTimeout();
        EXPECT_EQ(w.run(45000), 1u);
        dev->answerFail();
        EXPECT_EQ(w.run(45000), 2u);
        EXPECT_TRUE(dev->writes().empty());
        auto r = dev->readRequests();
        ASSERT_EQ(r.size(), 3u);
        for (auto& t : r) {
            EXPECT_EQ(t.length, 65);
            EXPECT_EQ(t.timeoutMs, 45000u);
        }
    }
}

// The reply is written with plain offsets and read back through the named ones, which ties the
// names to the layout. The address occupies bytes 32 to 35, lowest byte first: 45 23 01 00 gives
// 0x12345.
TEST_F(Commands, BlankCheckReplyFields)
{
    auto r = passReply();
    put_le32(r.data() + 32, 0x00012345);
    r[37] = 1;
    r[39] = 0xA5;
    dev->answer(r);
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(replyBlankAddr(inBuff64), 0x12345u);
    EXPECT_EQ(inBuff64[rplBlankFail], 1);
    EXPECT_EQ(inBuff64[rplBlankValue], 0xA5);
}

} // namespace
