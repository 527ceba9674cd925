// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-cli as a production operator first meets it: files larger than
// the chip, the reason under a failure line, late and lost replies, partition
// tables and the production log lines.
#include "cli_fixture.h"
#include "gang_plan.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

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

// The chip's reason line in text, and by its key in JSON.
TEST_F(CliTest, AFailureLineIsFollowedByItsReason)
{
    write("image.bin", randomBytes(64 << 10, 24));
    struct Case {
        const char* what;
        std::function<void()> socket;
        std::vector<std::string> args;
        const char* reason;
        const char* key;
    } cases[] = {
        {"empty socket",
         [&] { prog_->removeChip(); },
         {"program", path("image.bin")},
         "no chip in the socket!",
         "reason_no_chip"},
        {"empty socket, read-id",
         [&] { prog_->removeChip(); },
         {"read-id"},
         "no chip in the socket!",
         "reason_no_chip"},
        {"pins without contact",
         [&] { prog_->setBadPins(0x02); },
         {"auto", path("image.bin")},
         "no contact: pin ",
         "reason_pins_open"},
        {"wrong chip",
         [&] { insert(w25q128()); },
         {"--on-id-mismatch", "abort", "program", path("image.bin")},
         "chip ID 1840EF, library 1740EF",
         "reason_id_mismatch"},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            insert(w25q64());
            prog_->setBadPins(0);
            c.socket();
            std::vector<std::string> args = c.args;
            if (json) args.insert(args.begin(), "--json");
            CliRun r = run(args);
            EXPECT_EQ(r.status, 1) << c.what << r.out << r.err;
            EXPECT_TRUE(contains(r.out, c.reason)) << c.what << ": " << r.out;
            if (json) {
                EXPECT_TRUE(contains(r.out, std::string("\"key\":\"") + c.key + "\"")) << r.out;
            }
        }
    }
    prog_->setBadPins(0);
    // A chip that is fine gets no reason.
    insert(w25q64());
    CliRun ok = run({"program", path("image.bin")});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_FALSE(contains(ok.out, "no chip") || contains(ok.out, "no contact") ||
                 contains(ok.out, "chip ID"));
}

// A chip with configuration registers, as the catalogue's W25Q parts have
// them, its status bits protecting the whole array.
TEST_F(CliTest, AWriteProtectedChipNamesItsStatusBitsAndWhereToClearThem)
{
    CatalogueBuildInput in = catalogueInput();
    in.entries[0].device.configRegCount = 3;
    std::strncpy(in.entries[0].device.configFileName, "25QXX.cfg",
                 sizeof in.entries[0].device.configFileName);
    std::vector<uint8_t> image;
    std::string err;
    ASSERT_TRUE(buildCatalogueImage(in, image, err)) << err;
    write("device/torva32.dev", image);
    std::filesystem::create_directories(path("Config"));
    std::filesystem::copy_file(std::string(TORVA32_APPDIR) + "/Config/25QXX.cfg", path("Config/25QXX.cfg"));
    emu::ChipParams p = w25q64();
    p.statusRegs = 3;
    p.statusInit = {0x1C, 0x00, 0x00}; // BP0-BP2: all of it
    insert(p);
    const auto before = chipMemory();
    write("image.bin", randomBytes(64 << 10, 25));
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"--items", "program,verify", "auto", path("image.bin")};
        if (json) args.insert(args.begin(), "--json");
        CliRun r = run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "Program Fail!")) << r.out;
        EXPECT_TRUE(contains(r.out, "protect bits set: SR1=0x1C")) << r.out;
        EXPECT_TRUE(contains(r.out, "clear: Config / write-config")) << r.out;
        if (json) {
            EXPECT_TRUE(contains(r.out, "\"key\":\"reason_protect_bits\"")) << r.out;
        }
    }
    EXPECT_EQ(chipMemory(), before) << "a protected array keeps its bytes";
    // Cleared as the line says, the same job goes through.
    CliRun wc = run({"write-config", "00", "00", "00"});
    ASSERT_EQ(wc.status, 0) << wc.out << wc.err;
    CliRun again = run({"--items", "program,verify", "auto", path("image.bin")});
    EXPECT_EQ(again.status, 0) << again.out;
}

// The ID read's reply 1.5 s late, past its time-out: the run fails, and the
// next one is not confused by the late reply.
TEST_F(CliTest, ALateReplyFailsTheRunAndTheNextRunSucceeds)
{
    const auto image = randomBytes(64 << 10, 27);
    write("image.bin", image);
    // Where the ID read falls in a clean run (once the application is in).
    ASSERT_EQ(run({"program", path("image.bin")}).status, 0);
    prog_->clearLog();
    ASSERT_TRUE(prog_->setFaultScript(""));
    ASSERT_EQ(run({"program", path("image.bin")}).status, 0);
    uint64_t idExchange = 0;
    for (const auto& e : prog_->transferLog())
        if (e.kind == emu::TransferLogEntry::Command && e.cmdCode == cmdChip && e.chipOp == opReadID_9F)
            idExchange = e.exchange;
    ASSERT_NE(idExchange, 0u);
    insert(w25q64());
    ASSERT_TRUE(prog_->setFaultScript("delay@" + std::to_string(idExchange) + "=1500"));
    CliRun late = run({"program", path("image.bin")});
    EXPECT_EQ(late.status, 1) << late.out << late.err;
    EXPECT_FALSE(contains(late.out, "Program OK!")) << late.out;
    ASSERT_TRUE(prog_->setFaultScript(""));
    // The late reply comes while nothing asks: the next run's first
    // questions must not take it for their answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    for (const char* cmd : {"version", "program"}) {
        std::vector<std::string> args = {cmd};
        if (std::string(cmd) == "program") args.push_back(path("image.bin"));
        CliRun next = run(args);
        EXPECT_EQ(next.status, 0) << cmd << ": " << next.out << next.err;
        if (std::string(cmd) == "version") {
            EXPECT_TRUE(contains(next.out, "T32H 4.47")) << next.out;
        }
    }
    const auto chip = chipMemory();
    EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + image.size()), image);
}
