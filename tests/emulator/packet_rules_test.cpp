// SPDX-License-Identifier: GPL-3.0-or-later
// Packets sent straight to the emulated programmer that firmware would not
// act on: each is answered with the refusal status, logged as refused, and
// leaves the programmer in step for the next packet.
#include "emulator/programmer_replies.h"
#include "fixture.h"

#include <algorithm>
#include <functional>

using namespace emu;

namespace {

// Every byte not named here stays zero, so a test case can set one field and have that be the sole
// thing wrong. The tag is copied without its terminator, and the text passed must hold at least
// usbTagLen characters.
std::array<uint8_t, usbPacketLen> packet(const char* tag, uint8_t code, uint8_t op = 0)
{
    std::array<uint8_t, usbPacketLen> p{};
    std::memcpy(p.data(), tag, usbTagLen);
    p[pktCmdCode] = code;
    p[pktChipOp] = op;
    return p;
}

// Builds a block command that is well formed for an aligned start, so each caller can spoil one
// field. The end follows from the start: 0x100 gives 0x8100, which keeps the length at 32 KiB and
// leaves the alignment as the only thing wrong.
std::array<uint8_t, usbPacketLen> chipBlock(uint8_t op, uint32_t start = 0)
{
    auto p = packet(op == opWrit ? usbTxCmd : usbRxCmd, cmdChip, op);
    p[pktBlockKb] = 32;
    put_le32(&p[pktStartAddr], start);
    put_le32(&p[pktEndAddr], start + uint32_t(usbBlockLen));
    return p;
}

// Leaves the block size at zero, since these commands carry no data. The range is taken as given,
// so that empty and reversed ones can be built.
std::array<uint8_t, usbPacketLen> rangeOp(uint8_t op, uint32_t start, uint32_t end)
{
    auto p = packet(usbTxCmd, cmdChip, op);
    put_le32(&p[pktStartAddr], start);
    put_le32(&p[pktEndAddr], end);
    return p;
}

// The rule text serves twice: as the trace label and as the exact note the programmer must log.
// Changing the wording of a note in the emulator therefore means changing it here.
struct Malformed {
    const char* rule;
    std::function<std::array<uint8_t, usbPacketLen>()> build;
    size_t dataAfter = 0; // the block the host would send behind it
};

} // namespace

// Sends raw packets through the transport, past the link's own methods, which build packets
// themselves. The link is used again afterwards to show that both ends still agree on where a
// packet begins.
class PacketRules : public EmulatedProgrammer {
  protected:
    // The chip and its settings are in place before each test, so a refusal comes from the rule
    // under test and not from a chip that is not prepared.
    void SetUp() override
    {
        chip_ = norParams();
        start({}, &chip_);
        sendSettings(1, chip_.size);
    }
    // The assertion leaves only this helper when it fails. The calling test goes on, and its next
    // expectations fail too.
    void write(const uint8_t* p, size_t n)
    {
        ASSERT_EQ(transport->bulkWrite(usbEndpointOut, p, int(n), toPacketWrite), int(n));
    }
    // The next reply, or an empty vector when none comes.
    std::vector<uint8_t> reply()
    {
        uint8_t r[usbReplyAskLen];
        // Asks for more than a packet may hold but accepts exactly one packet. A time-out, an
        // error code and a reply of another length all end as the empty vector, so a missing reply
        // costs 300 ms and not a hang.
        const int n = transport->bulkRead(usbEndpointIn, r, int(usbReplyAskLen), 300);
        if (n != int(usbPacketLen)) return {};
        return std::vector<uint8_t>(r, r + usbPacketLen);
    }
    // The size is compared first, so the empty vector of a missing reply counts as no refusal and
    // is never read from.
    static bool isRefusal(const std::vector<uint8_t>& r)
    {
        return r.size() == usbPacketLen && std::memcmp(r.data(), replyErrorStatus, usbPassLen) == 0;
    }
    // Keeps the order of the log. The tests compare the whole list, so a second refusal of the
    // same packet fails them as much as a missing one.
    std::vector<std::string> refusedNotes()
    {
        std::vector<std::string> notes;
        for (const auto& e : prog->transferLog())
            if (e.kind == TransferLogEntry::Refused) notes.push_back(e.note);
        return notes;
    }
    // A reply left unread, or data bytes taken for a command, would reach this query in place of
    // its own answer.
    void expectInStep(const std::string& rule)
    {
        EXPECT_EQ(cusb.ReadStatus(), 0u) << rule << ": the next packet is understood";
    }
    ChipParams chip_;
};

// Each round sends one packet and checks the reply, the refusal count, the logged note and the
// next exchange. The chip's memory is checked once at the end, for all rounds together.
TEST_F(PacketRules, EachMalformedPacketIsRefused)
{
    const Malformed cases[] = {
        {"status query with fields set",
         [] {
             auto p = packet(usbStCmd, 3);
             p[40] = 0x55;
             return p;
         }},
        {"unknown tag", [] { return packet("Junk!", cmdReadVersions); }},
        {"unknown command", [] { return packet(usbTxCmd, cmdStatus); }},
        {"unknown command", [] { return packet(usbRxCmd, 2); }},
        {"unknown command", [] { return packet(usbTxCmd, cmdChip, 19); }},
        {"tag does not match the command", [] { return packet(usbTxCmd, cmdReadVersions); }},
        {"tag does not match the command", [] { return packet(usbRxCmd, cmdChip, opErase); }},
        {"tag does not match the command",
         [] {
             // Starts from a correct read and replaces just the tag, so code, operation, block
             // size and range all remain valid.
             auto p = chipBlock(opRead);
             std::memcpy(p.data(), usbTxCmd, usbTagLen);
             return p;
         }},
        {"reserved byte set",
         [] {
             auto p = packet(usbRxCmd, cmdReadVersions);
             p[pktReserved31] = 1;
             return p;
         }},
        {"chip operation on a command that is not a chip operation",
         [] {
             auto p = packet(usbRxCmd, cmdReadVersions);
             p[pktChipOp] = opRead;
             return p;
         }},
        {"wrong block size",
         [] {
             // The range still spans 32 KiB and so disagrees with the 16 as well. The expected
             // note is the one about the block size, which fixes which of the two rules reports
             // first.
             auto p = chipBlock(opRead);
             p[pktBlockKb] = 16;
             return p;
         }},
        {"block size on a command without a data phase",
         [] {
             auto p = rangeOp(opBlank, 0, 1u << 20);
             p[pktBlockKb] = 32;
             return p;
         }},
        {"range does not match the block size",
         [] {
             // The end of 0x4000 makes a range of 16 KiB against the 32 KiB announced.
             auto p = chipBlock(opRead);
             put_le32(&p[pktEndAddr], 0x4000);
             return p;
         }},
        {"block size the area cannot move",
         [] {
             // Range and block size agree here, 3072 bytes and 3 KiB, so the range rule cannot be
             // what refuses it.
             auto p = packet(usbRxCmd, cmdCoreRead);
             p[pktBlockKb] = 3;
             put_le32(&p[pktStartAddr], coreAppStart);
             put_le32(&p[pktEndAddr], coreAppStart + 3072);
             return p;
         }},
        {"security registers move as one block",
         [] {
             // From 0x2000 to 0x4000 is 8192 bytes, which matches both the block size and the
             // total. What is left to refuse is the start, which is not 0.
             auto p = packet(usbRxCmd, cmdChip, opReadOtpSecReg);
             p[pktBlockKb] = 8;
             put_le32(&p[pktStartAddr], 0x2000);
             put_le32(&p[pktEndAddr], 0x4000);
             put_le32(&p[pktTotalLen], 8192);
             return p;
         }},
        {"settings record with an address",
         [] {
             auto p = packet(usbTxCmd, cmdOptionDownLoad);
             p[pktBlockKb] = 2;
             put_le32(&p[pktStartAddr], workSettingsStart);
             return p;
         },
         usbSettingsLen},
        // A whole-chip erase names the chip's range; an empty one is no order.
        {"empty or reversed range", [] { return rangeOp(opErase, 0, 0); }},
        {"empty or reversed range", [] { return rangeOp(opBlank, 0x20000, 0x10000); }},
        {"empty or reversed range", [] { return rangeOp(opEraseSmart, 0x1000, 0x1000); }},
        {"empty or reversed range",
         [] {
             // The end keeps its zero from packet(), which makes the range run backwards from
             // 0x10000 to 0.
             auto p = packet(usbTxCmd, cmdUserErase);
             put_le32(&p[pktStartAddr], 0x10000);
             return p;
         }},
        {"fill value other than 0x00 or 0xFF",
         [] {
             // The checksum is right for the value, 0x5A * 32768 = 2949120, so the value itself is
             // the reason for the refusal. No block follows, because the uniform flag replaces the
             // data.
             auto p = chipBlock(opWrit);
             p[pktFillFlag] = fillFlagUniform;
             p[pktFillValue] = 0x5A;
             put_le32(&p[pktCheckSum], 0x5A * 32768);
             return p;
         }},
        {"unknown fill flag",
         [] {
             // A flag of 2 does not announce a uniform block, so the host would still send its
             // data. The case therefore names a block to follow.
             auto p = chipBlock(opWrit);
             p[pktFillFlag] = 2;
             return p;
         },
         usbBlockLen},
        {"checksum of the uniform block is wrong",
         [] {
             // The right sum would be 0xFF * 32768 = 0x7F8000.
             auto p = chipBlock(opWrit);
             p[pktFillFlag] = fillFlagUniform;
             p[pktFillValue] = 0xFF;
             put_le32(&p[pktCheckSum], 0x1234);
             return p;
         }},
        {"fill value without the fill flag",
         [] {
             auto p = chipBlock(opWrit);
             p[pktFillValue] = 0xFF;
             return p;
         },
         usbBlockLen},
        {"fill flag on a command without a block to fill",
         [] {
             auto p = chipBlock(opRead);
             p[pktFillFlag] = fillFlagUniform;
             p[pktFillValue] = 0xFF;
             return p;
         }},
        // Blocks are the chip's and the user area's 32 KiB steps from 0.
        {"block not on a 32 KiB boundary", [] { return chipBlock(opWrit, 0x100); }, usbBlockLen},
        {"block not on a 32 KiB boundary", [] { return chipBlock(opRead, 0x8000 + 0x100); }},
        {"block not on a 32 KiB boundary",
         [] {
             // The length is a correct 32 KiB, 0x100 to 0x8100, so the alignment rule is shown to
             // hold for the user area too.
             auto p = packet(usbRxCmd, cmdUserRead);
             p[pktBlockKb] = 32;
             put_le32(&p[pktStartAddr], 0x100);
             put_le32(&p[pktEndAddr], 0x8100);
             return p;
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rule);
        // The log is emptied for each case, while the refusal count is compared with its value
        // from just before the packet.
        prog->clearLog();
        const uint64_t before = prog->refusals();
        const auto p = k.build();
        write(p.data(), p.size());
        EXPECT_TRUE(isRefusal(reply())) << "the refusal status";
        // The block must be swallowed although its command was refused. Otherwise its 0x5A bytes
        // would be read as further commands, and each would add a refusal.
        if (k.dataAfter) {
            const std::vector<uint8_t> data(k.dataAfter, 0x5A);
            write(data.data(), data.size());
            // A command with a reply after its data gets the refusal there too.
            EXPECT_TRUE(isRefusal(reply())) << "after the dropped block";
        }
        // One refusal is counted even where two refusal replies were sent, one to the command and
        // one after its data.
        EXPECT_EQ(prog->refusals(), before + 1);
        EXPECT_EQ(refusedNotes(), std::vector<std::string>{k.rule});
        expectInStep(k.rule);
    }
    prog->withChip([](Chip* c) {
        EXPECT_TRUE(std::all_of(c->memory().begin(), c->memory().end(), [](uint8_t b) { return b == 0xFF; }))
            << "no refused block reached the chip";
    });
}

// These commands are acceptable as they arrive; what is wrong shows only with the data. The two
// flags of a case say which replies the command has, since that differs between the areas.
TEST_F(PacketRules, BadChecksumsAndShortTransfersAreRefused)
{
    const std::vector<uint8_t> block(usbBlockLen, 0x11);
    struct Case {
        const char* rule;
        std::array<uint8_t, usbPacketLen> pkt;
        size_t dataLen;
        bool firstReply, finalReply;
    };
    auto chipWrite = chipBlock(opWrit);
    // One more than the true sum: 0x11 * 32768 is 557056, and the packet says 557057.
    put_le32(&chipWrite[pktCheckSum], 0x11 * 32768 + 1);
    auto userWrite = packet(usbTxCmd, cmdUserWrit);
    userWrite[pktBlockKb] = 32;
    put_le32(&userWrite[pktEndAddr], 32768);
    put_le32(&userWrite[pktCheckSum], 7);
    auto secWrite = packet(usbTxCmd, cmdChip, opWriteOtpSecReg);
    secWrite[pktBlockKb] = 8;
    put_le32(&secWrite[pktEndAddr], 8192);
    put_le32(&secWrite[pktTotalLen], 8192);
    // The data alone sum to 139264. With 24576 bytes of 0xFF counted in, the expected sum is
    // 6406144.
    put_le32(&secWrite[pktCheckSum], 0x11 * 8192); // without the 24 KiB of erased filler
    // The checksum stays zero, while 2048 bytes of 0x11 sum to 34816.
    auto workWrite = packet(usbTxCmd, cmdWorkWrit);
    workWrite[pktBlockKb] = 2;
    put_le32(&workWrite[pktStartAddr], workAppOptionStart);
    put_le32(&workWrite[pktEndAddr], workAppOptionEnd);
    // No checksum is set here, so the case rests on the length: 2 KiB are announced, and the 1000
    // bytes sent are not a whole number of packets.
    auto settings = packet(usbTxCmd, cmdOptionDownLoad);
    settings[pktBlockKb] = 2;
    const Case cases[] = {
        {"block checksum mismatch", chipWrite, usbBlockLen, true, true},
        {"block checksum mismatch", userWrite, usbBlockLen, false, true},
        {"security block checksum mismatch", secWrite, usbSecRegLen, true, true},
        {"block checksum mismatch", workWrite, 2048, true, false},
        // A data block cut short by a short packet is not taken.
        {"short packet ended the data block", settings, 1000, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.rule) + " cmd " + std::to_string(k.pkt[pktCmdCode]));
        prog->clearLog();
        const auto workBefore = prog->readMemory(workAppOptionStart, 2048);
        write(k.pkt.data(), k.pkt.size());
        // This reply has to be read even though its content is not judged. Left in place, it would
        // be taken for the final reply further down.
        if (k.firstReply) {
            EXPECT_EQ(reply().size(), usbPacketLen) << "the reply before the data";
        }
        write(block.data(), k.dataLen);
        // A work write has no final reply, so its refusal is visible in the log alone.
        if (k.finalReply) {
            EXPECT_TRUE(isRefusal(reply()));
        }
        EXPECT_EQ(refusedNotes(), std::vector<std::string>{k.rule});
        EXPECT_EQ(prog->readMemory(workAppOptionStart, 2048), workBefore) << "nothing was written";
        expectInStep(k.rule);
    }
    EXPECT_EQ(prog->settings().size(), usbSettingsLen) << "the record sent before is kept";
    EXPECT_EQ(prog->readMemory(0, 1)[0], 0xFF) << "the user area is untouched";

    // A command cut short is not joined to the next transfer.
    prog->clearLog();
    const auto status = packet(usbStCmd, cmdStatus);
    write(status.data(), 10);
    EXPECT_TRUE(isRefusal(reply()));
    EXPECT_EQ(refusedNotes(), std::vector<std::string>{"short packet ended the command"});
    expectInStep("short command");
}

TEST_F(PacketRules, ChipCommandsNeedAPreparedChipAndTheReleaseEndsIt)
{
    ASSERT_EQ(cusb.ObjUnInit(), 0u);
    EXPECT_FALSE(prog->chipPrepared());
    // A result of 3 is a reply that came but did not pass, as opposed to 2 for one that did not
    // come in time.
    EXPECT_EQ(cusb.ObjBlank(), 3u);
    EXPECT_EQ(cusb.ObjErase(), 3u);
    uint32_t r = 0;
    readBlock(0, &r);
    EXPECT_EQ(r, 4u) << "a refusal and no block";
    // At least one refusal for each of the three commands. The bound leaves open how often the
    // host asks for the block.
    EXPECT_GE(prog->refusals(), 3u);
    for (const auto& note : refusedNotes())
        EXPECT_EQ(note, "chip not prepared");
    EXPECT_EQ(cusb.ObjReadPin(), 0u) << "the contacts need no preparation";
    // Preparing is enough to make the commands work again; the settings record need not be sent a
    // second time.
    ASSERT_EQ(cusb.ObjInit(), 0u);
    EXPECT_EQ(cusb.ObjBlank(), 0u);
    // A new settings record is taken up by the application: prepare again.
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    EXPECT_FALSE(prog->chipPrepared());
    EXPECT_EQ(cusb.ObjBlank(), 3u);
}

TEST_F(PacketRules, EraseAndBlankCheckWorkOnTheirRange)
{
    // Clears every bit first, so that an erased byte can be told from one that was left alone.
    prog->withChip([](Chip* c) { std::fill(c->memory().begin(), c->memory().end(), 0x00); });
    // Smart erase up to the meaningful end only: two 4 KiB sectors.
    wusb.programEnd = 0x2000;
    ASSERT_EQ(cusb.ObjEraseSmart(), 0u);
    prog->withChip([](Chip* c) {
        // The last byte inside the range and the first one behind it.
        EXPECT_EQ(c->memory()[0x1FFF], 0xFF);
        EXPECT_EQ(c->memory()[0x2000], 0x00);
    });
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0) << "blank up to the meaningful end";
    // With no meaningful end the check runs on past the erased sectors and stops at the first byte
    // left at 0x00.
    wusb.programEnd = 0;
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_NE(inBuff64[rplBlankFail], 0);
    EXPECT_EQ(replyBlankAddr(inBuff64), 0x2000u);
    // A range past the chip of the settings (a stale record) fails.
    wusb.chipSize = 2u << 20;
    EXPECT_EQ(cusb.ObjErase(), 3u);
    EXPECT_EQ(cusb.ObjBlank(), 3u);
    wusb.chipSize = chip_.size;
    // With the size restored, the full erase also clears what the smart erase left from 0x2000 on.
    EXPECT_EQ(cusb.ObjErase(), 0u);
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0);
}
