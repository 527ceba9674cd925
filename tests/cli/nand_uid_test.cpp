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
    // 64 MiB in 128 KiB blocks: 512 of them.
    const std::vector<uint8_t> file = words({0, 100, 90, 0xA1, 100, 400, 250, 0xA2, 400, 512, 5, 0xA3});
    write("table.bin", file);
    CliRun r = run({"--chip", "W25N512GV", "--partitions", path("table.bin"), "read-id"});
    ASSERT_EQ(r.status, exitOk) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Partition 1: Start Block 100(0x0064)  Last Block 400(0x0190)  Used Blocks "
                                "250(0x00FA)"));
    EXPECT_TRUE(contains(r.out, "Bad block mode: partitions (selected by --partitions for this run)"));
    EXPECT_TRUE(contains(r.out, "Partitions Table: 3 entries"));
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
    EXPECT_TRUE(contains(r.out, "{\"event\":\"partition\",\"no\":2,\"start\":400,\"last\":512,\"used\":5,"
                                "\"reserved\":163}"));
}

// A loaded table is held to the partition dialogs' rules and to the chip,
// entry by entry, before anything reaches the programmer.
TEST_F(CliNand, AFaultyPartitionTableIsRefusedWithOneLinePerFault)
{
    write("bad.bin", words({0, 10, 20, 0,       // more used blocks than the range holds
                            30, 30, 0, 0,       // last not above start
                            5, 40, 1, 0,        // shares blocks 5..9 with the first
                            500, 600, 10, 0})); // past block 511
    CliRun r = run({"--chip", "W25N512GV", "--partitions", path("bad.bin"), "erase"});
    EXPECT_EQ(r.status, exitUsage) << r.out << r.err;
    for (const char* line :
         {"entry 0: (Used block) too much space!",
          "entry 1: (Start block) cannot be greater than (last block)!",
          "entry 2: select blocks is repeated!",
          "entry 3: the partition ends past the chip's last block! (the chip has 512 blocks)"})
        EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
    EXPECT_TRUE(prog_->settings().empty()) << "nothing reached the programmer";
}

// The chip's default bad-block mode maps the image over the whole chip, so
// a bad block early on moves everything after it: --partitions takes the
// partition mode for the run and the partition starts where the table says.
TEST_F(CliNand, AGoodTablePlacesTheImageWhereItSays)
{
    constexpr uint32_t block = 128 * 1024;
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNand;
    p.name = "W25N512GV";
    p.id = 0x20AAEF;
    p.size = 64u << 20;
    p.badBlocks = {100};
    insert(p);
    write("table.bin", words({500, 510, 2, 0}));
    std::vector<uint8_t> image(size_t(502) * block, 0xFF);
    const auto data = randomBytes(2 * block, 26);
    std::copy(data.begin(), data.end(), image.begin() + size_t(500) * block);
    write("image.bin", image);
    CliRun r = run({"--chip", "W25N512GV", "--partitions", path("table.bin"), "program", path("image.bin")});
    ASSERT_EQ(r.status, exitOk) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Program OK!")) << r.out;
    const auto chip = chipMemory();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.begin() + size_t(500) * block))
        << "blocks 500 and 501";
    EXPECT_TRUE(std::all_of(chip.begin(), chip.begin() + 2 * block, [](uint8_t b) { return b == 0xFF; }))
        << "nothing at block 0";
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
