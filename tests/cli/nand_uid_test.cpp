// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-cli's NAND partition table (--partitions, the partitions command)
// and uid-derive, in-process against the emulated programmer.
#include "cli_fixture.h"

#include "nand/partitions.h"
#include "uid/uid_derive.h"

namespace clitest {
namespace {

// Splits each word into four bytes with the lowest first, whatever the byte order of the host:
// 0x12345678 becomes 78 56 34 12. Partition files in these tests are built this way, so one entry
// of four words takes 16 bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws)
{
    std::vector<uint8_t> b;
    for (uint32_t w : ws)
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t(w >> (8 * k)));
    return b;
}

// The fixture's catalogue with a Winbond SPI NAND chip added, and that chip
// in the socket.
class CliNand : public CliTest {
  protected:
    // The catalogue entry and the emulated chip must agree on name, size and ID 0x20AAEF.
    // Otherwise a run would stop at the ID check before any partition handling is reached.
    void SetUp() override
    {
        CliTest::SetUp();
        CatalogueBuildInput in = catalogueInput();
        in.entries.push_back(
            {"Winbond", device("W25N512GV", chipTypeSpiNand, 64u << 20, 0x20AAEF, "SPINAND")});
        std::vector<uint8_t> image;
        std::string err;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // half-built catalogue.
        ASSERT_TRUE(buildCatalogueImage(in, image, err)) << err;
        write("device/torva32.dev", image);
        emu::ChipParams p;
        p.kind = emu::ChipKind::SpiNand;
        p.name = "W25N512GV";
        p.id = 0x20AAEF;
        p.size = 64u << 20;
        insert(p);
    }
    // Cuts the 136 bytes at offsets 444 to 579 out of the settings block the emulated programmer
    // received. A block too short to hold them gives an empty vector, so the comparison fails
    // instead of reading past the end.
    std::vector<uint8_t> receivedTable()
    {
        std::vector<uint8_t> s = prog_->settings();
        if (s.size() < 580) return {};
        return {s.begin() + 444, s.begin() + 580};
    }
};

} // namespace

TEST_F(CliNand, PartitionTableOfTheRunReachesTheProgrammerByteForByte)
{
    // Three entries of start, last, used and reserved. The reserved words differ per entry, so a
    // swapped entry would show. Entries count from zero in the output: "Partition 1" is the second
    // one, 100 to 1024.
    const std::vector<uint8_t> file = words({0, 100, 90, 0xA1, 100, 1024, 800, 0xA2, 1024, 2048, 5, 0xA3});
    write("table.bin", file);
    CliRun r = run({"--chip", "W25N512GV", "--partitions", path("table.bin"), "read-id"});
    ASSERT_EQ(r.status, exitOk) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Partition 1: Start Block 100(0x0064)  Last Block 1024(0x0400)  Used Blocks "
                                "800(0x0320)"));
    EXPECT_TRUE(contains(r.out, "Partitions Table: 3 entries"));
    // The file is stored entry by entry, the table field by field: four leading bytes that stay
    // zero, four arrays of eight words, then the count, so 4 + 4 * 32 + 4 = 136. The last block of
    // entry 1 moves from file offset 16 + 4 = 20 to table offset 4 + 32 + 4 = 40.
    std::vector<uint8_t> expected(136, 0);
    for (int i = 0; i < 3; ++i) {
        for (int f = 0; f < 4; ++f)
            std::memcpy(expected.data() + 4 + 32 * f + 4 * i, file.data() + 16 * i + 4 * f, 4);
    }
    put_le32(expected.data() + 132, 3);
    EXPECT_EQ(receivedTable(), expected);

    // JSON carries one record per entry.
    r = run({"--json", "--chip", "W25N512GV", "--partitions", path("table.bin"), "read-id"});
    ASSERT_EQ(r.status, exitOk) << r.err;
    EXPECT_TRUE(contains(r.out, "{\"event\":\"partition\",\"no\":2,\"start\":1024,\"last\":2048,\"used\":5,"
                                "\"reserved\":163}"));
}

TEST_F(CliNand, APartitionFileItWouldNotTakeStopsTheRunBeforeTheProgrammer)
{
    // One byte more than the eight entries of 16 bytes that fit.
    write("big.bin", std::vector<uint8_t>(129, 0));
    write("empty.bin", {});
    // This table is well formed, so the two cases that use it are refused for the chip and for the
    // command, not for the file.
    write("table.bin", words({0, 10, 1, 0}));
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--chip", "W25N512GV", "--partitions", path("big.bin"), "erase"}, "larger than 128 bytes"},
        {{"--chip", "W25N512GV", "--partitions", path("empty.bin"), "erase"}, "cannot read"},
        {{"--chip", "W25N512GV", "--partitions", path("missing.bin"), "erase"}, "cannot read"},
        {{"--chip", "W25Q64JV", "--partitions", path("table.bin"), "erase"}, "not an SPI NAND"},
        {{"--partitions", path("table.bin"), "list"}, "belongs to the commands that drive the programmer"},
    };
    for (const Case& c : cases) {
        CliRun r = run(c.args);
        EXPECT_EQ(r.status, exitUsage) << c.reason;
        EXPECT_TRUE(contains(r.err, c.reason));
    }
    // Checked once after the loop: settings sent by any one of the cases would still be there.
    EXPECT_TRUE(prog_->settings().empty()) << "nothing reached the programmer";
}

TEST_F(CliNand, PartitionsBuildsAFileByTheDialogsRulesAndShowsIt)
{
    // The third entry starts lowest, so a full sort would put it first; the expected file has it
    // second. The command line gives three numbers per entry, and the fourth word is stored as
    // 0xFFFFFFFF.
    CliRun r = run({"partitions", path("p.bin"), "30:40:1", "50:60:1", "10:20:10"});
    ASSERT_EQ(r.status, exitOk) << r.err;
    // The one ordering pass of the dialog: (10, 20) moves one place only.
    EXPECT_EQ(read("p.bin"), words({30, 40, 1, 0xFFFFFFFF, 10, 20, 10, 0xFFFFFFFF, 50, 60, 1, 0xFFFFFFFF}));
    EXPECT_TRUE(contains(r.out, "Save partition Files = OK!"));
    // Without entries the command shows the file instead of writing it.
    r = run({"partitions", path("p.bin")});
    ASSERT_EQ(r.status, exitOk);
    EXPECT_TRUE(contains(r.out, "Partition 1: Start Block 10(0x000A)  Last Block 20(0x0014)"));

    // A refused entry writes nothing and leaves the old file.
    r = run({"partitions", path("p.bin"), "0:150:10", "0x64:0xC8:50"});
    // 0x64:0xC8 is 100 to 200 and overlaps 0 to 150. The first entry alone would be accepted, but
    // one refused entry refuses the whole command.
    EXPECT_EQ(r.status, exitUsage);
    EXPECT_TRUE(contains(r.err, "0x64:0xC8:50: select blocks is repeated!"));
    // 151 used blocks is one more than the distance from 0 to 150.
    r = run({"partitions", path("p.bin"), "0:150:151"});
    EXPECT_TRUE(contains(r.err, "(Used block) too much space!"));
    r = run({"partitions", path("p.bin"), "0:150:x"});
    EXPECT_TRUE(contains(r.err, "is not START:LAST:USED"));
    // 48 bytes are the three entries of the first run, so none of the three refused runs replaced
    // the file.
    EXPECT_EQ(read("p.bin").size(), 48u);
    // Eight entries fit; the command line takes no ninth.
    std::vector<std::string> nine = {"partitions", path("nine.bin")};
    // The ranges 0 to 5, 10 to 15 and so on never touch, so the count is the only reason left to
    // refuse the nine.
    for (int i = 0; i < 9; ++i)
        nine.push_back(std::to_string(i * 10) + ":" + std::to_string(i * 10 + 5) + ":1");
    r = run(nine);
    EXPECT_EQ(r.status, exitUsage);
    EXPECT_FALSE(std::filesystem::exists(path("nine.bin")));
    nine.pop_back();
    EXPECT_EQ(run(nine).status, exitOk);
    EXPECT_EQ(read("nine.bin").size(), 128u);
}

TEST_F(CliNand, UidDeriveShowsWhatTheDialogShows)
{
    // The expected digest is computed from uidSampleUid by the library itself, so this checks that
    // the typed hex reaches the same function as the same bytes.
    CliRun r = run({"uid-derive", "SHA256", "key", "0123456789ABCDEF"});
    ASSERT_EQ(r.status, exitOk) << r.err;
    EXPECT_EQ(r.out, "Output Result: " + str_ge(sha256_encrypted(uidSampleUid, "key")) + "\n");
    // The mode is accepted in lower case and the UID in spaced, mixed-case hex; the JSON record
    // gives both back in one normal form.
    r = run({"--json", "uid-derive", "md5", "abc", "01 23 45 67 89 ab cd ef"});
    ASSERT_EQ(r.status, exitOk) << r.err;
    EXPECT_TRUE(contains(r.out, "\"mode\":\"MD5\",\"uid\":\"0123456789ABCDEF\",\"key_length\":3,"
                                "\"result\":\"17011F90EFB89AE1C19014DDC9AF12F0\""));
    r = run({"uid-derive", "XORS", "", "0011223344556677"});
    EXPECT_EQ(r.status, exitOk);
    EXPECT_EQ(r.out, "Output Result: \n");
    // The refusals are an unknown mode, a UID of seven bytes instead of eight, and one of the
    // right length whose last pair is not hexadecimal.
    EXPECT_EQ(run({"uid-derive", "COPY", "k", "0011223344556677"}).status, exitUsage);
    EXPECT_EQ(run({"uid-derive", "SHA1", "k", "00112233445566"}).status, exitUsage);
    EXPECT_EQ(run({"uid-derive", "SHA1", "k", "00112233445566GG"}).status, exitUsage);
}

} // namespace clitest
