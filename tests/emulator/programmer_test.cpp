// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated programmer through the real programmer link: replies, chip
// semantics as the host sees them, long commands, faults, serial numbers.
#include "emulator/programmer_replies.h"
#include "fixture.h"

#include <algorithm>
#include <numeric>

using namespace emu;

namespace {

// The low byte of i * 7 repeats after 256 bytes, so the page number is mixed in to make
// neighbouring pages differ. With seed 3, byte 0 is 3 and byte 256 is 2. The block is never
// uniform, so it travels as data and not as a fill flag.
std::vector<uint8_t> pattern(uint32_t seed)
{
    std::vector<uint8_t> b(usbBlockLen);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t((i * 7 + seed) ^ (i >> 8));
    return b;
}

} // namespace

// One field set three ways: the digits 1, 2, 3 must come back as the number 123 and inside the
// text as 1.23. The second start uses the default configuration to check the kind and the blank
// name.
TEST_F(EmulatedProgrammer, VersionsReplyNamesKindVersionCapacityAndApplication)
{
    ProgrammerConfig cfg;
    cfg.hwKind = 'N';
    cfg.coreDigits = {1, 2, 3};
    cfg.capacity = 100u << 20;
    cfg.initialApp = "SPI25X";
    start(cfg);
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(inBuff64[rplHwKind], 'N');
    EXPECT_EQ(replyVersionNumber(inBuff64), 123u);
    EXPECT_EQ(replyCapacity(inBuff64), 100u << 20);
    // Compared as a C string, so the reply must also hold a zero right behind the text.
    EXPECT_STREQ(reinterpret_cast<const char*>(inBuff64), "T32N 1.23");
    // The name is padded with spaces and not ended by a zero, so the length is given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inBuff64 + rplAppName), 6), "SPI25X");
    for (size_t i = rplAppNamePadFirst; i <= rplAppNamePadLast; ++i)
        EXPECT_EQ(inBuff64[i], ' ') << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inBuff64 + rplInfoText), 5), "EMU01");
    for (size_t i = rplInfoPadFirst; i <= rplInfoPadLast; ++i)
        EXPECT_EQ(inBuff64[i], ' ') << i;

    start({});
    ASSERT_EQ(cusb.ReadVersions(), 0u);
    EXPECT_EQ(inBuff64[rplHwKind], 'H');
    for (size_t i = rplAppName; i < rplAppName + rplAppNameLen; ++i)
        EXPECT_EQ(inBuff64[i], ' ') << "no application: spaces, " << i;
}

// Writes one mixed and one uniform block, leaves a third erased, and reads all three back. The log
// then tells which of them crossed the link as data.
TEST_F(EmulatedProgrammer, BlocksRoundTripAndUniformBlocksTravelAsFillFlags)
{
    const auto chip = norParams();
    start({}, &chip);
    sendSettings(1, chip.size);
    ASSERT_EQ(cusb.ObjInit(), 0u);
    const auto data = pattern(3);
    EXPECT_EQ(writeBlock(0, data), 0u);
    EXPECT_EQ(writeBlock(32768, std::vector<uint8_t>(usbBlockLen, 0x00)), 0u);
    // Starts at a failing value, so the 0 expected below must have been stored by the read.
    uint32_t r = 1;
    EXPECT_EQ(readBlock(0, &r), data);
    EXPECT_EQ(r, 0u);
    // Spoils the host's buffer beforehand. No data arrive for a uniform block, so the zeros must
    // have been filled in from the reply, and old content cannot pass for them.
    std::memset(inBuff32k, 0x77, usbBlockLen);
    EXPECT_EQ(readBlock(32768, &r), std::vector<uint8_t>(usbBlockLen, 0x00));
    EXPECT_EQ(inBuff64[rplFillFlag], fillFlagUniform) << "no data phase for a uniform block";
    // This block was never written; erased flash is uniform as well and comes back as a fill
    // value.
    EXPECT_EQ(readBlock(65536, &r), std::vector<uint8_t>(usbBlockLen, 0xFF));
    EXPECT_EQ(inBuff64[rplFillValue], 0xFF);
    // Only the one non-uniform block went over the wire in each direction.
    size_t outBlocks = 0, inBlocks = 0;
    // Each comparison adds 0 or 1. Just full blocks are counted, which leaves out the settings
    // record sent earlier.
    for (const auto& e : prog->transferLog()) {
        outBlocks += e.kind == TransferLogEntry::OutData && e.length == usbBlockLen;
        inBlocks += e.kind == TransferLogEntry::InData && e.length == usbBlockLen;
    }
    EXPECT_EQ(outBlocks, 1u);
    EXPECT_EQ(inBlocks, 1u);
    EXPECT_EQ(cusb.ObjUnInit(), 0u);
}

// Programming can turn a 1 into a 0 but not back: 0x0F followed by 0xF0 leaves 0x0F & 0xF0 = 0x00,
// while 0x5A written twice stays 0x5A. The second write still reports success, so the read-back is
// what shows the loss.
TEST_F(EmulatedProgrammer, ProgrammingWithoutEraseCannotSetBits)
{
    const auto chip = norParams();
    start({}, &chip);
    sendSettings(1, chip.size);
    std::vector<uint8_t> a(usbBlockLen, 0x0F), b(usbBlockLen, 0xF0);
    a[1] = b[1] = 0x5A; // not uniform, so the data travel
    EXPECT_EQ(writeBlock(0, a), 0u);
    EXPECT_EQ(writeBlock(0, b), 0u) << "the part accepts the block";
    const auto got = readBlock(0);
    EXPECT_EQ(got[0], 0x00);
    EXPECT_EQ(got[1], 0x5A);
    ASSERT_EQ(cusb.ObjErase(), 0u);
    EXPECT_EQ(readBlock(0), std::vector<uint8_t>(usbBlockLen, 0xFF));
}

// The programmer's own areas are flash too: a write without an erase can
// only clear bits. Work and core writes have no final reply, the user
// area's passes (its serial flash does not report it): only the read-back
// shows the damage.
TEST_F(EmulatedProgrammer, TheProgrammersOwnAreasKeepOldAndNewWithoutAnErase)
{
    // Plain function pointers are enough, as the lambdas below capture nothing and reach the link
    // through the global cusb. This lets one loop run the same steps on all three areas.
    struct Area {
        const char* name;
        uint32_t start, size;
        uint32_t (*erase)(uint32_t, uint32_t);
        uint32_t (*write)(uint32_t, uint32_t, uint32_t);
        uint32_t (*read)(uint32_t, uint32_t, uint32_t);
    };
    const Area areas[] = {
        {"work", workAppOptionStart, 2048, [](uint32_t s, uint32_t e) { return cusb.WorkErase(s, e); },
         [](uint32_t s, uint32_t e, uint32_t t) { return cusb.WorkWrit(s, e, t); },
         [](uint32_t s, uint32_t e, uint32_t t) { return cusb.WorkRead(s, e, t); }},
        {"core", coreAppStart, usbBlockLen, [](uint32_t s, uint32_t e) { return cusb.CoreErase(s, e); },
         [](uint32_t s, uint32_t e, uint32_t t) { return cusb.CoreWrit(s, e, t); },
         [](uint32_t s, uint32_t e, uint32_t t) { return cusb.CoreRead(s, e, t); }},
        {"user", 0, usbBlockLen, [](uint32_t s, uint32_t e) { return cusb.UserErase(s, e); },
         [](uint32_t s, uint32_t e, uint32_t t) { return cusb.UserWrit(s, e, t); },
         [](uint32_t s, uint32_t e, uint32_t t) { return cusb.UserRead(s, e, t); }},
    };
    start({});
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        // The patterns are made at full block length and cut to the area, which for the work area
        // is 2 KiB.
        std::vector<uint8_t> first = pattern(1), second = pattern(2), both(a.size);
        first.resize(a.size);
        second.resize(a.size);
        for (size_t i = 0; i < a.size; ++i)
            both[i] = first[i] & second[i];
        // Guards the test itself: if old AND new equalled the new data, a forgotten erase would
        // leave no trace.
        ASSERT_NE(both, second);
        // Expects success for the overwrite too. The buffer behind a short area is set to 0xFF so
        // that nothing from an earlier round remains, and the lock is held from filling the shared
        // buffer until it is sent.
        auto write = [&](const std::vector<uint8_t>& data) {
            usbLinkLock lock;
            std::memset(outBuff32k, 0xFF, usbBlockLen);
            std::memcpy(outBuff32k, data.data(), data.size());
            EXPECT_EQ(a.write(a.start, a.start + a.size, a.size), 0u);
        };
        // Copies the result out while the lock is still held, since the next read reuses the same
        // buffer.
        auto readBack = [&] {
            usbLinkLock lock;
            EXPECT_EQ(a.read(a.start, a.start + a.size, a.size), 0u);
            return std::vector<uint8_t>(inBuff32k, inBuff32k + a.size);
        };
        ASSERT_EQ(a.erase(a.start, a.start + a.size), 0u);
        write(first);
        EXPECT_EQ(readBack(), first);
        write(second); // the erase forgotten
        EXPECT_EQ(readBack(), both) << "old AND new";
        // Looks at the emulated memory directly, so a fault of the read command could not hide or
        // imitate the damage.
        EXPECT_EQ(prog->readMemory(a.start, a.size), both);
        ASSERT_EQ(a.erase(a.start, a.start + a.size), 0u);
        write(second);
        EXPECT_EQ(readBack(), second);
    }
}

// Before it works on the array the application reads the SPI NOR part's
// ID: a record that claims more than the ID's capacity code tells is
// refused there (the ID itself is read with any record, as detection
// needs). A part whose ID does not tell its size is taken at the record's
// word, and its address decoder wraps: past its end every command lands at
// its start again.
TEST_F(EmulatedProgrammer, ARecordLargerThanTheChipIsRefusedOrWrapsAsThePartDecodes)
{
    // The top byte of the ID is the capacity code: 0x17 is 23, and 2 to the power 23 is 8 MiB.
    const auto chip = norParams(8u << 20); // ID 0x1740EF: 8 MiB
    start({}, &chip);
    const auto data = pattern(4);
    // A record equal to the part or smaller fits. Twice the size does not, nor does the largest
    // positive 32-bit value, which also tries the size comparison near its limits.
    struct Case {
        uint32_t recordSize;
        bool fits;
    } cases[] = {{8u << 20, true}, {4u << 20, true}, {16u << 20, false}, {0x7FFFFFFF, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.recordSize);
        sendSettings(chipTypeSpiNor, k.recordSize);
        ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
        EXPECT_EQ(replyIdValue(inBuff64), 0x1740EFu) << "the ID answers whatever the record";
        uint32_t r = 0;
        // The data are ignored; just the result matters here.
        readBlock(0, &r);
        EXPECT_EQ(r == 0, k.fits) << "block read";
        // An address of 8 MiB is the first one past the part. It fails with all four records, for
        // the two small ones because it also lies outside the record.
        EXPECT_EQ(writeBlock(8u << 20, data) == 0, false) << "nothing past the chip";
        EXPECT_EQ(cusb.ObjBlank() == 0, k.fits);
    }
    // The chip was erased at the start, so a single byte other than 0xFF would mean that one of
    // the refused writes had landed.
    prog->withChip([](Chip* c) {
        EXPECT_TRUE(std::all_of(c->memory().begin(), c->memory().end(), [](uint8_t b) { return b == 0xFF; }));
    });

    auto odd = norParams(1u << 20);
    odd.id = 0x4125BF; // SST numbering: the ID tells no size
    start({}, &odd);
    // The record claims twice the real size. Since the ID cannot contradict it, commands up to 2
    // MiB are accepted.
    sendSettings(chipTypeSpiNor, 2u << 20);
    const auto wrapped = pattern(9);
    // Address 0x108000 modulo the 1 MiB of the part is 0x8000.
    EXPECT_EQ(writeBlock((1u << 20) + 0x8000, wrapped), 0u);
    prog->withChip([&](Chip* c) {
        EXPECT_TRUE(std::equal(wrapped.begin(), wrapped.end(), c->memory().begin() + 0x8000))
            << "written at 32 KiB";
    });
    EXPECT_EQ(readBlock(0x8000), wrapped);
    EXPECT_EQ(readBlock((1u << 20) + 0x8000), wrapped) << "read wrapped";
    // The blank check past the end finds the block at its wrapped place and
    // names the address as the host sent it.
    wusb.startAddr = 1u << 20;
    wusb.programEnd = 0;
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_NE(inBuff64[rplBlankFail], 0);
    EXPECT_EQ(replyBlankAddr(inBuff64), (1u << 20) + 0x8000u);
    EXPECT_EQ(inBuff64[rplBlankValue], wrapped[0]);
    // An erase of the upper half erases the lower half, which is all there is.
    ASSERT_EQ(cusb.ObjEraseSmart(), 0u);
    // Back to the start of the part, so that the check covers the real addresses as well as the
    // wrapped ones.
    wusb.startAddr = 0;
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0);
}

// The host sends and reads full 32 KiB blocks even for a 256-byte part. The first 256 bytes are
// kept, and the rest of the block must not overwrite them by wrapping round.
TEST_F(EmulatedProgrammer, SmallEepromTakesOnlyItsSizeAndReadsWrapped)
{
    ChipParams p;
    p.kind = ChipKind::I2cEeprom;
    p.size = 256;
    start({}, &p);
    sendSettings(3, 256);
    std::vector<uint8_t> block(usbBlockLen, 0xFF);
    for (int i = 0; i < 256; ++i)
        block[i] = uint8_t(i);
    EXPECT_EQ(writeBlock(0, block), 0u);
    const auto got = readBlock(0);
    // The step of 997 is no multiple of 256, so each probe lands elsewhere in the part: 0, then
    // 997 % 256 = 229, and so on.
    for (size_t i = 0; i < got.size(); i += 997)
        EXPECT_EQ(got[i], uint8_t(i % 256)) << i;
    EXPECT_EQ(cusb.ObjErase(), 3u) << "a 24xx part has no erase";
}

// Two bytes with different values are planted, so that address and value together show that the
// lower one was reported.
TEST_F(EmulatedProgrammer, BlankCheckReportsTheFirstByteThatIsNotBlank)
{
    const auto chip = norParams();
    start({}, &chip);
    sendSettings(1, chip.size);
    std::vector<uint8_t> block(usbBlockLen, 0xFF);
    block[0x1000] = 0x00;
    block[0x2000] = 0x12;
    EXPECT_EQ(writeBlock(0, block), 0u);
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_NE(inBuff64[rplBlankFail], 0);
    EXPECT_EQ(replyBlankAddr(inBuff64), 0x1000u);
    EXPECT_EQ(inBuff64[rplBlankValue], 0x00);
    ASSERT_EQ(cusb.ObjEraseSmart(), 0u);
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0);
}

// A read ID command passes whether or not the chip answers, and the ID value alone tells the
// difference. The erase and the write fail outright. Each case starts a new programmer and chip.
TEST_F(EmulatedProgrammer, AChipThatSendsNothingBackGetsTheFailedReadMarkAndFailsItsWork)
{
    struct Case {
        uint8_t rated;   // chip's supply, tenths of a volt
        uint8_t record;  // settings record's voltage code
        uint8_t working; // working voltage command, 0 = none sent
        bool mute;
        bool answers;
    };
    // A 3.3 V part answers at 3.0 and 3.5 V but not at 2.5 or 5.0 V, and a 1.8 V part is silent at
    // 2.0 V already. A rating of 0 sets no limit. In the fifth case the record says 3.3 V, and the
    // working voltage sent later brings the part back to 1.8 V.
    const Case cases[] = {
        {18, 18, 0, false, true},  {18, 33, 0, false, false}, {18, 0, 0, false, false}, // 0 supplies 3.3 V
        {18, 20, 0, false, false}, {18, 33, 18, false, true}, {33, 30, 0, false, true},
        {33, 35, 0, false, true},  {33, 25, 0, false, false}, {33, 50, 0, false, false},
        {0, 50, 0, false, true},   {0, 33, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.rated) << " " << int(c.record) << " " << int(c.working)
                                          << (c.mute ? " mute" : ""));
        ChipParams p = norParams();
        p.voltage = c.rated;
        p.mute = c.mute;
        start({}, &p);
        // Has to be set before the record is sent, as the programmer acts on the copy it received.
        wusb.voltageCode = c.record;
        sendSettings(1, p.size);
        // Comes after the settings record, so that this voltage is the last one the programmer was
        // told.
        if (c.working) {
            ASSERT_EQ(cusb.ObjWritWorkVolt(c.working), 0u);
        }
        ASSERT_EQ(cusb.ObjReadID_9F(), 0u) << "the read itself passes";
        // The mark 0xFFFFFE differs from the 0xFFFFFF of an empty socket, so the host can tell a
        // silent chip from floating lines.
        EXPECT_EQ(replyIdValue(inBuff64), c.answers ? 0x1440EFu : 0xFFFFFEu);
        EXPECT_EQ(cusb.ObjErase() == 0, c.answers);
        EXPECT_EQ(writeBlock(0, pattern(1)) == 0, c.answers);
        TearDown();
    }

    // An older part knows only the 0x90 read; it works otherwise.
    ChipParams p = norParams();
    // The 0x9F read gets the failed read mark although the chip works. The mark by itself
    // therefore does not prove a dead chip, and the erase below must still pass.
    p.idCommand = 0x90;
    p.id90 = 0x13EF;
    start({}, &p);
    sendSettings(1, p.size);
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0xFFFFFEu);
    ASSERT_EQ(cusb.ObjReadID_90(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0x13EFu);
    EXPECT_EQ(cusb.ObjErase(), 0u);
}

TEST_F(EmulatedProgrammer, NandProgrammingSkipsFactoryBadBlocks)
{
    ChipParams p;
    p.kind = ChipKind::SpiNand;
    p.id = 0x21AAEF;
    p.size = 1u << 20;
    // Block 1 of 8, each 128 KiB. Logical blocks from 1 on move up by one physical block.
    p.badBlocks = {1};
    start({}, &p);
    nandSettings(p);
    sendSettings(2, p.size);
    const auto data = pattern(9);
    // Host block 4 (offset 128 KiB) is the first block of logical NAND block 1,
    // which lands in physical block 2 since block 1 is bad.
    EXPECT_EQ(writeBlock(131072, data), 0u);
    // The read must skip the same block as the write did; otherwise it would return the bad
    // block's zeros.
    EXPECT_EQ(readBlock(131072), data);
    prog->withChip([&](Chip* c) {
        // The bad block holds 0x00 from the start. That also gives the blank check below something
        // to trip over if it failed to leave the block out.
        EXPECT_EQ(c->memory()[131072], 0x00) << "the bad block is untouched";
        EXPECT_EQ(c->memory()[2 * 131072], data[0]);
    });
    ASSERT_EQ(cusb.ObjErase(), 0u);
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0) << "bad blocks are left out of the blank check";
}

// A long command is split in two calls: the first sends it and gives up with 2, and the second
// only waits for the reply. The time scale is changed between commands to make each of them
// outlast the first read.
TEST_F(EmulatedProgrammer, LongCommandsTimeOutFirstAndTheWaitGetsTheResult)
{
    const auto chip = norParams(4u << 20); // 1 s of erase, 1.6 s of blank check at these scales
    ProgrammerConfig cfg;
    cfg.timeScale = 0.1;
    start(cfg, &chip);
    sendSettings(1, chip.size);
    EXPECT_EQ(cusb.ObjErase(), 2u) << "no reply within the first read";
    // Collects the reply of the erase already under way. Sending the erase again would put a
    // second command, and a second reply, in the queue.
    EXPECT_EQ(cusb.ObjEraseWaitRet(80000), 0u);
    prog->setTimeScale(1.0);
    EXPECT_EQ(cusb.ObjBlank(), 2u);
    EXPECT_EQ(cusb.ObjBlankRet(8000), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0);
    // An uncollected reply would be read here as the answer to the status query.
    EXPECT_EQ(cusb.ReadStatus(), 0u) << "back in step afterwards";
    prog->setTimeScale(0);
    EXPECT_EQ(cusb.ObjErase(), 0u) << "instant at scale 0";
}

TEST_F(EmulatedProgrammer, PacketsSentDuringALongCommandAreAnsweredAfterIt)
{
    const auto chip = norParams(4u << 20);
    ProgrammerConfig cfg;
    cfg.timeScale = 0.1; // 1 s of erase
    start(cfg, &chip);
    sendSettings(1, chip.size);
    // Exchanges are counted from the moment the script is set, so the settings sent before do not
    // count. The erase is number 1 and the status query number 2. Without the mark the two replies
    // could not be told apart.
    ASSERT_TRUE(prog->setFaultScript("nopass@2")); // marks the status reply
    // Held for the whole sequence, because the transport is used directly below and nothing else
    // may send or read in between.
    usbLinkLock lock;
    ASSERT_EQ(cusb.ObjErase(), 2u);
    // A status query now waits in the programmer until the erase has answered.
    uint8_t pkt[usbPacketLen] = {};
    std::memcpy(pkt, usbStCmd, usbTagLen);
    // Written past the link, whose own status call would read a reply at once and get the one that
    // belongs to the erase.
    ASSERT_EQ(transport->bulkWrite(usbEndpointOut, pkt, usbPacketLen, toPacketWrite), int(usbPacketLen));
    uint8_t reply[usbReplyAskLen];
    ASSERT_EQ(transport->bulkRead(usbEndpointIn, reply, usbReplyAskLen, 20000), int(usbPacketLen));
    EXPECT_TRUE(replyPasses(reply)) << "first the erase";
    ASSERT_EQ(transport->bulkRead(usbEndpointIn, reply, usbReplyAskLen, 20000), int(usbPacketLen));
    EXPECT_FALSE(replyPasses(reply)) << "then the status query";
}

// The write returns 3 while the part is still busy, and the separate wait then gets the final
// reply. The data are intact although the first call did not succeed, so 3 from a block write does
// not prove that nothing was programmed.
TEST_F(EmulatedProgrammer, ASlowEepromBlockIsAnsweredToTheExtraWait)
{
    ChipParams p;
    p.kind = ChipKind::I2cEeprom;
    p.size = 64u << 10; // 24C512: 32 KiB take about 2 s (128-byte pages, 400 kHz), 6.2 s at scale 3
    ProgrammerConfig cfg;
    cfg.timeScale = 3.0;
    start(cfg, &p);
    sendSettings(3, p.size);
    const auto data = pattern(2);
    EXPECT_EQ(writeBlock(0, data), 3u) << "no final reply within its time-out";
    EXPECT_EQ(cusb.ObjWritRet(16000), 0u);
    // Makes the read instant, so that the slow scale cannot make it time out as well.
    prog->setTimeScale(0);
    EXPECT_EQ(readBlock(0), data);
}

TEST_F(EmulatedProgrammer, TransfersArriveInPiecesOfWholePackets)
{
    const auto chip = norParams();
    // 32768 is not a multiple of 192: after 170 pieces 128 bytes remain. The last piece is then
    // shorter than the others but still made of whole packets, and must not be taken for the end
    // of a cut transfer.
    for (size_t chunk : {size_t(64), size_t(192), size_t(16384)}) {
        start({}, &chip);
        transport->setWriteChunk(chunk);
        sendSettings(1, chip.size);
        // Another seed for each size, so that data from an earlier round would not match.
        const auto data = pattern(uint32_t(chunk));
        EXPECT_EQ(writeBlock(0, data), 0u) << chunk;
        EXPECT_EQ(readBlock(0), data) << chunk;
        EXPECT_EQ(cusb.ReadStatus(), 0u) << chunk;
    }
}

// Walks one programmer through its states in order: chip not prepared, prepared, bad contact,
// empty socket. Later steps depend on what the earlier ones left behind.
TEST_F(EmulatedProgrammer, IdentificationPinsAndRegisters)
{
    auto chip = norParams();
    start({}, &chip);
    // The command passes even so. The host has to look at the value, where all ones means that
    // nothing drove the line.
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0xFFFFFFu) << "an unprepared chip does not answer";
    sendSettings(1, chip.size);
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0x1440EFu);
    ASSERT_EQ(cusb.ObjReadID_90(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0x13EFu);
    ASSERT_EQ(cusb.ObjReadPin(), 0u);
    EXPECT_EQ(inBuff64[rplPinCode], 0xFF);
    ASSERT_EQ(cusb.ObjUnInit(), 0u);
    EXPECT_EQ(inBuff64[rplPinCode], 0xFF) << "the release repeats the bytes of the reply before";
    ASSERT_EQ(cusb.ObjInit(), 0u);
    // A faulty pin clears its bit in the code: 0xFF without 0x40 is 0xBF.
    prog->setBadPins(0x40);
    ASSERT_EQ(cusb.ObjReadPin(), 0u);
    EXPECT_EQ(inBuff64[rplPinCode], 0xBF);

    wusb.configReg1 = 0x1C;
    wusb.configReg2 = 0x02;
    wusb.configReg3 = 0x60;
    ASSERT_EQ(cusb.ObjWritCfg(), 0u);
    ASSERT_EQ(cusb.ObjReadCfg(), 0u);
    EXPECT_EQ(inBuff64[rplCfgBytes], 0x1C);
    // Tries to set the two lowest bits as well. They are the part's own status bits, so 0x1F reads
    // back as 0x1C.
    wusb.configReg1 = 0x1F;
    ASSERT_EQ(cusb.ObjWritCfg(), 0u);
    ASSERT_EQ(cusb.ObjReadCfg(), 0u);
    EXPECT_EQ(inBuff64[rplCfgBytes], 0x1C) << "BUSY and WEL stay as the part set them";
    EXPECT_EQ(inBuff64[rplCfgBytes + 1], 0x02);
    EXPECT_EQ(inBuff64[rplCfgBytes + 2], 0x60);

    ASSERT_EQ(cusb.ObjReadUID_4B(), 0u);
    std::array<uint8_t, 8> uid{};
    std::copy(inBuff64 + rplUidBytes, inBuff64 + rplUidBytes + rplUidLen, uid.begin());
    // Compared with the chip's own value, so the test holds whatever ID the chip was created with.
    prog->withChip([&](Chip* c) { EXPECT_EQ(uid, c->uniqueId()); });
    ASSERT_EQ(cusb.ObjReadWorkVolt(), 0u);
    EXPECT_EQ(inBuff64[32], defaultWorkVoltage);
    // Given in tenths of a volt: 18 is 1.8 V.
    ASSERT_EQ(cusb.ObjWritWorkVolt(18), 0u);
    ASSERT_EQ(cusb.ObjReadWorkVolt(), 0u);
    EXPECT_EQ(inBuff64[32], 18);

    // Empty socket: ID lines float high, only the ground pin answers.
    prog->removeChip();
    // Preparing fails without a chip, yet the ID and pin reads below still pass, since they report
    // the state of the lines.
    EXPECT_EQ(cusb.ObjInit(), 3u);
    ASSERT_EQ(cusb.ObjReadID_9F(), 0u);
    EXPECT_EQ(replyIdValue(inBuff64), 0xFFFFFFu);
    ASSERT_EQ(cusb.ObjReadPin(), 0u);
    EXPECT_EQ(inBuff64[rplPinCode], pinCodeEmptySpi);
    // The code of an empty socket depends on the chip type in the settings, so it changes with
    // this record and without touching the socket.
    sendSettings(4, 128);
    ASSERT_EQ(cusb.ObjReadPin(), 0u);
    EXPECT_EQ(inBuff64[rplPinCode], pinCodeEmptyMicrowire);
    // A code set by hand takes the place of the one worked out from the socket.
    prog->setPinCode(0x55);
    ASSERT_EQ(cusb.ObjReadPin(), 0u);
    EXPECT_EQ(inBuff64[rplPinCode], 0x55);
}

// The transfer is 8 KiB whatever the part can hold. What lies beyond the part's own registers is
// accepted and dropped, and reads back as erased.
TEST_F(EmulatedProgrammer, SecurityRegistersKeepOnlyTheChipsOwnBytes)
{
    const auto chip = norParams();
    start({}, &chip);
    sendSettings(1, chip.size);
    ASSERT_EQ(cusb.ObjEraseOtpSecReg_blank(), 0u);
    {
        usbLinkLock lock;
        // The checksum covers the whole 32 KiB buffer: 8 KiB travel, the
        // rest is erased filler.
        std::memset(outBuff32k, 0xFF, usbBlockLen);
        for (size_t i = 0; i < usbSecRegLen; ++i)
            outBuff32k[i] = uint8_t(i);
        ASSERT_EQ(cusb.ObjWriteOtpSecReg(), 0u);
        ASSERT_EQ(cusb.ObjReadOtpSecReg(), 0u);
        EXPECT_EQ(inBuff32k[767], uint8_t(767));
        // Byte 768 was sent as 0x00, so the 0xFF here cannot be the data sent: this part keeps 3 *
        // 256 bytes.
        EXPECT_EQ(inBuff32k[768], 0xFF);
        EXPECT_EQ(inBuff32k[8191], 0xFF);
        // This byte never travels, but the host counts it in its sum. The programmer assumes 0xFF
        // in its place, so the two sums differ by 255.
        outBuff32k[usbSecRegLen] = 0x00; // a filler byte that is not erased
        EXPECT_EQ(cusb.ObjWriteOtpSecReg(), 4u) << "the checksum does not match";
    }
    auto bare = norParams();
    bare.secRegSize = 0;
    start({}, &bare);
    sendSettings(1, bare.size);
    EXPECT_EQ(cusb.ObjEraseOtpSecReg_blank(), 3u);
    // Removes the transfers of the settings and the failed erase, so the loop below judges the
    // read alone.
    prog->clearLog();
    EXPECT_EQ(cusb.ObjReadOtpSecReg(), 3u) << "no registers: the reply fails and no data follow";
    for (const auto& e : prog->transferLog())
        EXPECT_NE(e.kind, TransferLogEntry::InData);
}

// Covers both kinds of block, one sent as data and one uniform, and the limit set by the
// configured capacity.
TEST_F(EmulatedProgrammer, UserAreaHoldsDataUpToItsCapacity)
{
    ProgrammerConfig cfg;
    cfg.capacity = 1u << 20;
    start(cfg);
    ASSERT_EQ(cusb.UserErase(0, 1u << 20), 0u);
    // The end address is exclusive: 1 MiB is the last one allowed, and one byte more is refused.
    EXPECT_EQ(cusb.UserErase(0, (1u << 20) + 1), 3u);
    const auto data = pattern(5);
    {
        usbLinkLock lock;
        std::memcpy(outBuff32k, data.data(), usbBlockLen);
        // The third argument is the length of the whole job, the same for both of its blocks.
        ASSERT_EQ(cusb.UserWrit(0, 32768, 65536), 0u);
        std::memset(outBuff32k, 0, usbBlockLen);
        ASSERT_EQ(cusb.UserWrit(32768, 65536, 65536), 0u);
        ASSERT_EQ(cusb.UserRead(0, 32768, 65536), 0u);
        EXPECT_EQ(std::vector<uint8_t>(inBuff32k, inBuff32k + usbBlockLen), data);
        // Old content that is not zero, so the zeros below must come from this read.
        std::memset(inBuff32k, 0x77, usbBlockLen);
        ASSERT_EQ(cusb.UserRead(32768, 65536, 65536), 0u);
        EXPECT_EQ(inBuff32k[0], 0x00);
        EXPECT_EQ(inBuff32k[32767], 0x00);
        std::memcpy(outBuff32k, data.data(), usbBlockLen);
        EXPECT_NE(cusb.UserWrit((1u << 20) - 16384, (1u << 20) + 16384, 65536), 0u) << "past the capacity";
    }
    // Reads the emulated memory itself: the first block is still there after the refused write.
    EXPECT_EQ(prog->readMemory(0, 4), std::vector<uint8_t>(data.begin(), data.begin() + 4));
}

TEST_F(EmulatedProgrammer, TheSettingsRecordIsKeptAsSent)
{
    start({});
    // The record is sent by hand here, so what the programmer receives is exactly the host's
    // structure with these three fields changed.
    wusb.chipType = chipTypeSpiNor;
    wusb.chipSize = 0x400000;
    wusb.serialNumStep = 3;
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    const auto kept = prog->settings();
    ASSERT_EQ(kept.size(), 2048u);
    EXPECT_EQ(std::memcmp(kept.data(), &wusb, 2048), 0);
    usbLinkLock lock;
    // Brings the record back over the link as well, so both the stored copy and its way back are
    // compared byte for byte.
    ASSERT_EQ(cusb.OptionUpLoad(), 0u);
    EXPECT_EQ(std::memcmp(inBuff32k, &wusb, 2048), 0);
}

// ---- faults ------------------------------------------------------------------

TEST_F(EmulatedProgrammer, FaultsHitTheExchangeTheyName)
{
    // A result of 1 means that no usable reply came and 2 that the reply did not pass. The delay
    // of 1500 ms outlasts the wait for a status reply and so counts as none. A corrupted status
    // exchange still passes, and the log alone shows that the fault struck.
    struct Case {
        const char* script;
        uint32_t statusResult; // of the third exchange
    } cases[] = {{"drop@3", 1}, {"nopass@3", 2}, {"stall@3", 1}, {"delay@3=1500", 1}, {"corrupt@3", 0}};
    for (const auto& k : cases) {
        // A fresh programmer for each script, as a late or lost reply would otherwise disturb the
        // next case.
        start({});
        ASSERT_TRUE(prog->setFaultScript(k.script));
        EXPECT_EQ(cusb.ReadStatus(), 0u) << k.script;
        EXPECT_EQ(cusb.ReadStatus(), 0u) << k.script;
        EXPECT_EQ(cusb.ReadStatus(), k.statusResult) << k.script;
        bool logged = false;
        for (const auto& e : prog->transferLog())
            logged |= e.kind == TransferLogEntry::Fault && e.exchange == 3;
        EXPECT_TRUE(logged) << k.script;
    }
}

// The link repeats a block once by itself when the checksum does not match, so a single corrupted
// transfer is invisible to the caller. It gives up after the second attempt and returns 4.
TEST_F(EmulatedProgrammer, ACorruptedBlockFailsItsChecksumAndTheSecondAttemptLands)
{
    const auto chip = norParams();
    start({}, &chip);
    sendSettings(1, chip.size);
    ASSERT_TRUE(prog->setFaultScript("corrupt@1"));
    const auto data = pattern(1);
    EXPECT_EQ(writeBlock(0, data), 0u);
    EXPECT_EQ(readBlock(0), data);
    // Counts the block as sent, not as accepted: the corrupted attempt and the good one both
    // appear in the log.
    size_t sent = 0;
    for (const auto& e : prog->transferLog())
        sent += e.kind == TransferLogEntry::OutData && e.length == usbBlockLen;
    EXPECT_EQ(sent, 2u);
    // Corrupting both attempts fails the block.
    ASSERT_TRUE(prog->setFaultScript("corrupt@1,corrupt@2"));
    EXPECT_EQ(writeBlock(32768, data), 4u);
}

// The first cut lasts until the device is plugged in again, the second ends after the 30 ms given
// in the script. In both cases the host must connect again before it can talk to the device.
TEST_F(EmulatedProgrammer, CutTakesTheDeviceOffTheBus)
{
    start({});
    ASSERT_TRUE(prog->setFaultScript("cut@2"));
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    EXPECT_EQ(cusb.ReadStatus(), 1u);
    EXPECT_FALSE(prog->attached());
    EXPECT_FALSE(cusb.Connent());
    prog->replug();
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    ASSERT_TRUE(prog->setFaultScript("cut@1=30"));
    EXPECT_EQ(cusb.ReadStatus(), 1u);
    ASSERT_TRUE(waitAttached(*prog, true)) << "comes back by itself";
    ASSERT_TRUE(cusb.Connent());
    EXPECT_EQ(cusb.ReadStatus(), 0u);
}

TEST_F(EmulatedProgrammer, AFaultScriptRepeatsFromItsSeed)
{
    const auto chip = norParams();
    // Gathers all that the host can notice, results and raw reply bytes, together with the faults
    // in the log. Each run starts a new programmer, so nothing but the script and its seed can
    // make two runs differ.
    auto run = [&](const std::string& script) {
        start({}, &chip);
        sendSettings(1, chip.size);
        EXPECT_TRUE(prog->setFaultScript(script));
        std::vector<uint32_t> results;
        std::vector<uint8_t> bytes;
        // Identification only: a dropped block reply would cost its 5 s time-out.
        for (int i = 0; i < 24; ++i) {
            results.push_back(cusb.ObjReadID_9F());
            bytes.insert(bytes.end(), inBuff64, inBuff64 + 64);
        }
        std::vector<std::string> faults;
        for (const auto& e : prog->transferLog())
            if (e.kind == TransferLogEntry::Fault) faults.push_back(std::to_string(e.exchange) + e.note);
        return std::make_tuple(results, bytes, faults);
    };
    const auto a = run("drop%10,nopass%20,corrupt%25:seed=42");
    const auto b = run("drop%10,nopass%20,corrupt%25:seed=42");
    EXPECT_EQ(a, b);
    // Two runs without a single fault would be equal too and prove nothing.
    EXPECT_FALSE(std::get<2>(a).empty());
    // Another seed has to give another sequence; otherwise the seed would have no effect.
    EXPECT_NE(std::get<2>(a), std::get<2>(run("drop%10,nopass%20,corrupt%25:seed=43")));
}

// ---- serial numbers --------------------------------------------------------------

TEST_F(EmulatedProgrammer, SerialNumbersAdvancePerChipInTheirOrderAndWidth)
{
    // Order 0 stores the low byte first, order 1 the high byte. The number wraps at its width: one
    // byte of 0x80 with a step of 200 gives 328 - 256 = 0x48 and then 272 - 256 = 0x10. With three
    // bytes, 0x0100F8 + 0x10 carries into the middle byte and gives 0x010108.
    struct Case {
        uint8_t order, width;
        uint32_t step;
        std::vector<uint8_t> first;
        std::vector<std::vector<uint8_t>> chips;
    } cases[] = {
        {0, 2, 1, {0xFE, 0xFF}, {{0xFE, 0xFF}, {0xFF, 0xFF}, {0x00, 0x00}}},
        {1, 2, 1, {0xFF, 0xFE}, {{0xFF, 0xFE}, {0xFF, 0xFF}, {0x00, 0x00}}},
        {0, 1, 200, {0x80}, {{0x80}, {0x48}, {0x10}}},
        {1, 3, 0x10, {0x01, 0x00, 0xF8}, {{0x01, 0x00, 0xF8}, {0x01, 0x01, 0x08}, {0x01, 0x01, 0x18}}},
        // All 0xFF: the block travels as a fill flag and still gets its number.
        {0, 2, 1, {0xFF, 0xFF}, {{0xFF, 0xFF}, {0x00, 0x00}, {0x01, 0x00}}},
    };
    const auto chip = norParams(64u << 10);
    for (const auto& k : cases) {
        start({}, &chip);
        wusb.serialNumEnable = 1;
        wusb.serialNumSize = k.width;
        wusb.serialNumStep = k.step;
        wusb.serialNumAddr = 0x20;
        wusb.serialNumByteOrder = k.order;
        std::copy(k.first.begin(), k.first.end(), wusb.serialNumValue);
        std::vector<uint8_t> buffer(usbBlockLen, 0xFF);
        // The host's buffer holds the first number and is never updated. Any later number read
        // from a chip was put in by the programmer.
        std::copy(k.first.begin(), k.first.end(), buffer.begin() + 0x20);
        for (const auto& want : k.chips) {
            // The programmer must recognise the unchanged record and go on counting. Starting
            // again here would give every chip the first number.
            sendSettings(1, chip.size); // the host sends the same record before every chip
            ASSERT_EQ(cusb.ObjInit(), 0u);
            // The same emulated part stands in for each new chip. Without the erase the next
            // number would be ANDed with the one before.
            ASSERT_EQ(cusb.ObjErase(), 0u);
            ASSERT_EQ(writeBlock(0, buffer), 0u);
            const auto got = readBlock(0);
            ASSERT_EQ(cusb.ObjUnInit(), 0u);
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + 0x20, got.begin() + 0x20 + k.width), want)
                << "order " << int(k.order) << " width " << int(k.width);
            // The address behind the number must still be erased, which shows that no more than
            // the given width was replaced.
            EXPECT_EQ(got[0x20 + k.width], 0xFF) << "the bytes after the number are the buffer's";
        }
        EXPECT_EQ(prog->serialChipsNumbered(), 3u);
    }
}

TEST_F(EmulatedProgrammer, SerialNumbersRestartWhenTheirSettingsChangeAndStayOffWhenOff)
{
    const auto chip = norParams(64u << 10);
    start({}, &chip);
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 1;
    wusb.serialNumStep = 1;
    wusb.serialNumAddr = 0x10;
    wusb.serialNumValue[0] = 0x05;
    std::vector<uint8_t> buffer(usbBlockLen, 0xFF);
    buffer[0x10] = 0x05;
    // One full pass for one chip, from the settings to the release. It sends the record as it
    // stands at the time of the call, so changes made between calls take effect with the next
    // chip.
    auto programOne = [&]() {
        sendSettings(1, chip.size);
        EXPECT_EQ(cusb.ObjErase(), 0u);
        EXPECT_EQ(writeBlock(0, buffer), 0u);
        const uint8_t v = readBlock(0)[0x10];
        EXPECT_EQ(cusb.ObjUnInit(), 0u);
        return v;
    };
    EXPECT_EQ(programOne(), 0x05);
    EXPECT_EQ(programOne(), 0x06);
    // Counting on would give 0x07. A changed first value makes the programmer start from it.
    wusb.serialNumValue[0] = 0x40; // the user typed a new first value
    buffer[0x10] = 0x40;
    EXPECT_EQ(programOne(), 0x40);
    wusb.serialNumEnable = 0;
    EXPECT_EQ(programOne(), 0x40) << "off: the buffer's byte";
    // A second chip shows that nothing counts on unseen: with numbering still active it would get
    // 0x41.
    EXPECT_EQ(programOne(), 0x40);
}

// ---- working alone ------------------------------------------------------------------

TEST_F(EmulatedProgrammer, AfterAnOfflineDownloadTheProgrammerProgramsChipsAlone)
{
    const auto chip = norParams(64u << 10);
    start({}, &chip);
    // Nothing has been downloaded yet, and the missing settings are reported although a chip is in
    // the socket.
    EXPECT_EQ(prog->runStandAlone(), standAloneNoSettings);
    // These fields only reach the programmer with the download further down, so all of them have
    // to be set before it.
    wusb.chipType = chipTypeSpiNor;
    wusb.chipSize = chip.size;
    wusb.offlineErase = 1;
    wusb.eraseMode = 1;
    wusb.offlineProgram = 1;
    wusb.offlineVerify = 1;
    wusb.offlinePinsFlag = 1;
    wusb.serialNumEnable = 1;
    wusb.serialNumSize = 2;
    wusb.serialNumStep = 1;
    wusb.serialNumAddr = 0x20;
    wusb.serialNumValue[0] = 0x01;
    // Two blocks make up the full 64 KiB of the part, so the whole chip can be compared with the
    // image.
    std::vector<uint8_t> image = pattern(4);
    const auto second = pattern(5);
    image.insert(image.end(), second.begin(), second.end());
    // The image carries the first number itself, low byte first. The first chip must therefore
    // equal the image with no exception for the number.
    image[0x20] = 0x01;
    image[0x21] = 0x00;
    storeOfflineJob(image);
    // A chip full of zeros cannot take the image unless it is erased first, so a skipped erase
    // would show.
    prog->withChip([](Chip* c) { std::fill(c->memory().begin(), c->memory().end(), 0x00); });
    ASSERT_EQ(prog->runStandAlone(), standAloneOk) << "erased first, then programmed";
    std::vector<uint8_t> first;
    prog->withChip([&](Chip* c) { first = c->memory(); });
    EXPECT_EQ(first, image);
    // A new chip of the same kind, put in without any word from the host. The number has to
    // advance from what the programmer remembers.
    prog->insertChip(Chip::create(chip));
    ASSERT_EQ(prog->runStandAlone(), standAloneOk);
    prog->withChip([&](Chip* c) {
        EXPECT_EQ(c->memory()[0x20], 0x02) << "the next chip gets the next number";
        EXPECT_EQ(c->memory()[0x21], 0x00);
        // The byte behind the two-byte number comes from the image, as on the first chip.
        EXPECT_EQ(c->memory()[0x22], image[0x22]);
    });
    // The job is still stored, so the result names the empty socket and not missing settings.
    prog->removeChip();
    EXPECT_EQ(prog->runStandAlone(), standAloneNoChip);
}
