// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-cli as a production operator first meets it: files larger than
// the chip, the reason under a failure line, late and lost replies, partition
// tables and the production log lines.
#include "cli_fixture.h"
#include "gang_plan.h"

using namespace clitest;

TEST_F(CliTest, AFileLargerThanTheChipIsRefusedUnlessCutAtTheChipsEnd)
{
    const auto image = randomBytes((8u << 20) + 20, 21);
    write("big.bin", image);
    const auto blank = chipMemory();
    for (const char* cmd : {"program", "verify", "auto"}) {
        CliRun r = run({cmd, path("big.bin")});
        EXPECT_EQ(r.status, 2) << cmd << ": " << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "20 bytes lie past the end of the chip (8388608 bytes)")) << r.err;
        EXPECT_TRUE(contains(r.out, "The file exceeds the chip storage space !")) << r.out;
        EXPECT_FALSE(contains(r.out, "Program OK!") || contains(r.out, "Verify OK!")) << r.out;
    }
    EXPECT_EQ(chipMemory(), blank) << "nothing written";

    CliRun t = run({"--truncate", "program", path("big.bin")});
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_TRUE(
        contains(t.out, "20 bytes of the file lie past the chip end 0x0080 0000 and are not written !"))
        << t.out;
    EXPECT_EQ(chipMemory(), std::vector<uint8_t>(image.begin(), image.begin() + (8u << 20)));
    CliRun v = run({"--truncate", "verify", path("big.bin")});
    EXPECT_EQ(v.status, 0) << v.out << v.err;

    // A file that fits is taken as before; --truncate only where a file goes to a chip.
    write("fits.bin", randomBytes(8u << 20, 22));
    EXPECT_EQ(run({"verify", path("fits.bin")}).status, 1);
    EXPECT_EQ(run({"--truncate", "erase"}).status, 2);
}

TEST_F(CliTest, MassOnOneOfSeveralStationsLogsItsBusPathFirstAsAGangDoes)
{
    write("image.bin", randomBytes(64 << 10, 23));
    CliRun r = run({"--device", "1-1", "mass", path("image.bin"), "--count", "1", "--log", path("mass.csv")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto bytes = read("mass.csv");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(log.rfind("1-1,", 0), 0u) << log;
    EXPECT_TRUE(contains(log, ",Winbond/W25Q64JV [SOP8],0,")) << log;
    // Taken into a gang's log as it is: the path once.
    EXPECT_EQ(gangLogLine("1-1", log.substr(0, log.find('\n'))), log.substr(0, log.find('\n') + 1));
}
