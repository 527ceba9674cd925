// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/data_files.h"
#include "buffer/intel_hex.h"
#include "buffer_fixture.h"
#include "common/routines.h"

#include <sstream>

namespace {
// One record line with its checksum, from the hex digits of count, address,
// type and data.
std::string rec(const std::string& digits, const char* end = "\r\n")
{
    // chsum takes the digits without the colon and gives the two that bring the byte sum to 0:
    // 03100000112233 adds up to 0x79, so 87 follows.
    return ":" + digits + chsum(digits.c_str()) + end;
}

// Cuts at '\n' and drops it, so with CR LF text a '\r' stays at the end of a line, and callers
// compare with it.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}
} // namespace

// The end returned is one past the highest data byte: segment 1000 times 16 plus address 4 gives
// 0x10004, and three bytes end at 0x10007.
TEST_F(BufferTest, HexReadsDataAndAddressRecords)
{
    chip(1u << 20, 1);
    struct Case {
        const char* what;
        std::string text;
        uint32_t end;
        uint32_t at; // where the bytes 11 22 33 land
    } cases[] = {
        {"plain", rec("03100000112233") + ":00000001FF\r\n", 0x1003, 0x1000},
        {"linear 0001 then address 0", rec("020000040001") + rec("03000000112233") + ":00000001FF\r\n",
         0x10003, 0x10000},
        {"segment 1000 is 0x10000", rec("020000021000") + rec("03000400112233") + ":00000001FF\r\n", 0x10007,
         0x10004},
        {"address record of count 0 clears the base",
         rec("020000040001") + ":00000004FC\r\n" + rec("03200000112233"), 0x2003, 0x2000},
        {"no end record: reads to the end of the file", rec("03000000AABBCC") + rec("03010000112233"), 0x103,
         0x100},
        {"LF line ends, lower case, no final line end",
         ":0320000011aa33" + chsum("0320000011AA33") + "\n" + rec("03200000112233", ""), 0x2003, 0x2000},
        {"start address records are skipped",
         rec("0400000508000000") + rec("0400000300001000") + rec("03300000112233") + ":00000001FF\r\n",
         0x3003, 0x3000},
        {"blank lines and trailing spaces",
         "\r\n" + rec("03400000112233", "  \r\n") + "\r\n\r\n:00000001FF\r\n", 0x4003, 0x4000},
        {"after the end record nothing is read", rec("03500000112233") + ":00000001FF\r\ngarbage\r\n", 0x5003,
         0x5000},
    };
    for (const auto& c : cases) {
        fillBufferForFileLoad();
        std::string p = file("a.hex", c.text);
        DataFileError why;
        uint32_t end = IntelHexOpen(p, DevicebuffSize, &why);
        EXPECT_EQ(end, c.end) << c.what;
        EXPECT_EQ(why.fault, DataFileFault::None) << c.what;
        // In the LF case this byte is stored twice at 0x2001, first as AA and then as 22, so the
        // later record has to win.
        EXPECT_EQ(UserBuff[c.at + 1], 0x22) << c.what;
        EXPECT_EQ(UserBuff[c.at + 2], 0x33) << c.what;
    }
}

TEST_F(BufferTest, HexEndIsTheHighestDataByteWhateverTheRecordOrder)
{
    chip(1u << 20, 1);
    // A record at 0x100 before one at 0: the image is 0x110 bytes, as
    // objcopy makes it, not the 16 of the last record.
    std::string p = file("b.hex", rec("10010000" + std::string(32, 'A')) +
                                      rec("10000000" + std::string(32, '5')) + ":00000001FF\r\n");
    EXPECT_EQ(IntelHexOpen(p, DevicebuffSize), 0x110u);
    EXPECT_EQ(UserBuff[0x100], 0xAA);
    EXPECT_EQ(UserBuff[0x0], 0x55);
    // An address record behind the data does not move its end.
    p = file("c.hex", rec("0200100022BB") + rec("020000040010") + ":00000001FF\r\n");
    // The base set last would be 0x10 shifted by 16 bits, 0x100000; the data stays at 0x10 and
    // ends at 0x12.
    EXPECT_EQ(IntelHexOpen(p, DevicebuffSize), 0x12u);
}

// A base past the buffer is no fault by itself. The range matters for bytes that are stored, so
// these files, even the one with an empty record at 0xFFFFFFF0, give HexNoData and not
// HexOutsideBuffer.
TEST_F(BufferTest, HexWithoutDataRecordsIsRefusedWhateverItsAddressRecords)
{
    chip(1u << 20, 1);
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"linear address FFFF only", rec("02000004FFFF") + ":00000001FF\r\n"},
        {"segment address only", rec("020000021000") + ":00000001FF\r\n"},
        {"start addresses only", rec("0400000508000000") + rec("0400000300001000") + ":00000001FF\r\n"},
        {"an empty data record high up", rec("02000004FFFF") + ":00FFF00011\r\n" + ":00000001FF\r\n"},
    };
    for (const auto& c : cases) {
        size_t filled = fillBufferForFileLoad();
        DataFileError why;
        EXPECT_EQ(IntelHexOpen(file("n.hex", c.text), filled, &why), 0u) << c.what;
        EXPECT_EQ(why.fault, DataFileFault::HexNoData) << c.what;
        EXPECT_TRUE(allErased(0, 1u << 20)) << c.what;
    }
}

TEST_F(BufferTest, HexAcceptsEveryRecordLength)
{
    chip(1u << 20, 1);
    std::vector<uint8_t> data = randomBytes(255, 9);
    // Count FF is 255, the most that two digits can hold, then come address 1000 and type 00. With
    // data and checksum the line has 520 digits behind its colon.
    std::string digits = "FF100000";
    for (uint8_t b : data)
        digits += decTo2Hex(b);
    std::string p = file("long.hex", rec(digits) + ":00000001FF\r\n");
    EXPECT_EQ(IntelHexOpen(p, DevicebuffSize), 0x1000u + 255);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), UserBuff + 0x1000));
}

TEST_F(BufferTest, HexRefusesBrokenFilesNamingTheLine)
{
    const std::string good = rec("03000000112233") + rec("020000040001") + rec("03000000445566");
    struct Case {
        const char* what;
        std::string text;
        DataFileFault fault;
        uint32_t line;
    } cases[] = {
        {"no colon", good + "03000000112233" + chsum("03000000112233") + "\r\n", DataFileFault::HexNoColon,
         4},
        {"wrong checksum", good + ":0300000011223300\r\n", DataFileFault::HexBadChecksum, 4},
        {"shorter than its count", good + ":1000000011223344\r\n", DataFileFault::HexShortRecord, 4},
        {"longer than its count", good + rec("0100000011").substr(0, 13) + "AA" + "\r\n",
         DataFileFault::HexLongRecord, 4},
        {"not a digit", ":03000000112G33AA\r\n" + good, DataFileFault::HexBadDigit, 1},
        {"data at 512 MiB", good + rec("020000042000") + rec("0100000011"), DataFileFault::HexOutsideBuffer,
         5},
        {"data running past 512 MiB", good + rec("020000041FFF") + rec("02FFFF001122"),
         DataFileFault::HexOutsideBuffer, 5},
        {"address record of one byte", good + rec("01000004FF"), DataFileFault::HexBadAddressRecord, 4},
        {"truncated in the middle of a record", good + ":0300000011", DataFileFault::HexShortRecord, 4},
        {"overlong line", good + ":" + std::string(20000, '0') + "\r\n", DataFileFault::HexLongRecord, 4},
    };
    // 0x2000 shifted by 16 bits is 0x20000000, which is 512 MiB; 0x1FFF with address FFFF is one
    // byte below, so the second of two bytes falls outside. The 13 characters kept in the long
    // record are the colon, ten digits and the checksum, so AA is one byte too many.
    for (const auto& c : cases) {
        chip(0x8000, 1, 0x100, 1);
        // Bytes behind the main area (the security registers here) are not
        // refilled by a load: a refused file must leave them as they are.
        for (uint32_t i = 0; i < 0x20000; ++i)
            UserBuff[0x8000 + i] = uint8_t(i * 13 + 1);
        std::vector<uint8_t> before(UserBuff, UserBuff + 0x28000);
        // The pattern is written and copied before this call, so the comparison below also shows
        // that the fill leaves the bytes from 0x8000 on alone.
        size_t filled = fillBufferForFileLoad();
        DataFileError why;
        EXPECT_EQ(IntelHexOpen(file("bad.hex", c.text), filled, &why), 0u) << c.what;
        EXPECT_EQ(why.fault, c.fault) << c.what;
        EXPECT_EQ(why.line, c.line) << c.what;
        EXPECT_TRUE(allErased(0, 0x8000)) << c.what;
        EXPECT_TRUE(std::equal(before.begin() + 0x8000, before.end(), UserBuff + 0x8000)) << c.what;
        InfoLine reason = describe(why);
        EXPECT_EQ(reason.colour, InfoColour::Red);
        EXPECT_NE(reason.english.find("line " + std::to_string(c.line) + ":"), std::string::npos)
            << reason.english;
        EXPECT_NE(reason.chinese.find("第 " + std::to_string(c.line) + " 行"), std::string::npos);
    }
}

TEST_F(BufferTest, HexVerdictDoesNotDependOnTheReadSize)
{
    const std::string head = rec("03000000112233");
    for (const std::string& line : {":" + std::string(20000, '0'), std::string(20000, ' ') + "x",
                                    ":" + std::string(5000, '0') + " ", std::string(9000, ' ')}) {
        std::string p = file("long.hex", head + line + "\r\n" + head);
        std::vector<uint8_t> a(0x100, 0xFF), b(0x100, 0xFF);
        DataFileError whole, pieces;
        readIntelHexFile(p, a.data(), a.size(), a.size(), &whole, 1u << 20);
        readIntelHexFile(p, b.data(), b.size(), b.size(), &pieces, 8192);
        EXPECT_EQ(whole.fault, pieces.fault);
        EXPECT_EQ(whole.line, 2u);
        EXPECT_EQ(pieces.line, 2u);
        EXPECT_NE(whole.fault, DataFileFault::None);
    }
}

TEST_F(BufferTest, HexRecordsBehindTheFilledAreaAreStoredWhenTheFileIsGood)
{
    chip(0x8000, 1, 0x100, 1);
    size_t filled = fillBufferForFileLoad();
    std::string p = file("two.hex", rec("03000000112233") + rec("02800000A1A2") + rec("0200100055AA") +
                                        rec("02800000B1B2") + ":00000001FF\r\n");
    // The records at 0x8000 lie behind the main area, which is the part a load refills. The
    // highest byte comes from them, so the end is 0x8002 although a record in between ends at
    // 0x12.
    EXPECT_EQ(IntelHexOpen(p, filled), 0x8002u);
    EXPECT_EQ(UserBuff[0x8000], 0xB1); // the later record wins, in file order
    EXPECT_EQ(UserBuff[0x10], 0x55);
    EXPECT_EQ(UserBuff[0], 0x11);
}

// The one-pass reader over a buffer of any content: gaps below the highest
// record hold 0xFF whatever the record order, nothing past the end is
// touched, and a refused file still says why.
TEST_F(BufferTest, HexFillingReaderErasesTheGapsInOnePass)
{
    // 0x5A is neither the erased value nor a data byte of the file, so a gap that was not erased
    // shows up.
    std::vector<uint8_t> buf(0x400, 0x5A);
    // Stored in the order 0x300, 0x100, 0x10, 0x300: later records land below the highest end and
    // must not erase what is already there.
    std::string p = file("gaps.hex", rec("02030000A1A2") + rec("02010000B1B2") + rec("0200100055AA") +
                                         rec("02030000C1C2") + ":00000001FF\r\n");
    DataFileError why;
    ASSERT_EQ(readIntelHexFileFilling(p, buf.data(), buf.size(), &why), 0x302u);
    EXPECT_EQ(why.fault, DataFileFault::None);
    for (size_t i = 0; i < 0x302; ++i) {
        uint8_t want = 0xFF;
        if (i == 0x10) want = 0x55;
        if (i == 0x11) want = 0xAA;
        if (i == 0x100) want = 0xB1;
        if (i == 0x101) want = 0xB2;
        if (i == 0x300) want = 0xC1; // the later record wins, in file order
        if (i == 0x301) want = 0xC2;
        ASSERT_EQ(buf[i], want) << std::hex << i;
    }
    EXPECT_EQ(buf[0x302], 0x5A);

    p = file("bad.hex", rec("02000000A1A2") + ":0200100055AA00\r\n");
    EXPECT_EQ(readIntelHexFileFilling(p, buf.data(), buf.size(), &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::HexBadChecksum);
    EXPECT_EQ(why.line, 2u);
    p = file("none.hex", rec("020000040001") + ":00000001FF\r\n");
    EXPECT_EQ(readIntelHexFileFilling(p, buf.data(), buf.size(), &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::HexNoData);
    // Address 0x400 is the first one past a buffer of 0x400 bytes.
    p = file("far.hex", rec("02040000A1A2"));
    EXPECT_EQ(readIntelHexFileFilling(p, buf.data(), buf.size(), &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::HexOutsideBuffer);
}

TEST_F(BufferTest, HexDetection)
{
    struct Case {
        std::string text;
        bool hex;
    } cases[] = {
        {":020000040000FA\r\n:00000001FF\r\n", true},
        {":020000040000FA\n:00000001FF\n", true},
        {":00000001FF\r\n", false}, // one record line
        {" :020000040000FA\r\n:00000001FF\r\n", false},
        {"", false},
        {":" + std::string(600, 'A') + "\r\n:00000001FF\r\n", false}, // second line beyond 512 bytes
    };
    // 600 digits, the colon and CR LF put the second record at offset 603, past the 512 bytes
    // looked at.
    for (const auto& c : cases)
        EXPECT_EQ(IsHexFile(file("x.dat", c.text)), c.hex) << c.text.substr(0, 20);
    EXPECT_FALSE(IsHexFile(dir + "/missing.hex"));
}

TEST_F(BufferTest, HexSaveOfFourMebibytes)
{
    constexpr uint32_t len = 4u << 20;
    std::vector<uint8_t> data = randomBytes(len, 4);
    std::string text = intelHexText(data.data(), len);
    std::vector<std::string> ls = lines(text);
    ASSERT_GT(ls.size(), 2u);
    EXPECT_EQ(ls.front(), ":020000040000FA\r");
    EXPECT_EQ(ls.back(), ":00000001FF\r");
    size_t dataRecords = 0, addressRecords = 0;
    for (const auto& l : ls) {
        ASSERT_EQ(l.back(), '\r');
        // Behind the colon come count (1 and 2), address (3 to 6) and type (7 and 8). Only full
        // 16-byte records count as data records here, so a short one would lower the total.
        if (l.compare(7, 2, "00") == 0 && l.compare(1, 2, "10") == 0) ++dataRecords;
        if (l.compare(7, 2, "04") == 0) ++addressRecords;
    }
    EXPECT_EQ(dataRecords, 262144u);
    EXPECT_EQ(addressRecords, 64u); // the first one and 63 more
    // ls[0] is the first address record and 4096 data lines of 16 bytes fill its 64 KiB, so the
    // next one is ls[4097].
    EXPECT_EQ(ls[4097], ":020000040001F9\r");
    EXPECT_EQ(ls.size(), 262144u + 64 + 1);
    // Each data line: its checksum makes the byte sum 0.
    std::string first = ls[1].substr(1, 40);
    // 40 digits are count, address and type (8) and 16 data bytes (32); the checksum follows at
    // 41.
    EXPECT_EQ(ls[1].substr(41, 2), chsum(first.c_str()));
}

TEST_F(BufferTest, HexSaveKeepsARemainderAndReadsBack)
{
    chip(0x30000, 1, 20, 1);
    std::vector<uint8_t> data = randomBytes(0x30014, 5);
    std::copy(data.begin(), data.end(), UserBuff);
    std::string p = dir + "/out.hex";
    EXPECT_EQ(IntelHexSave(p, 0x30014), 0x30014u);
    std::vector<std::string> ls = lines(slurp(p));
    // The line before the end record holds the 4 bytes left after the last full 16, at 0x30010;
    // the record carries the low half of the address, 0010.
    EXPECT_EQ(ls[ls.size() - 2], rec(
                                     "04001000" +
                                         [&] {
                                             std::string d;
                                             for (int i = 0; i < 4; ++i)
                                                 d += decTo2Hex(data[0x30010 + i]);
                                             return d;
                                         }(),
                                     "\r"));
    // Wipes the buffer, or the comparison after the load would pass on the bytes already there.
    fillErased(0, 0x40000);
    EXPECT_EQ(IntelHexOpen(p, 0x40000), 0x30014u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), UserBuff));
}

TEST_F(BufferTest, SaveThatCannotBeRenamedLeavesWhatWasThere)
{
    chip(0x1000, 1);
    // The name is taken by a folder: the rename fails after the whole file
    // was written, and the temporary file must go again.
    std::string p = dir + "/taken.hex";
    std::filesystem::create_directory(p);
    file("taken.hex/inside", "old");
    DataFileError why;
    EXPECT_EQ(IntelHexSave(p, 0x1000, &why), 0u);
    EXPECT_EQ(why.fault, DataFileFault::WriteError);
    EXPECT_NE(why.errnoValue, 0);
    // Cleared, so the fault of the first save cannot pass for that of the second. Failure is 0
    // from the HEX save and 1 from the binary one.
    why = {};
    EXPECT_EQ(IntelBinSave(p, 0x1000, &why), 1u); // the binary save keeps the same rule
    EXPECT_EQ(why.fault, DataFileFault::WriteError);
    EXPECT_EQ(slurp(p + "/inside"), "old");
    size_t entries = 0;
    // Looks at dir itself and not into the folder, so inside is not counted and a left temporary
    // file would make 2.
    for (auto& e : std::filesystem::directory_iterator(dir))
        entries += !e.path().empty();
    EXPECT_EQ(entries, 1u); // only the folder
}

// A binary file converted piece by piece gives the text the buffer's save
// gives, whatever the length against the pieces read; bad input and an
// output that cannot be written are told apart.
TEST_F(BufferTest, BinaryFileToHexStreamsTheSameText)
{
    // 15 is less than one record, 0x10000 fills the range of one address record, 2^20 - 3 ends
    // with a record of 13 bytes, and the last length goes past 3 MiB and ends with a single byte.
    for (uint32_t len : {15u, 0x10000u, (1u << 20) - 3, 1u << 20, (3u << 20) + 0x10001u}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> data = randomBytes(len, len % 97);
        std::string bin = dir + "/in.bin", hex = dir + "/out.hex";
        file("in.bin", std::string(data.begin(), data.end()));
        DataFileError why;
        EXPECT_EQ(IntelBinToHexFile(bin, hex, &why), len);
        EXPECT_EQ(why.fault, DataFileFault::None);
        EXPECT_EQ(slurp(hex), intelHexText(data.data(), len));
    }
    struct Case {
        const char* name;
        const char* input; // written to in.bin when not null
        const char* out;
        DataFileFault fault;
    } cases[] = {
        {"empty input", "", "/out.hex", DataFileFault::Empty},
        {"no input", nullptr, "/out.hex", DataFileFault::CannotOpen},
        {"output folder missing", "abc", "/no/such/out.hex", DataFileFault::WriteError},
        {"larger than the data buffer", "x", "/out.hex", DataFileFault::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, or the case without input would find the file of the case before.
        std::filesystem::remove(dir + "/in.bin");
        if (c.input) file("in.bin", c.input);
        // Grows the one-byte file on disk to one byte over UserBuffSize, with no data of that size
        // in the test's memory.
        if (c.fault == DataFileFault::TooLarge)
            std::filesystem::resize_file(dir + "/in.bin", UserBuffSize + 1);
        DataFileError why;
        EXPECT_EQ(IntelBinToHexFile(dir + "/in.bin", dir + c.out, &why), 0u);
        EXPECT_EQ(why.fault, c.fault);
    }
}
