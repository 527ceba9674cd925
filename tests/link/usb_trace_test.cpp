// SPDX-License-Identifier: GPL-3.0-or-later
// The USB trace and the link's log lines against the emulated programmer on
// the in-process bus: the ring's bound over a whole 16 MiB program, the
// pcapng blocks as a reader walks them, data phases left out of a bundle's
// copy, and a refused connection told once at warning level by libusb's name.
#include "common/le.h"
#include "common/log.h"
#include "common/wusb.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "link/cusb.h"
#include "link/usb_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// 16 MiB, which makes 512 blocks of 32 KiB.
constexpr uint32_t chipBytes = 16u << 20;
constexpr uint32_t blockBytes = 0x8000;

// One usbmon event of a pcapng file, as a reader finds it.
struct Event {
    char type;        // 'S' or 'C'
    uint8_t transfer; // 2 control, 3 bulk
    uint8_t endpoint;
    int32_t status;
    // The first is the length of the transfer, the second the number of its bytes stored in the
    // file. They differ when the data was left out.
    uint32_t urbLen, capLen;
    std::vector<uint8_t> data;
};

// Walks the blocks: section header, interface (usbmon link type), packets.
std::vector<Event> readPcapng(const std::vector<uint8_t>& f)
{
    std::vector<Event> events;
    size_t at = 0;
    bool sawSection = false, sawInterface = false;
    // Twelve bytes is the smallest block: type, length and the length repeated at the end.
    while (at + 12 <= f.size()) {
        const uint32_t type = get_le32(&f[at]);
        const uint32_t len = get_le32(&f[at + 4]);
        EXPECT_GE(len, 12u);
        EXPECT_EQ(len % 4, 0u);
        EXPECT_LE(at + len, f.size());
        // The expectations above only record a failure. Without this break a length of zero would
        // loop for ever and one too large would read past the buffer.
        if (len < 12 || at + len > f.size()) break;
        EXPECT_EQ(get_le32(&f[at + len - 4]), len) << "trailing length of the block at " << at;
        if (type == 0x0A0D0D0A) {
            // The byte-order magic, read as little-endian; any other value would mean the
            // remaining fields cannot be read this way.
            EXPECT_EQ(get_le32(&f[at + 8]), 0x1A2B3C4Du);
            sawSection = true;
        } else if (type == 1) {
            // Link type 220 is the usbmon format with a 64-byte header before the data.
            EXPECT_EQ(get_le16(&f[at + 8]), 220u);
            sawInterface = true;
        } else if (type == 6) {
            // In an enhanced packet block the captured length follows type, length, interface and
            // a two-word timestamp, at 20. The packet itself starts at 28, after the original
            // length.
            const uint32_t captured = get_le32(&f[at + 20]);
            const uint8_t* h = &f[at + 28];
            EXPECT_GE(captured, 64u);
            Event e{char(h[8]),       h[9], h[10], int32_t(get_le32(h + 28)), get_le32(h + 32),
                    get_le32(h + 36), {}};
            EXPECT_EQ(captured, 64 + e.capLen);
            // The length comes from the header, so the padding that rounds a block up to four
            // bytes stays out: one data byte makes 65 captured bytes, stored as 68.
            e.data.assign(h + 64, h + 64 + e.capLen);
            events.push_back(std::move(e));
        }
        at += len;
    }
    // Stopping short of the end would mean a damaged block or stray bytes after the last one.
    EXPECT_EQ(at, f.size());
    EXPECT_TRUE(sawSection && sawInterface);
    return events;
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class UsbTraceLink : public ::testing::Test {
  protected:
    void SetUp() override
    {
        link_reset();
        wusb_reset();
        log_reset();
        wusb.chipType = chipTypeSpiNor;
        wusb.chipSize = chipBytes;
        // Shared with the bus, so that a test can still read the programmer's own transfer log.
        prog = std::make_shared<emu::Programmer>();
        emu::ChipParams p;
        p.kind = emu::ChipKind::SpiNor;
        p.name = "W25Q128";
        p.id = 0x1840EF;
        p.size = chipBytes;
        prog->insertChip(emu::Chip::create(p));
        bus.addDevice(usbVendorId, usbProductId, prog);
        setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
        // The process id and test name keep runs side by side from deleting each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("usb_trace_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // A test may end with its trace still running, so it is stopped here before the link is
        // reset.
        usbTraceStop();
        link_reset();
        log_reset();
        std::filesystem::remove_all(dir);
    }

    emu::InProcessBus bus;
    std::shared_ptr<emu::Programmer> prog;
    std::filesystem::path dir;
};

// Writes the link's shared output buffer, which the next block write sends. Block addresses are
// multiples of 0x8000, so the product alone would give every block the same bytes; the shifted
// term adds the block number. Block 1 starts with 1, block 511 with 0xFF.
void fillBlock(uint32_t addr)
{
    for (uint32_t i = 0; i < blockBytes; ++i)
        outBuff32k[i] = uint8_t((addr + i) * 7 + (addr >> 15));
}

TEST_F(UsbTraceLink, OneMibRingOverSixteenMibProgramKeepsTheLastTransfers)
{
    // Started before connecting. A ring of 1 MiB has room for fewer than 32 of the 512 data
    // phases, so old transfers must be dropped.
    usbTraceStart(size_t(1) << 20);
    ASSERT_TRUE(cusb.Connent());
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    ASSERT_EQ(cusb.ObjInit(), 0u);
    for (uint32_t a = 0; a < chipBytes; a += blockBytes) {
        fillBlock(a);
        ASSERT_EQ(cusb.ObjWrit(a, a + blockBytes, chipBytes, chipBytes), 0u) << a;
    }
    const std::string path = (dir / "ring.pcapng").string();
    std::string error;
    ASSERT_TRUE(usbTraceSave(path, &error)) << error;

    const std::vector<uint8_t> f = fileBytes(path);
    EXPECT_LE(f.size(), size_t(1) << 20);
    EXPECT_GT(f.size(), size_t(900) << 10) << "the ring is filled, not emptied";
    const auto trace = usbTraceCurrent();
    EXPECT_EQ(trace->bytes(), f.size());
    // Each block takes four transfers, 2048 in all; the connection and setup come on top.
    EXPECT_GT(trace->transfers(), 4u * (chipBytes / blockBytes)) << "every transfer was seen";
    EXPECT_LT(trace->kept(), trace->transfers() / 10);

    const std::vector<Event> events = readPcapng(f);
    // Four transfers of two events each, and the indexes below count back from the end by up to
    // eight.
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events.size(), 2 * trace->kept()) << "a submission and a completion per transfer";
    // The last transfers: the last block's packet, first reply, data, final reply.
    const Event& finalReply = events.back();
    EXPECT_EQ(finalReply.type, 'C');
    EXPECT_EQ(finalReply.endpoint, 0x81);
    EXPECT_EQ(finalReply.urbLen, 64u);
    EXPECT_EQ(finalReply.status, 0);
    ASSERT_EQ(finalReply.data.size(), 64u);
    // Six bytes, so the zero after the status text is compared as well.
    EXPECT_EQ(std::memcmp(finalReply.data.data(), "Pass ", 6), 0);
    // Counting back in pairs: final reply, data, first reply, packet. Sent bytes are looked up in
    // the submission, received ones in the completion.
    const Event& lastData = events[events.size() - 4];
    EXPECT_EQ(lastData.type, 'S');
    EXPECT_EQ(lastData.endpoint, 0x01);
    ASSERT_EQ(lastData.data.size(), blockBytes);
    // The expected block is built again, so the comparison does not rely on what the link left in
    // the buffer.
    fillBlock(chipBytes - blockBytes);
    EXPECT_EQ(std::memcmp(lastData.data.data(), outBuff32k, blockBytes), 0);
    const Event& lastPacket = events[events.size() - 8];
    ASSERT_EQ(lastPacket.data.size(), 64u);
    EXPECT_EQ(std::memcmp(lastPacket.data.data(), "TxCmd", 5), 0);
    EXPECT_EQ(get_le32(lastPacket.data.data() + 8), chipBytes - blockBytes) << "start address";
}

TEST_F(UsbTraceLink, EveryTransferOnceWithItsResultAndNoDataInTheBundleCopy)
{
    usbTraceStart();
    ASSERT_TRUE(cusb.Connent());
    ASSERT_EQ(cusb.ReadStatus(), 0u);
    ASSERT_EQ(cusb.OptionDownLoad(), 0u);
    ASSERT_EQ(cusb.ObjInit(), 0u);
    fillBlock(0);
    ASSERT_EQ(cusb.ObjWrit(0, blockBytes, chipBytes, chipBytes), 0u);
    ASSERT_EQ(cusb.ObjRead(0, blockBytes, chipBytes), 0u);
    usbTraceStop();
    // Copied before the status request below, which the programmer would log but the stopped trace
    // does not.
    const std::vector<emu::TransferLogEntry> modelLog = prog->transferLog();
    const auto trace = usbTraceCurrent();
    const uint64_t recorded = trace->transfers();
    EXPECT_EQ(cusb.ReadStatus(), 0u);
    EXPECT_EQ(trace->transfers(), recorded) << "a stopped trace records nothing more";

    const std::vector<Event> all = readPcapng(trace->encode(true));
    // The connection's two control requests open the trace.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].type, 'S');
    EXPECT_EQ(all[0].transfer, 2);
    EXPECT_EQ(all[1].type, 'C');
    // The byte a control read brings in is stored with its completion.
    EXPECT_EQ(all[1].data.size(), 1u);

    // The model's log of what crossed the bus, against the trace's completions.
    size_t modelMoved = 0, traceMoved = 0, timeouts = 0;
    for (const auto& e : modelLog)
        if (e.kind == emu::TransferLogEntry::Command || e.kind == emu::TransferLogEntry::OutData ||
            e.kind == emu::TransferLogEntry::Reply || e.kind == emu::TransferLogEntry::InData)
            modelMoved += e.length;
    // Only bulk completions count: adding the submissions would count each transfer twice, and the
    // sum on the model's side has no control requests.
    for (const Event& e : all)
        if (e.type == 'C' && e.transfer == 3) {
            traceMoved += e.urbLen;
            // Linux reports a time-out as -110, its negated ETIMEDOUT.
            if (e.status == -110) ++timeouts; // the drain after the claim ends on a time-out
        }
    EXPECT_EQ(traceMoved, modelMoved);
    EXPECT_GE(timeouts, 1u);

    const std::vector<Event> cut = readPcapng(trace->encode(false));
    ASSERT_EQ(cut.size(), all.size());
    // Leaving the data out must keep the events in number, order and length. Contents of up to 64
    // bytes, such as packets and replies, stay; anything longer is emptied.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(cut[i].urbLen, all[i].urbLen) << i;
        if (all[i].data.size() <= 64)
            EXPECT_EQ(cut[i].data, all[i].data) << i;
        else
            EXPECT_TRUE(cut[i].data.empty()) << "data phase " << i << " left in";
    }
}

// Answers like a programmer whose device node this user may not open.
class RefusingTransport : public UsbTransport {
  public:
    bool open(uint16_t, uint16_t) override { return false; }
    bool isOpen() const override { return false; }
    int setConfiguration(int) override { return usbErrNoDevice; }
    int claimInterface(int) override { return usbErrNoDevice; }
    int controlIn(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t, unsigned) override
    {
        return usbErrNoDevice;
    }
    int bulkWrite(uint8_t, const uint8_t*, int, unsigned) override { return usbErrNoDevice; }
    int bulkRead(uint8_t, uint8_t*, int, unsigned) override { return usbErrNoDevice; }
    void close() override {}
    // A failed open only says false; the reason has to be asked for here.
    int openError() const override { return usbErrAccess; }
};

TEST_F(UsbTraceLink, AccessRefusedIsOneWarningByLibusbsName)
{
    setUsbTransport(std::make_unique<RefusingTransport>());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(cusb.Connent());
    std::vector<LogRecord> warnings;
    // Lower levels are more severe, so this also collects errors, and the single record expected
    // below rules them out.
    for (const LogRecord& r : recentLogRecords())
        if (r.level <= LogLevel::warning) warnings.push_back(r);
    ASSERT_EQ(warnings.size(), 1u) << "the worker's retries every second are not repeated";
    EXPECT_EQ(warnings[0].level, LogLevel::warning);
    EXPECT_EQ(warnings[0].layer, LogLayer::link);
    EXPECT_NE(warnings[0].text.find("LIBUSB_ERROR_ACCESS (-3)"), std::string::npos) << warnings[0].text;
    EXPECT_NE(formatLogRecord(warnings[0]).find("warning link: cannot open the programmer"),
              std::string::npos);

    // The default level shows none of the link's routine lines; info does.
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
    ASSERT_TRUE(cusb.Connent());
    // The earlier warning may still be among the records, so the check is for the level and not
    // for an empty list.
    for (const LogRecord& r : recentLogRecords())
        EXPECT_LE(r.level, LogLevel::warning) << r.text;
    // The level is raised first and the connection made again, so that its routine lines are
    // logged under the new level.
    setLogLevel(LogLevel::info);
    ASSERT_TRUE(cusb.Connent());
    bool opened = false;
    for (const LogRecord& r : recentLogRecords())
        opened = opened || (r.layer == LogLayer::link && r.text.rfind("programmer opened", 0) == 0);
    EXPECT_TRUE(opened);
}

} // namespace
