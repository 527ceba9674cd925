// SPDX-License-Identifier: GPL-3.0-or-later
// Block transfers: uniform blocks, checksums, the write retry, the accepted
// read lengths and the area commands, against a scripted programmer.
#include "common/wusb.h"
#include "link/cusb.h"
#include "script_transport.h"
#include "session/session.h"

#include <gtest/gtest.h>

namespace {

class Blocks : public ::testing::Test {
  protected:
    // A fresh session for each test: link and settings record as at start.
    void SetUp() override { dev = plugScript(); }
    Session session;
    SessionBinding bound{session};
    ScriptTransport* dev = nullptr;
};

// Starts from a passing reply, so a status check succeeds too, and then marks the block as
// uniform. The flag is separate from the value because 0x00 is itself a valid fill value.
std::vector<uint8_t> fillReply(uint8_t value)
{
    auto r = passReply();
    r[rplFillFlag] = 1;
    r[rplFillValue] = value;
    return r;
}

// ---- chip block write ----------------------------------------------------------

TEST_F(Blocks, UniformWriteBlocksSendNoData)
{
    struct {
        uint8_t value;
        // The checksum is the unsigned sum of the whole block: 32768 * 0xFF = 0x7F8000, and 0 for
        // a block of zeros.
        uint32_t sum;
    } cases[] = {{0xFF, 0x7F8000}, {0x00, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.value));
        // The counts below are per case, so transfers logged by the previous value have to go
        // first.
        dev->log.clear();
        std::memset(outBuff32k, c.value, sizeof outBuff32k);
        // One pass answers the packet, the second is the final reply that reports the outcome of
        // the write.
        dev->answerPass();
        dev->answerPass();
        // The four arguments reach the packet as start, end, smart end and total length. They all
        // differ here, so a swapped pair would show up. The range spans 0x8000 bytes, which is the
        // 32 in blockKb.
        EXPECT_EQ(cusb.ObjWrit(0x8000, 0x10000, 0x20000, 0x40000), 0u);
        auto w = dev->writes();
        ASSERT_EQ(w.size(), 1u) << "packet only";
        musb_def p = packetOf(w[0]);
        EXPECT_EQ(tagOf(p), "TxCmd");
        EXPECT_EQ(p.cmdCode, 1);
        EXPECT_EQ(p.chipOp, 5);
        EXPECT_EQ(p.blockKb, 32);
        EXPECT_EQ(uint32_t(p.startAddr), 0x8000u);
        EXPECT_EQ(uint32_t(p.endAddr), 0x10000u);
        EXPECT_EQ(uint32_t(p.smartEnd), 0x20000u);
        EXPECT_EQ(uint32_t(p.totalLen), 0x40000u);
        // The flag is what tells a fill with 0x00 from an ordinary packet, where fillValue is 0 as
        // well.
        EXPECT_EQ(p.fillFlag, 1);
        EXPECT_EQ(p.fillValue, c.value);
        EXPECT_EQ(uint32_t(p.checkSum), c.sum);
        auto r = dev->readRequests();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].timeoutMs, 100u);
        // The final reply of a uniform block gets 1000 ms; a block sent in full gets 5000 ms.
        EXPECT_EQ(r[1].timeoutMs, 1000u);
    }
}

// Result codes when there is no data phase: 1 covers both a failed packet write and a missing
// first reply, 3 a missing final reply and 4 a final reply that is not a pass. Code 2 belongs to
// the data phase and so does not occur here.
TEST_F(Blocks, UniformWriteResults)
{
    std::memset(outBuff32k, 0xFF, sizeof outBuff32k);
    struct {
        std::function<void(ScriptTransport*)> script;
        uint32_t result;
    } cases[] = {
        {[](ScriptTransport* d) { d->failNextWrite(); }, 1},
        {[](ScriptTransport* d) { d->answerTimeout(); }, 1},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerTimeout();
         },
         3},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerFail();
         },
         4},
    };
    for (auto& c : cases) {
        // A reply or write result left from one case would be consumed by the next one and shift
        // its whole script.
        dev->reads.clear();
        dev->writeResults.clear();
        c.script(dev);
        EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), c.result);
    }
}

// A single differing byte in the middle must switch off the fill shortcut, so looking at the first
// and last bytes would not be enough to detect uniformity.
TEST_F(Blocks, AlmostUniformBlockIsSentInFull)
{
    std::memset(outBuff32k, 0xFF, sizeof outBuff32k);
    outBuff32k[12345] = 0xFE;
    dev->answerPass();
    dev->answerPass();
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), 0u);
    auto w = dev->writes();
    ASSERT_EQ(w.size(), 2u);
    musb_def p = packetOf(w[0]);
    // One less than the uniform sum: 0x7F8000 - 1 = 0x7F7FFF, because a single 0xFF became 0xFE.
    EXPECT_EQ(uint32_t(p.checkSum), 0x7F7FFFu);
    EXPECT_EQ(p.fillFlag, 0);
    EXPECT_EQ(p.fillValue, 0);
    EXPECT_EQ(w[1].length, 32768);
    EXPECT_EQ(w[1].timeoutMs, 200u);
    EXPECT_EQ(std::memcmp(w[1].data.data(), outBuff32k, 32768), 0);
    auto r = dev->readRequests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].timeoutMs, 100u);
    // The longer wait applies to the final reply once the block was really transferred.
    EXPECT_EQ(r[1].timeoutMs, 5000u);
}

// A failing final reply makes ObjWrit repeat the packet and the data once. Two attempts of two
// writes each give the four transfers checked here, and the second failure is returned as 4.
TEST_F(Blocks, WriteRetriesOnceWhenTheFinalReplyFails)
{
    // Bytes vary from one to the next, so the block cannot take the uniform path and a data phase
    // must follow each packet.
    for (size_t i = 0; i < sizeof outBuff32k; ++i)
        outBuff32k[i] = uint8_t(i * 7);
    dev->answerPass();
    dev->answerFail();
    dev->answerPass();
    dev->answerFail();
    dev->answerPass(); // never asked for: there is no third attempt
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), 4u);
    auto w = dev->writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].length, 64);
    EXPECT_EQ(w[1].length, 32768);
    EXPECT_EQ(w[2].data, w[0].data) << "the same packet again";
    EXPECT_EQ(w[3].length, 32768);
    // Of five queued replies the two attempts take four. The one left over proves that the loop
    // stopped there.
    EXPECT_EQ(dev->reads.size(), 1u);
}

// The result is that of the last attempt: a first failure followed by a pass gives 0, with no
// trace of the retry except the two extra writes.
TEST_F(Blocks, WriteSecondAttemptCanSucceed)
{
    outBuff32k[0] = 1;
    dev->answerPass();
    dev->answerFail();
    dev->answerPass();
    dev->answerPass();
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), 0u);
    EXPECT_EQ(dev->writes().size(), 4u);
}

// A missing final reply is handled differently from a failing one. The programmer may still be
// busy with the block, so ObjWrit returns 3 without resending and leaves the waiting to
// ObjWritRet.
TEST_F(Blocks, WriteWithoutFinalReplyGivesThreeAtOnce)
{
    outBuff32k[0] = 1;
    dev->answerPass();
    dev->answerTimeout();
    // Stays queued during ObjWrit and is picked up by the first ObjWritRet below, standing in for
    // a late reply.
    dev->answerPass();
    EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), 3u);
    EXPECT_EQ(dev->writes().size(), 2u) << "no second attempt";
    // The caller may then wait for the late reply.
    dev->log.clear();
    // Reads a single reply with the caller's own time-out and sends nothing. It uses the same
    // codes as ObjWrit: 0 for a pass, 4 for a failing reply, 3 when none arrives.
    EXPECT_EQ(cusb.ObjWritRet(8000), 0u);
    EXPECT_TRUE(dev->writes().empty());
    EXPECT_EQ(dev->readRequests().at(0).timeoutMs, 8000u);
    dev->answerFail();
    EXPECT_EQ(cusb.ObjWritRet(8000), 4u);
    // Nothing is queued any more, and an exhausted script counts as no reply.
    EXPECT_EQ(cusb.ObjWritRet(8000), 3u);
}

// Each row stops the transfer at a different step: 1 for the packet or its first reply, 2 for the
// data, 3 for the final reply. A 65-byte answer is refused at both reply steps, just as if no
// reply had come.
TEST_F(Blocks, WriteStepFailures)
{
    outBuff32k[0] = 1;
    struct {
        std::function<void(ScriptTransport*)> script;
        uint32_t result;
    } cases[] = {
        {[](ScriptTransport* d) { d->failNextWrite(); }, 1},
        {[](ScriptTransport* d) { d->answerTimeout(); }, 1},
        {[](ScriptTransport* d) { d->answerBytes(65); }, 1},
        {[](ScriptTransport* d) {
             // Lets the packet through so that the failure scheduled next hits the data transfer.
             // A transfer that stops at 16384 of 32768 bytes counts as failed.
             d->acceptNextWrite();
             d->failNextWrite(16384);
             d->answerPass();
         },
         2},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerBytes(65);
         },
         3},
    };
    for (auto& c : cases) {
        dev->reads.clear();
        dev->writeResults.clear();
        c.script(dev);
        EXPECT_EQ(cusb.ObjWrit(0, 0x8000, 0x8000, 0x8000), c.result);
    }
}

// ---- chip block read -----------------------------------------------------------

TEST_F(Blocks, UniformReadFillsWithoutDataPhase)
{
    // The buffer has one byte beyond the block because reads ask for 32769 bytes. A fill must stop
    // at 32768 and leave this marker as it is.
    inBuff32k[32768] = 0x33;
    dev->answer(fillReply(0x5A));
    EXPECT_EQ(cusb.ObjRead(0x10000, 0x18000, 0x100000), 0u);
    for (size_t i = 0; i < 32768; ++i)
        ASSERT_EQ(inBuff32k[i], 0x5A) << i;
    EXPECT_EQ(inBuff32k[32768], 0x33) << "the spare byte is left alone";
    auto r = dev->readRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].timeoutMs, 5000u);
    musb_def p = packetOf(dev->writes().at(0));
    EXPECT_EQ(tagOf(p), "RxCmd");
    EXPECT_EQ(p.chipOp, 4);
    EXPECT_EQ(p.blockKb, 32);
    EXPECT_EQ(uint32_t(p.startAddr), 0x10000u);
    EXPECT_EQ(uint32_t(p.endAddr), 0x18000u);
    EXPECT_EQ(uint32_t(p.totalLen), 0x100000u);
}

// A data phase is good at the block length or one byte more. Anything shorter, even by one byte,
// and a time-out both give 4.
TEST_F(Blocks, ReadDataLengths)
{
    struct {
        int arrives;
        uint32_t result;
    } cases[] = {{32768, 0}, {32769, 0}, {32767, 4}, {64, 4}, {usbErrTimeout, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrives);
        dev->log.clear();
        dev->answerPass();
        // Negative entries stand for a USB error code instead of a byte count, and are scripted as
        // a time-out.
        if (c.arrives < 0)
            dev->answerTimeout();
        else
            dev->answerBytes(size_t(c.arrives), 0x3C);
        EXPECT_EQ(cusb.ObjRead(0, 0x8000, 0x8000), c.result);
        auto r = dev->readRequests();
        ASSERT_EQ(r.size(), 2u);
        // The request is one byte larger than the block, so both accepted lengths fit into it.
        EXPECT_EQ(r[1].length, 32769);
        EXPECT_EQ(r[1].timeoutMs, 300u);
    }
}

// Without a first reply ObjRead returns 3, and ObjReadRet can then take over from the same point.
// It handles both forms of answer: a fill reply alone, or a passing reply followed by the data.
TEST_F(Blocks, ReadWithoutReplyIsThreeAndCanBeAwaited)
{
    dev->answerTimeout();
    EXPECT_EQ(cusb.ObjRead(0, 0x8000, 0x8000), 3u);
    dev->answer(fillReply(0x00));
    EXPECT_EQ(cusb.ObjReadRet(20000), 0u);
    EXPECT_EQ(inBuff32k[100], 0x00);
    dev->answerPass();
    dev->answerBytes(32768, 0x42);
    // Consumes two queued answers, the reply and then the 32 KiB block, without sending the
    // command again.
    EXPECT_EQ(cusb.ObjReadRet(20000), 0u);
    EXPECT_EQ(inBuff32k[32767], 0x42);
    EXPECT_EQ(cusb.ObjReadRet(20000), 3u);
}

// ---- security registers ----------------------------------------------------------

TEST_F(Blocks, SecurityRegisterWriteSumsTheWholeBufferAndSends8K)
{
    std::memset(outBuff32k, 0, sizeof outBuff32k);
    std::memset(outBuff32k, 0x01, 8192);
    outBuff32k[20000] = 0x10; // not sent, but summed
    dev->answerPass();
    dev->answerPass();
    EXPECT_EQ(cusb.ObjWriteOtpSecReg(), 0u);
    auto w = dev->writes();
    ASSERT_EQ(w.size(), 2u);
    musb_def p = packetOf(w[0]);
    EXPECT_EQ(p.chipOp, 17);
    EXPECT_EQ(p.blockKb, 8);
    EXPECT_EQ(uint32_t(p.endAddr), 8192u);
    EXPECT_EQ(uint32_t(p.totalLen), 8192u);
    // 8192 bytes of 0x01 sum to 8192, and the byte at offset 20000 adds 16, which gives 8208.
    EXPECT_EQ(uint32_t(p.checkSum), 8192u + 0x10u);
    EXPECT_EQ(p.fillFlag, 0);
    EXPECT_EQ(w[1].length, 8192);
    EXPECT_EQ(w[1].timeoutMs, 200u);
    EXPECT_EQ(dev->readRequests().at(1).timeoutMs, 5000u);
}

// Reading and writing number their steps differently. A missing first reply is 2 for the read but
// 1 for the write, where it shares the code with a failed packet. So a result can only be
// interpreted together with the call that gave it.
TEST_F(Blocks, SecurityRegisterReadAndWriteSteps)
{
    struct {
        std::function<uint32_t()> run;
        std::function<void(ScriptTransport*)> script;
        uint32_t result;
    } cases[] = {
        {[] { return cusb.ObjReadOtpSecReg(); },
         [](ScriptTransport* d) {
             // A failing status in the first reply does not stop the read: its arrival is enough,
             // and the 8 KiB of data decide the result.
             d->answerFail();
             d->answerBytes(8192);
         },
         0},
        {[] { return cusb.ObjReadOtpSecReg(); },
         [](ScriptTransport* d) {
             d->answerPass();
             // One byte more than the block is accepted, one byte less (8191 below) is not.
             d->answerBytes(8193);
         },
         0},
        {[] { return cusb.ObjReadOtpSecReg(); },
         [](ScriptTransport* d) {
             d->answerPass();
             d->answerBytes(8191);
         },
         3},
        {[] { return cusb.ObjReadOtpSecReg(); }, [](ScriptTransport* d) { d->answerTimeout(); }, 2},
        {[] { return cusb.ObjReadOtpSecReg(); }, [](ScriptTransport* d) { d->failNextWrite(); }, 1},
        {[] { return cusb.ObjWriteOtpSecReg(); }, [](ScriptTransport* d) { d->answerTimeout(); }, 1},
        {[] { return cusb.ObjWriteOtpSecReg(); },
         [](ScriptTransport* d) {
             // The data write needs its own outcome, so the packet's outcome is queued in front of
             // it.
             d->acceptNextWrite();
             d->failNextWrite();
             d->answerPass();
         },
         2},
        {[] { return cusb.ObjWriteOtpSecReg(); }, [](ScriptTransport* d) { d->answerPass(); }, 3},
        {[] { return cusb.ObjWriteOtpSecReg(); },
         [](ScriptTransport* d) {
             d->answerPass();
             d->answerFail();
         },
         4},
    };
    int i = 0;
    for (auto& c : cases) {
        // The rows have no names, so the running index identifies the one that failed.
        SCOPED_TRACE(i++);
        dev->reads.clear();
        dev->writeResults.clear();
        dev->log.clear();
        c.script(dev);
        EXPECT_EQ(c.run(), c.result);
    }
    // The table left its last exchange in the log. Clearing it makes index 0 and 1 below refer to
    // this read alone.
    dev->log.clear();
    dev->answerPass();
    dev->answerBytes(8192, 0x99);
    ASSERT_EQ(cusb.ObjReadOtpSecReg(), 0u);
    EXPECT_EQ(inBuff32k[8191], 0x99);
    auto r = dev->readRequests();
    EXPECT_EQ(r[0].timeoutMs, 500u);
    EXPECT_EQ(r[1].length, 8193);
    EXPECT_EQ(r[1].timeoutMs, 5000u);
    musb_def p = packetOf(dev->writes().at(0));
    EXPECT_EQ(tagOf(p), "RxCmd");
    EXPECT_EQ(p.chipOp, 16);
    EXPECT_EQ(p.blockKb, 8);
}

// ---- user area ------------------------------------------------------------------------

TEST_F(Blocks, UserWriteUniformAndFull)
{
    std::memset(outBuff32k, 0x00, sizeof outBuff32k);
    dev->answerPass();
    EXPECT_EQ(cusb.UserWrit(0x8000, 0x10000, 0x80000), 0u);
    auto w = dev->writes();
    ASSERT_EQ(w.size(), 1u);
    musb_def p = packetOf(w[0]);
    EXPECT_EQ(p.cmdCode, 5);
    EXPECT_EQ(p.blockKb, 32);
    EXPECT_EQ(p.fillFlag, 1);
    EXPECT_EQ(p.fillValue, 0);
    EXPECT_EQ(dev->readRequests().size(), 1u) << "only the final reply";
    EXPECT_EQ(dev->readRequests()[0].timeoutMs, 1000u);

    dev->log.clear();
    // One set bit in a block of zeros forces the full transfer, and the checksum becomes just that
    // byte, 0x80.
    outBuff32k[5] = 0x80;
    dev->answerPass();
    EXPECT_EQ(cusb.UserWrit(0x8000, 0x10000, 0x80000), 0u);
    w = dev->writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(uint32_t(packetOf(w[0]).checkSum), 0x80u);
    EXPECT_EQ(w[1].length, 32768);
    EXPECT_EQ(w[1].timeoutMs, 200u);

    // With one reply per write the codes are distinct: 1 packet, 2 data, 3 no reply, 4 a reply
    // without a pass. The buffer is still not uniform here, so the data step does take place.
    struct {
        std::function<void(ScriptTransport*)> script;
        uint32_t result;
    } cases[] = {
        {[](ScriptTransport* d) { d->failNextWrite(); }, 1},
        {[](ScriptTransport* d) {
             d->acceptNextWrite();
             d->failNextWrite(100);
         },
         2},
        {[](ScriptTransport* d) { d->answerTimeout(); }, 3},
        {[](ScriptTransport* d) { d->answerFail(); }, 4},
    };
    for (auto& c : cases) {
        dev->reads.clear();
        dev->writeResults.clear();
        c.script(dev);
        EXPECT_EQ(cusb.UserWrit(0, 0x8000, 0x8000), c.result);
    }
}

// UserRead is more lenient about its first reply than the chip read: 64 or 65 bytes are accepted
// and the content may be all zeros. Other lengths give 2, and a bad data length gives 3.
TEST_F(Blocks, UserReadAcceptsA65ByteReplyAndALengthOrOneMore)
{
    struct {
        int replyLen;
        int dataLen;
        uint32_t result;
    } cases[] = {{64, 32768, 0}, {65, 32769, 0}, {63, 32768, 2}, {66, 32768, 2},
                 {64, 32767, 3}, {64, 65, 3},    {64, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.replyLen) + "/" + std::to_string(c.dataLen));
        // A refused first reply leaves the data answer queued, and the next case would take it for
        // its own reply.
        dev->reads.clear();
        dev->log.clear();
        dev->answerBytes(size_t(c.replyLen), 0);
        dev->answerBytes(size_t(c.dataLen), 0x21);
        EXPECT_EQ(cusb.UserRead(0, 0x8000, 0x40000), c.result);
    }
    auto r = dev->readRequests();
    EXPECT_EQ(r[0].timeoutMs, 500u);
}

// The second transfer asks for 32769 bytes, but the programmer may answer with 64. UserRead treats
// that as another reply and looks at its fill flag, so here the fill is announced in the data
// phase and not in the first reply.
TEST_F(Blocks, UserReadTakesA64ByteAnswerAsAReply)
{
    // With the fill flag: a uniform block, filled here.
    dev->answerPass();
    dev->answer(fillReply(0xC3));
    EXPECT_EQ(cusb.UserRead(0, 0x8000, 0x8000), 0u);
    EXPECT_EQ(inBuff32k[0], 0xC3);
    EXPECT_EQ(inBuff32k[32767], 0xC3);
    EXPECT_EQ(inBuff64[rplFillValue], 0xC3) << "the reply is kept in inBuff64";
    auto r = dev->readRequests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].length, 32769);
    EXPECT_EQ(r[1].timeoutMs, 10000u);
    musb_def p = packetOf(dev->writes().at(0));
    EXPECT_EQ(tagOf(p), "RxCmd");
    EXPECT_EQ(p.cmdCode, 4);
    EXPECT_EQ(p.blockKb, 32);

    // Without it: a failed read.
    dev->answerPass();
    dev->answerPass();
    EXPECT_EQ(cusb.UserRead(0, 0x8000, 0x8000), 3u);
}

// ---- core and work areas -----------------------------------------------------------------

TEST_F(Blocks, AreaWriteChecksumsByBlockSize)
{
    std::memset(outBuff32k, 0xFF, sizeof outBuff32k);
    struct {
        uint32_t len;
        uint32_t sum;
    } cases[] = {
        {2048, 0xFFFFF800u}, // -2048: signed sum of the bytes sent
        {4096, 0},           // 4 and 8 KiB carry no checksum
        {8192, 0},
        {32768, 0xFFFF8000u}, // -32768, a uniform block is sent all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        dev->log.clear();
        dev->answerPass();
        EXPECT_EQ(cusb.CoreWrit(coreAppStart, coreAppStart + c.len, 0x10000), 0u);
        auto w = dev->writes();
        ASSERT_EQ(w.size(), 2u);
        musb_def p = packetOf(w[0]);
        EXPECT_EQ(p.cmdCode, 10);
        // The block size comes from the address range, end minus start: a range of 2048 bytes
        // gives 2.
        EXPECT_EQ(p.blockKb, c.len / 1024);
        EXPECT_EQ(uint32_t(p.checkSum), c.sum);
        EXPECT_EQ(p.fillFlag, 0);
        EXPECT_EQ(uint32_t(p.totalLen), 0x10000u);
        EXPECT_EQ(w[1].length, int(c.len));
        EXPECT_EQ(w[1].timeoutMs, 2000u);
        auto r = dev->readRequests();
        ASSERT_EQ(r.size(), 1u) << "no final reply is read";
        EXPECT_EQ(r[0].timeoutMs, 300u);
    }
}

// Each byte counts as -128 to 127 and the total is returned as an unsigned 32-bit value. The first
// 2048 bytes give 127 - 128 + 5 = 4; the full length also reaches the byte at offset 2048 and adds
// 0x44.
TEST_F(Blocks, SignedSumMixesSigns)
{
    std::memset(outBuff32k, 0, sizeof outBuff32k);
    outBuff32k[0] = 0x7F; // +127
    outBuff32k[1] = 0x80; // -128
    outBuff32k[2] = 0x05;
    outBuff32k[2048] = 0x44; // past a 2 KiB block
    EXPECT_EQ(Get_outBuff32k_signedSum(2048), 4u);
    EXPECT_EQ(Get_outBuff32k_signedSum(32768), 4u + 0x44u);
}

// In the core and work areas the code of a failed data phase depends on the block size, and it is
// the same for reading and writing. The order is not by size: 32 KiB gives 3, then 2, 4 and 8 KiB
// give 4, 5 and 6.
TEST_F(Blocks, AreaDataPhaseFailuresNameTheBlockSize)
{
    struct {
        uint32_t len;
        uint32_t result;
    } cases[] = {{32768, 3}, {2048, 4}, {4096, 5}, {8192, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        dev->reads.clear();
        dev->writeResults.clear();
        dev->acceptNextWrite();
        // One byte short of the block is already a failure.
        dev->failNextWrite(int(c.len) - 1);
        dev->answerPass();
        EXPECT_EQ(cusb.WorkWrit(workSettingsStart, workSettingsStart + c.len, c.len), c.result);

        dev->reads.clear();
        dev->answerPass();
        dev->answerBytes(c.len - 1);
        EXPECT_EQ(cusb.WorkRead(workSettingsStart, workSettingsStart + c.len, c.len), c.result);
        // A read accepts the exact length and one byte more, as the chip reads do.
        for (int extra : {0, 1}) {
            dev->answerPass();
            dev->answerBytes(c.len + extra);
            EXPECT_EQ(cusb.CoreRead(coreMainStart, coreMainStart + c.len, c.len), 0u);
        }
    }
    // Failures before the data phase do not depend on the block size: 1 for the packet, 2 for a
    // missing first reply.
    dev->reads.clear();
    dev->writeResults.clear();
    dev->failNextWrite();
    EXPECT_EQ(cusb.CoreWrit(coreAppStart, coreAppStart + 0x8000, 0x10000), 1u);
    dev->answerTimeout();
    EXPECT_EQ(cusb.CoreWrit(coreAppStart, coreAppStart + 0x8000, 0x10000), 2u);
    dev->answerTimeout();
    EXPECT_EQ(cusb.CoreRead(coreAppStart, coreAppStart + 0x8000, 0x10000), 2u);
}

// The request is one byte larger than the block at this size too, 2049 for 2 KiB, so the margin is
// not tied to the 32 KiB case.
TEST_F(Blocks, AreaReadAsksOneByteMore)
{
    dev->answerFail(); // content of the first reply is not examined
    dev->answerBytes(2048, 0x6B);
    EXPECT_EQ(cusb.WorkRead(workAppOptionStart, workAppOptionEnd, 2048), 0u);
    auto r = dev->readRequests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].timeoutMs, 1000u);
    EXPECT_EQ(r[1].length, 2049);
    EXPECT_EQ(r[1].timeoutMs, 2000u);
    EXPECT_EQ(inBuff32k[2047], 0x6B);
    musb_def p = packetOf(dev->writes().at(0));
    EXPECT_EQ(tagOf(p), "RxCmd");
    EXPECT_EQ(p.cmdCode, 12);
    EXPECT_EQ(p.blockKb, 2);
}

// The size is checked before anything is sent. The empty log matters as much as the non-zero
// result: the programmer must not receive a command whose data will never follow.
TEST_F(Blocks, AreaBlocksWithoutADataPhaseAreRefused)
{
    // 128 KiB, 16 KiB, 1 KiB and a reversed range cannot travel as one block.
    struct {
        uint32_t start, end;
    } cases[] = {{coreUpdateStart, coreUpdateEnd},
                 {0x08010000, 0x08014000},
                 {0x08010000, 0x08010400},
                 {0x08018000, 0x08010000}};
    for (const auto& c : cases) {
        dev->log.clear();
        EXPECT_NE(cusb.CoreWrit(c.start, c.end, 0), 0u);
        EXPECT_NE(cusb.CoreRead(c.start, c.end, 0), 0u);
        EXPECT_TRUE(dev->log.empty());
    }
}

// The last argument picks the area and with it the pair of command codes; the rest of the call is
// the same. Values above 2 are refused without any traffic.
TEST_F(Blocks, FreeFunctionsSelectTheArea)
{
    struct {
        uint32_t area;
        uint8_t writeCode, readCode;
    } cases[] = {{0, 10, 9}, {1, 13, 12}, {2, 5, 4}};
    for (const auto& c : cases) {
        dev->log.clear();
        // One reply serves each of the areas: core and work read it as their first reply, the user
        // area as its final one.
        dev->answerPass();
        EXPECT_EQ(CoreWrit1(0x08010000, 0x08018000, 0x10000, c.area), 0u);
        dev->answerPass();
        dev->answerBytes(32768);
        EXPECT_EQ(CoreRead1(0x08010000, 0x08018000, 0x10000, c.area), 0u);
        auto w = dev->writes();
        // Two transfers from the write, packet and data, and one from the read. This puts the read
        // packet at index 2.
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(tagOf(packetOf(w[0])), "TxCmd");
        EXPECT_EQ(packetOf(w[0]).cmdCode, c.writeCode);
        EXPECT_EQ(tagOf(packetOf(w[2])), "RxCmd");
        EXPECT_EQ(packetOf(w[2]).cmdCode, c.readCode);
    }
    dev->log.clear();
    EXPECT_NE(CoreWrit1(0x08010000, 0x08018000, 0x10000, 3), 0u);
    EXPECT_NE(CoreRead1(0x08010000, 0x08018000, 0x10000, 3), 0u);
    EXPECT_TRUE(dev->log.empty());
}

// ---- settings record ---------------------------------------------------------------------------

TEST_F(Blocks, OptionDownLoadSendsTheSettingsRecord)
{
    // XOR with a constant keeps neighbouring bytes different, so a copy that is shifted by a few
    // bytes cannot compare equal.
    for (size_t i = 0; i < sizeof wusb; ++i)
        reinterpret_cast<uint8_t*>(&wusb)[i] = uint8_t(i ^ 0x5C);
    dev->answerFail(); // the first and final replies are not examined
    dev->answerFail();
    EXPECT_EQ(cusb.OptionDownLoad(), 0u);
    auto w = dev->writes();
    ASSERT_EQ(w.size(), 2u);
    musb_def p = packetOf(w[0]);
    EXPECT_EQ(tagOf(p), "TxCmd");
    EXPECT_EQ(p.cmdCode, 15);
    EXPECT_EQ(p.blockKb, 2);
    EXPECT_EQ(uint32_t(p.startAddr), 0u);
    EXPECT_EQ(uint32_t(p.endAddr), 0u);
    EXPECT_EQ(uint32_t(p.totalLen), 0u);
    EXPECT_EQ(w[1].length, 2048);
    EXPECT_EQ(w[1].timeoutMs, 500u);
    EXPECT_EQ(std::memcmp(w[1].data.data(), &wusb, 2048), 0);
    EXPECT_EQ(std::memcmp(outBuff32k, &wusb, 2048), 0);
    auto r = dev->readRequests();
    EXPECT_EQ(r[0].timeoutMs, 300u);
    EXPECT_EQ(r[1].timeoutMs, 500u);

    // The content of the replies is ignored, but not their length or absence: a 65-byte final
    // reply gives 3, the same as no reply.
    struct {
        std::function<void(ScriptTransport*)> script;
        uint32_t result;
    } cases[] = {
        {[](ScriptTransport* d) { d->failNextWrite(); }, 1},
        {[](ScriptTransport* d) { d->answerTimeout(); }, 1},
        {[](ScriptTransport* d) {
             d->acceptNextWrite();
             d->failNextWrite();
             d->answerPass();
         },
         2},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerTimeout();
         },
         3},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerBytes(65);
         },
         3},
    };
    for (auto& c : cases) {
        dev->reads.clear();
        dev->writeResults.clear();
        c.script(dev);
        EXPECT_EQ(cusb.OptionDownLoad(), c.result);
    }
}

// Reading the record back takes 2048 or 2049 bytes. Less gives 2, and a failed packet or missing
// reply gives 1.
TEST_F(Blocks, OptionUpLoad)
{
    struct {
        std::function<void(ScriptTransport*)> script;
        uint32_t result;
    } cases[] = {
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerBytes(2048);
         },
         0},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerBytes(2049);
         },
         0},
        {[](ScriptTransport* d) {
             d->answerPass();
             d->answerBytes(2047);
         },
         2},
        {[](ScriptTransport* d) { d->answerTimeout(); }, 1},
        {[](ScriptTransport* d) { d->failNextWrite(); }, 1},
    };
    for (auto& c : cases) {
        dev->reads.clear();
        dev->writeResults.clear();
        dev->log.clear();
        c.script(dev);
        EXPECT_EQ(cusb.OptionUpLoad(), c.result);
    }
    // The log holds the last case alone, whose write failed. The script records a packet even when
    // it reports the write as failed, so the layout can still be checked.
    musb_def p = packetOf(dev->writes().at(0));
    EXPECT_EQ(tagOf(p), "RxCmd");
    EXPECT_EQ(p.cmdCode, 16);
    EXPECT_EQ(p.blockKb, 2);
}

} // namespace
