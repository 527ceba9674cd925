// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-cli's command line, names, files and output forms, and mass
// production, in-process against the emulated programmer.
#include "cli_fixture.h"
#include "output.h"
#include "run_state.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include <csignal>
#include <unistd.h>

using namespace clitest;

TEST_F(CliTest, BadCommandLinesAreUsageErrorsWithAOneLineReason)
{
    write("small.bin", std::vector<uint8_t>(16, 1));
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"program"}, "usage: torva32-cli [options] program FILE"},
        {{"convert", "a"}, "usage: torva32-cli [options] convert IN OUT"},
        {{"--lang", "fr", "info"}, "--lang must be en or zh"},
        {{"--timeout", "soon", "erase"}, "--timeout must be a number"},
        {{"--count", "2", "erase"}, "--count belongs to the mass and gang commands"},
        {{"--serial", "20:2:1:1", "program", path("small.bin")}, "--serial belongs to"},
        {{"--serial", "20:0:1:1", "auto", path("small.bin")}, "the size must be 1 to 16 bytes"},
        {{"--serial", "20:2:1:12345", "auto", path("small.bin")}, "does not fit 2 bytes"},
        {{"--serial", "20:2:0:1", "auto", path("small.bin")}, "the step must be 1 to 255"},
        {{"--chip", "W25Q", "info"},
         "unknown chip \"W25Q\"; did you mean: Winbond/W25Q64JV [SOP8], Winbond/W25Q128JV"},
        {{"--chip", "NoSuchPart", "info"}, "unknown chip \"NoSuchPart\" (try: torva32-cli list)"},
        {{"--chip", "GD25Q64C", "info"}, "chip \"GD25Q64C\" is ambiguous: GigaDevice/GD25Q64C, ELM/GD25Q64C"},
        {{"program", path("missing.bin")}, path("missing.bin")},
        {{"--chip", "AT24C02", "erase"}, "erase is not offered for this chip"},
        {{"--secreg", "on", "read", path("x.bin")}, "the chip has no security registers"},
        {{"--items", "erase,polish", "auto", path("small.bin")}, "--items takes erase, blank"},
        {{"--items", "config", "auto", path("small.bin")}, "--items: config is not offered for this chip"},
        {{"--items", "erase", "program", path("small.bin")}, "--items belongs to"},
        {{"--app-dir", path("nothing-here"), "info"}, "is not a folder"},
        {{"--passes", "0", "read", path("x.bin")}, "--passes must be a number from 1 to 100"},
        {{"--passes", "2", "verify", path("small.bin")}, "--passes belongs to the read command"},
        {{"--start-by", "key", "offline-download", path("small.bin")}, "--start-by must be ate or chip"},
        {{"--buzzer", "on", "program", path("small.bin")},
         "--buzzer belongs to the offline-download command"},
        {{"--insert", "W25Q80DV", "offline-download", path("small.bin")},
         "--insert belongs to offline-run and offline-download --then-run"},
        {{"offline-run", "0"}, "offline-run takes a number of cycles from 1 to 100000"},
        {{"--then-run", "2", "--emulator-control", "", "offline-download", path("small.bin")},
         "--emulator-control needs a value"},
        {{"--chip", "AT24C02", "--check-id", "on", "offline-download", path("small.bin")},
         "the stand-alone ID check is offered for SPI NOR chips only"},
        {{"--record", path("r.db"), "program", path("small.bin")}, "--record belongs to the mass, gang"},
        {{"--pool", "P", "mass", path("small.bin")},
         "--pool belongs to mass, gang and offline-download with"},
        {{"--record", path("r.db"), "--pool", "P", "mass", path("small.bin")}, "--pool needs --serial ADDR"},
        {{"--record", path("r.db"), "--pool", "P", "--serial", "20:2:1:1", "mass", path("small.bin")},
         "with --pool it gives only the number's address"},
        {{"--record", path("r.db"), "--pool", "P", "--serial", "20", "offline-download", path("small.bin")},
         "offline-download --pool needs --count N"},
        {{"pool", "make", path("r.db")}, "usage: torva32-cli pool create DB NAME"},
        {{"pool", "create", path("r.db"), "P"}, "pool create needs --first HEX and --last HEX"},
        {{"pool", "create", path("r.db"), "P", "--first", "9", "--last", "1"}, "lies after its last"},
        {{"pool", "create", path("r.db"), "P", "--first", "1", "--last", "1FF", "--width", "1"},
         "does not fit 1 bytes"},
        {{"--first", "1", "report", path("r.db")}, "--first belongs to pool create"},
        {{"--csv", "pool", "list", path("r.db")}, "--csv belongs to the report command"},
        {{"report", path("r.db"), "--serial", "12G4"}, "is not a hexadecimal number"},
    };
    for (const Case& c : cases) {
        CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_TRUE(contains(r.err, c.reason));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(CliTest, HelpIsShownForTheProgramAndForEachCommand)
{
    // Help is a successful answer, so it goes to standard output with status 0, unlike the usage
    // errors, which go to standard error with status 2.
    CliRun all = run({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(contains(all.out, "usage: torva32-cli [options] COMMAND [ARGS]"));
    EXPECT_TRUE(contains(all.out, "mass FILE [--count N] [--log FILE] [--items LIST] [--serial NUMBERING]"));
    // With a command named before --help, the usage line is that command's own, not the general
    // one.
    CliRun one = run({"write-config", "--help"});
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(contains(one.out, "usage: torva32-cli [options] write-config R1 [R2 [R3]]"));
}

TEST_F(CliTest, ChipNamesAreFoundAndAChipOptionIsNotStored)
{
    // The bytes are taken before the runs with --chip, to be compared once those have finished.
    const auto stored = read("device/torva32.dev");
    // Names match without regard to case, with or without the manufacturer prefix and the package
    // suffix. The four spellings must lead to the same catalogue entry.
    for (const char* name : {"w25q64jv", "W25Q64JV [SOP8]", "winbond/W25Q64JV", "Winbond/w25q64jv [sop8]"}) {
        CliRun r = run({"--chip", name, "--json", "info"});
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_TRUE(contains(r.out, "\"device\":\"W25Q64JV [SOP8]\"")) << name;
    }
    // GD25Q64C alone is ambiguous because two manufacturers list it; the ELM/ prefix settles it.
    // The command line is therefore valid, and the run fails with status 1 at the chip, not with
    // 2.
    CliRun gd = run({"--chip", "ELM/GD25Q64C", "erase"});
    EXPECT_EQ(gd.status, 1) << "the socket holds a W25Q64JV";
    EXPECT_EQ(read("device/torva32.dev"), stored) << "--chip leaves the catalogue file alone";

    // Unlike --chip, select lasts: the info run after it names no chip and still reports
    // W25Q128JV.
    CliRun sel = run({"select", "Winbond/W25Q128JV"});
    EXPECT_EQ(sel.status, 0) << sel.err;
    EXPECT_TRUE(contains(run({"info"}).out, "W25Q128JV"));
}

TEST_F(CliTest, ListFiltersByTextAndType)
{
    // The lower-case filter finds names spelled 25Q. The newline count pins the number of output
    // lines, so adding a catalogue chip whose name contains 25Q changes the 5.
    CliRun all = run({"--json", "list", "25q"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 5) << all.out;
    EXPECT_TRUE(contains(all.out,
                         "{\"event\":\"device\",\"manufacturer\":\"Winbond\",\"device\":\"W25Q128JV\","
                         "\"type\":\"nor\",\"size\":16777216,\"id\":\"0x1840EF\"}"));
    CliRun i2c = run({"list", "--type", "i2c"});
    EXPECT_EQ(std::count(i2c.out.begin(), i2c.out.end(), '\n'), 1) << i2c.out;
    EXPECT_TRUE(contains(i2c.out, "ATMEL/AT24C02 [SOP8]"));
}

TEST_F(CliTest, StandardInputAndOutputCarryTheData)
{
    const auto image = randomBytes(256 << 10, 11);
    // The second argument of run() is what the command finds on standard input, and the file name
    // - selects it.
    CliRun p = run({"program", "-"}, std::string(image.begin(), image.end()));
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chipMemory().begin()));

    // The read covers the whole 8 MiB chip, although the image filled just its first 256 KiB. The
    // size check therefore catches a status line mixed into the data, which would make the output
    // longer than 8388608 bytes.
    CliRun r = run({"read", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 8u << 20) << "only the data on standard output";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), reinterpret_cast<const uint8_t*>(r.out.data())));
    EXPECT_TRUE(contains(r.err, "Read chip OK!")) << "the lines go to standard error";
}

TEST_F(CliTest, ConvertKeepsTheBytesAndChecksumSumsThem)
{
    // 70000 bytes is 0x11170, past 64 KiB, so the HEX file needs more than 16-bit addresses and
    // the round trip covers that. It is also the size that checksum prints as two 16-bit halves,
    // 0001 1170.
    auto image = randomBytes(70000, 5);
    write("a.bin", image);
    ASSERT_EQ(run({"convert", path("a.bin"), path("a.hex")}).status, 0);
    ASSERT_EQ(run({"convert", path("a.hex"), path("b.bin")}).status, 0);
    EXPECT_EQ(read("b.bin"), image);
    // The checksum is the plain sum of the bytes. At most 70000 * 255 = 17850000, it cannot
    // overflow 32 bits, and it is printed as high and low halves: a sum of 0x0088ABCD would read
    // 0088 ABCDH.
    uint32_t sum = 0;
    for (uint8_t b : image)
        sum += b;
    char text[32];
    std::snprintf(text, sizeof text, "%04X %04XH", sum >> 16, sum & 0xFFFF);
    // The HEX file must give the same size and sum as the binary, since the checksum is taken over
    // the decoded image and not over the file's text.
    for (const char* f : {"a.bin", "a.hex"}) {
        CliRun c = run({"checksum", path(f)});
        EXPECT_EQ(c.status, 0);
        EXPECT_TRUE(contains(c.out, std::string("Size: 0x0001 1170  File Checksum: ") + text)) << f;
    }
    // A record that announces two data bytes and then ends. The error must name the file and count
    // as bad input, status 2.
    write("bad.hex", std::vector<uint8_t>{':', '0', '2', '\r', '\n'});
    CliRun bad = run({"checksum", path("bad.hex")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(contains(bad.err, "bad.hex"));
}

TEST_F(CliTest, AHexFileWithoutDataIsAnInputErrorForEveryCommand)
{
    // Only an extended address record: no image at all, however high the
    // address record points.
    const std::string text = ":02000004FFFFFC\r\n:00000001FF\r\n";
    write("addr.hex", std::vector<uint8_t>(text.begin(), text.end()));
    // The commands reach the file loader by different routes: two work on files alone, two go on
    // to the programmer, and the last writes the security registers, for which it needs a chip
    // that has them.
    const std::vector<std::vector<std::string>> commands = {
        {"checksum", path("addr.hex")},
        {"convert", path("addr.hex"), path("out.bin")},
        {"program", path("addr.hex")},
        {"verify", path("addr.hex")},
        {"--chip", "W25Q80DV", "write-secreg", path("addr.hex")},
    };
    for (const auto& args : commands) {
        CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "no data records")) << args[0] << ": " << r.err;
        // No success line may appear on either stream, which would mean that an empty image had
        // been carried through as if it were data.
        EXPECT_FALSE(contains(r.out + r.err, "OK!")) << args[0];
    }
    // The convert case must fail before it creates its output, so no empty out.bin is left behind.
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
    // Records out of order: the image ends at the highest byte.
    const std::string order = ":10010000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA4F\r\n"
                              ":1000000055555555555555555555555555555555A0\r\n:00000001FF\r\n";
    write("order.hex", std::vector<uint8_t>(order.begin(), order.end()));
    // The first record puts 16 bytes at 0x0100 and the second puts 16 at 0x0000. The image ends at
    // 0x0100 + 0x10 = 0x110; taking the end of the last record instead would give 0x10 and lose
    // the earlier data.
    ASSERT_EQ(run({"convert", path("order.hex"), path("order.bin")}).status, 0);
    EXPECT_EQ(read("order.bin").size(), 0x110u);
}

TEST_F(CliTest, ACompanionFileThatCannotBeLoadedIsNamedWithItsReason)
{
    // One way to spoil a companion file, with the general line and the detailed reason that must
    // both be reported. The damage is a callable so that it happens inside the loop, one case at a
    // time; 200000 bytes exceeds the 128 KiB limit of 131072.
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* line;
        const char* reason;
    } cases[] = {
        {"application missing", [&] { std::filesystem::remove(path("Core/SPI25")); }, "app file load error",
         "Core/SPI25: the file does not exist"},
        {"main core too large", [&] { write("Core/Main.core", std::vector<uint8_t>(200000, 1)); },
         "Main Core file load error", "Core/Main.core: the file has 200000 bytes, more than 128 KiB"},
        {"main core empty", [&] { write("Core/Main.core", {}); }, "Main Core file load error",
         "Core/Main.core: the file is empty"},
    };
    // The intact files are kept before the first damage, because the loop restores them from these
    // copies.
    const std::vector<uint8_t> app = read("Core/SPI25"), core = read("Core/Main.core");
    for (const auto& c : cases) {
        c.damage();
        CliRun r = run({"erase"});
        EXPECT_NE(r.status, 0) << c.what;
        // The two streams are joined, as the test fixes what is said and not which stream carries
        // it.
        const std::string all = r.out + r.err;
        EXPECT_TRUE(contains(all, c.line)) << c.what << ": " << all;
        EXPECT_TRUE(contains(all, c.reason)) << c.what << ": " << all;
        // Both files go back after each case. Otherwise the missing application of the first case
        // would still be missing in the main core cases and could hide their reasons.
        write("Core/SPI25", app);
        write("Core/Main.core", core);
    }
}

TEST_F(CliTest, ReadWithPassesSavesWhatEveryPassAgreesOn)
{
    auto image = randomBytes(8u << 20, 21);
    write("image.bin", image);
    ASSERT_EQ(run({"program", path("image.bin")}).status, 0);
    // An option may also follow the command. The image fills the whole 8 MiB chip, so the saved
    // file can be compared in full.
    CliRun r = run({"read", "--passes", "2", path("back.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("back.bin"), image);
    // The next read is one pass again.
    EXPECT_EQ(usb_send::readPasses.load(), 1u);
}

TEST_F(CliTest, ChineseLinesWhenAsked)
{
    // Both the start line and the result line must be in Chinese; the status is the same as in
    // English.
    CliRun r = run({"--lang", "zh", "erase"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "擦除开始.."));
    EXPECT_TRUE(contains(r.out, "擦除成功！"));
}

TEST_F(CliTest, SecurityRegistersAreWrittenOnlyWhenTheJobHoldsThem)
{
    // This chip has security registers. The runs below name it with --chip to match what is in the
    // socket.
    insert(w25q80());
    auto sec = randomBytes(768, 9);
    write("sec.bin", sec);
    CliRun w = run({"--chip", "W25Q80DV", "write-secreg", path("sec.bin")});
    ASSERT_EQ(w.status, 0) << w.out << w.err;
    EXPECT_TRUE(contains(w.out, "WriteSecurityRegister = ok"));
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), chipSecurity().begin()));

    // A file of the main area only: the registers keep what they hold.
    write("main.bin", randomBytes(1u << 20, 4));
    // The file is exactly the 1 MiB main area, so the job holds nothing for the registers.
    // Programming it must leave the 768 bytes written above untouched.
    CliRun p = run({"--chip", "W25Q80DV", "program", path("main.bin")});
    ASSERT_EQ(p.status, 0) << p.out;
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), chipSecurity().begin()));

    CliRun r = run({"--chip", "W25Q80DV", "read-secreg", path("back.bin")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read("back.bin"), sec);

    // Both areas in one file (as a read with --secreg on saves them).
    CliRun all = run({"--chip", "W25Q80DV", "--secreg", "on", "read", path("all.bin")});
    ASSERT_EQ(all.status, 0) << all.err;
    auto both = read("all.bin");
    // The register bytes follow directly after the main area: 1048576 + 768 = 1049344 bytes, with
    // the registers starting at offset 1048576.
    ASSERT_EQ(both.size(), (1u << 20) + 768);
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), both.begin() + (1u << 20)));
}

TEST_F(CliTest, OfflineDownloadStoresTheImageInTheProgrammer)
{
    auto image = randomBytes(8u << 20, 21);
    write("image.bin", image);
    CliRun r = run({"offline-download", path("image.bin")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "DownLoad User OK!"));
    EXPECT_TRUE(contains(r.out, "DownLoad file = OK!"));
    // The image lies in the programmer's own memory from address 0, which is where a stand-alone
    // run takes it from. The chip in the socket is not what this test looks at.
    EXPECT_EQ(prog_->readMemory(0, image.size()), image);
}

TEST_F(CliTest, OfflineDownloadLargerThanTheUserAreaIsRefusedBeforeAnythingIsWritten)
{
    // A programmer whose user area holds 4 MiB, with an 8 MiB chip.
    emu::ProgrammerConfig small;
    small.capacity = 4u << 20;
    emu::InProcessBus bus;
    auto prog = std::make_shared<emu::Programmer>(small);
    prog->insertChip(emu::Chip::create(w25q64()));
    bus.addDevice(usbVendorId, usbProductId, prog);
    // The commands now reach the local programmer and not the fixture's. Since bus is a local
    // variable, the transport is removed at the end of the test, before bus goes out of scope.
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
    // A sample of the first 4096 bytes, where a download would begin, to show afterwards that
    // nothing was stored.
    const auto before = prog->readMemory(0, 4096);
    write("image.bin", randomBytes(8u << 20, 22));
    CliRun r = run({"offline-download", path("image.bin")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Out of range!")) << r.out;
    // The start line must be missing too: the size is compared with the capacity before the
    // transfer begins, so a refusal costs nothing that was stored earlier.
    EXPECT_FALSE(contains(r.out, "download start...")) << r.out;
    EXPECT_FALSE(contains(r.out, "DownLoad User OK!")) << r.out;
    EXPECT_EQ(prog->readMemory(0, 4096), before);
    setUsbTransport(nullptr);
}

TEST_F(CliTest, ADownloadBrokenOffInTheUserAreaLeavesAProgrammerThatWillNotStart)
{
    insert(w25q80());
    write("a.bin", randomBytes(1u << 20, 31));
    write("b.bin", randomBytes(1u << 20, 32));
    auto download = [&](const char* file) {
        return run({"--chip", "W25Q80DV", "offline-download", path(file)});
    };
    ASSERT_EQ(download("a.bin").status, 0);
    EXPECT_EQ(prog_->runStandAlone(), emu::standAloneOk) << "a whole download runs";

    // Where the third user-area block of the next download travels.
    ASSERT_TRUE(prog_->setFaultScript(""));
    prog_->clearLog();
    ASSERT_EQ(download("b.bin").status, 0);
    uint64_t third = 0;
    // The counter sits last in the condition, so short-circuit evaluation advances it for
    // user-area write commands alone. Other log entries are passed over, and the exchange is noted
    // when the count reaches 3.
    int writes = 0;
    for (const emu::TransferLogEntry& e : prog_->transferLog())
        if (e.kind == emu::TransferLogEntry::Command && e.cmdCode == cmdUserWrit && ++writes == 3)
            third = e.exchange;
    // Zero would mean that fewer than three write commands were logged, and the fault script would
    // then have no block to hit.
    ASSERT_GT(third, 0u);

    // The same download again after a good one, failing at that block.
    ASSERT_EQ(download("a.bin").status, 0);
    ASSERT_TRUE(prog_->setFaultScript("nopass@" + std::to_string(third)));
    CliRun broken = download("b.bin");
    EXPECT_NE(broken.status, 0);
    EXPECT_TRUE(contains(broken.out, "Program User Fail!")) << broken.out;

    // A known pattern fills the chip, so that even a single byte programmed or erased by the
    // refused cycle would show in the check at the end.
    prog_->withChip([](emu::Chip* c) { std::fill(c->memory().begin(), c->memory().end(), 0x5A); });
    const emu::StandAloneCycle cycle = prog_->runStandAloneCycle();
    // The stored image is checked against its record before the chip is touched. The half-replaced
    // image fails that check, and the chip keeps its 0x5A bytes.
    EXPECT_EQ(cycle.result, emu::standAloneBadRecord);
    EXPECT_TRUE(contains(cycle.detail, "the stored image does not match its record")) << cycle.detail;
    prog_->withChip([](emu::Chip* c) {
        EXPECT_TRUE(std::all_of(c->memory().begin(), c->memory().end(), [](uint8_t b) { return b == 0x5A; }));
    });
}

TEST_F(CliTest, MassProductionCountsEachChipOnceAndLogsIt)
{
    // The socket starts empty, so the first chip counted is the one the operator thread inserts.
    prog_->removeChip();
    write("image.bin", randomBytes(64 << 10, 8));
    std::atomic<bool> done{false};
    // The operator: a good chip, then a wrong one, each taken out after its run.
    std::thread op([&] {
        // Polls every 10 ms until the log has the wanted number of lines, for about 30 seconds at
        // most. It gives up early once done is set, so a command that ends too soon does not hold
        // up the join.
        auto waitLog = [&](size_t lines) {
            for (int i = 0; i < 3000 && !done; ++i) {
                auto log = read("mass.csv");
                if (size_t(std::count(log.begin(), log.end(), '\n')) >= lines) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        // Gives the command time to start and wait at the empty socket before the first chip
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        insert(w25q64());
        if (!waitLog(1)) return;
        // The chip may leave once its log line is there, as that line marks the end of its run.
        // Taking it out is also what lets the next one count as a new chip.
        prog_->removeChip();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The programmer is away for a while between the chips.
        prog_->unplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        prog_->replug();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        insert(w25q128());
        waitLog(2);
    });
    CliRun r = run({"mass", path("image.bin"), "--count", "2", "--log", path("mass.csv")});
    // Set before the join, so that an operator still waiting for a line stops at its next poll.
    done = true;
    op.join();
    // Both chips are processed, since --count 2 counts failures as well as successes, but one
    // failed chip is enough for status 1.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto logBytes = read("mass.csv");
    const std::string log(logBytes.begin(), logBytes.end());
    // One line per chip and no heading line. A chip left in the socket and counted twice, or the
    // unplugged spell taken for a chip, would change the count.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(contains(log, ",Winbond/W25Q64JV [SOP8],0,"));
    // The log names the chip the job was set up for, not the one found in the socket, so the
    // W25Q128 also appears as W25Q64JV, here with result code 2.
    EXPECT_TRUE(contains(log, ",Winbond/W25Q64JV [SOP8],2,")) << "the wrong chip fails its ID check";
    EXPECT_TRUE(contains(r.out, "Success: 00001  Fail: 00001")); // the window's counter digits
    EXPECT_TRUE(contains(r.out, "download APP = OK !")) << "the job's settings go out before the first chip";
    EXPECT_TRUE(contains(r.out, "Device config = OK !")) << "and again after the programmer was away";
}

TEST_F(CliTest, MassProductionWithNumberingVerifiesEachChipsOwnNumber)
{
    prog_->removeChip();
    write("image.bin", randomBytes(64 << 10, 9));
    // Holds the removed chips so their memories can be examined later. The operator thread fills
    // it, and the test reads it after the join, so it needs no lock.
    std::vector<std::unique_ptr<emu::Chip>> made;
    std::atomic<bool> done{false};
    std::thread op([&] {
        for (size_t n = 1; n <= 3 && !done; ++n) {
            insert(w25q64());
            for (int i = 0; i < 3000 && !done; ++i) {
                auto log = read("mass.csv");
                // The log must reach n lines before chip n is taken out, which keeps the position
                // in made equal to the order of the numbers.
                if (size_t(std::count(log.begin(), log.end(), '\n')) >= n) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            made.push_back(prog_->removeChip());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // Two bytes, most significant first, step 255: the carry crosses into the
    // first byte from the second chip on.
    CliRun r = run({"mass", path("image.bin"), "--count", "3", "--log", path("mass.csv"), "--items",
                    "erase,program,verify", "--serial", "100:2:255:01FE:ms"});
    done = true;
    op.join();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Success: 00003  Fail: 00000"));
    ASSERT_EQ(made.size(), 3u);
    // The start 01FE grows by 255, or 0xFF, per chip: 0x01FE + 0xFF = 0x02FD, and 0x02FD + 0xFF =
    // 0x03FC.
    const std::vector<std::array<uint8_t, 2>> numbers{{0x01, 0xFE}, {0x02, 0xFD}, {0x03, 0xFC}};
    for (size_t n = 0; n < 3; ++n) {
        ASSERT_TRUE(made[n]) << n;
        const auto& m = made[n]->memory();
        // The offset 100 in the numbering is hexadecimal while the step 255 is decimal. The number
        // therefore lies at 0x100 and 0x101, on top of the image bytes there.
        EXPECT_EQ(m[0x100], numbers[n][0]) << "chip " << n + 1;
        EXPECT_EQ(m[0x101], numbers[n][1]) << "chip " << n + 1;
    }
    const auto logBytes = read("mass.csv");
    const std::string log(logBytes.begin(), logBytes.end());
    EXPECT_TRUE(contains(log, ",0,")) << log;
    // The number is the last field of the line, so the newline belongs to the match.
    for (const char* number : {",01FE\n", ",02FD\n", ",03FC\n"})
        EXPECT_TRUE(contains(log, number)) << log;
    EXPECT_TRUE(contains(r.out, "Chip 2 (S/N 02FD): OK"));
}

TEST_F(CliTest, MassProductionNumbersChipsFromThePoolAndStopsWhenItRunsOut)
{
    prog_->removeChip();
    write("image.bin", randomBytes(64 << 10, 5));
    CliRun made = run({"pool", "create", path("line.db"), "P", "--first", "0x00FE", "--last", "0x0100",
                       "--step", "2", "--order", "ms"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(contains(made.out, "P: 00FE..0100 step 2, 2 byte(s) ms first; 0 of 2 given"));
    // Without --width the pool is as wide as --last is written.
    CliRun mac =
        run({"pool", "create", path("line.db"), "MAC", "--first", "001122000000", "--last", "001122FFFFFF"});
    EXPECT_TRUE(contains(mac.out, "MAC: 001122000000..001122FFFFFF step 1, 6 byte(s) ls first"))
        << mac.out << mac.err;
    std::vector<std::unique_ptr<emu::Chip>> chips;
    std::atomic<bool> done{false};
    std::thread op([&] {
        for (size_t n = 1; n <= 3 && !done; ++n) {
            insert(w25q64());
            for (int i = 0; i < 3000 && !done; ++i) {
                auto log = read("mass.csv");
                if (size_t(std::count(log.begin(), log.end(), '\n')) >= n) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (done) break;
            chips.push_back(prog_->removeChip());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    CliRun r = run({"mass", path("image.bin"), "--count", "3", "--log", path("mass.csv"), "--items",
                    "erase,program,verify", "--record", path("line.db"), "--pool", "P", "--serial", "100",
                    "--station", "bench-7", "--json"});
    done = true;
    op.join();
    // Two numbers, three chips asked for: the line stops before the third.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "the pool P has no number left: the line stops before chip 3")) << r.err;
    EXPECT_TRUE(contains(r.out, "\"serial\":\"00FE\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"serial\":\"0100\"")) << r.out;
    ASSERT_EQ(chips.size(), 2u);
    const std::vector<std::array<uint8_t, 2>> numbers{{0x00, 0xFE}, {0x01, 0x00}};
    for (size_t n = 0; n < 2; ++n) {
        ASSERT_TRUE(chips[n]);
        EXPECT_EQ(chips[n]->memory()[0x100], numbers[n][0]) << "chip " << n + 1;
        EXPECT_EQ(chips[n]->memory()[0x101], numbers[n][1]) << "chip " << n + 1;
    }
    CliRun shown = run({"pool", "show", path("line.db"), "P"});
    EXPECT_TRUE(contains(shown.out, "2 of 2 given (2 used, 0 spoiled, 0 in flight, 0 offline), 0 left"))
        << shown.out;
    CliRun history = run({"--json", "report", path("line.db"), "--serial", "100"});
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_TRUE(contains(history.out, "\"serial\":\"0100\",\"pool\":\"P\",\"number_state\":\"used\","
                                      "\"result\":\"pass\""))
        << history.out;
    EXPECT_TRUE(contains(history.out, "\"station\":\"bench-7\"")) << history.out;
    EXPECT_TRUE(contains(history.out, "\"data_file\":\"" + path("image.bin") + "\"")) << history.out;
    CliRun yield = run({"report", path("line.db"), "--csv"});
    EXPECT_TRUE(
        contains(yield.out, "by,group,chips,passed,failed,unknown,yield\nstation,bench-7,2,2,0,0,100.0%\n"))
        << yield.out;
}

TEST(CliOutput, JsonStringsEscapeWhatJsonRequires)
{
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(jsonString("芯片ID = ok!"), "\"芯片ID = ok!\"");
    // A file name's bytes need not be UTF-8: each byte that does not decode
    // becomes U+FFFD, so the line stays valid JSON.
    const struct {
        const char* bytes;
        const char* json;
    } names[] = {
        {"a\xFF.bin", "\"a\xEF\xBF\xBD.bin\""},                       // not UTF-8 at all
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // overlong '/'
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
        {"\xE8\x8A", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // cut short
        {"\xD0\xB4\xF0\x9F\x98\x80", "\"\xD0\xB4\xF0\x9F\x98\x80\""}, // two- and four-byte forms kept
    };
    for (const auto& n : names)
        EXPECT_EQ(jsonString(n.bytes), n.json) << n.bytes;
    EXPECT_EQ(JsonObject().add("event", "x").add("n", 3).add("ok", true).str(),
              "{\"event\":\"x\",\"n\":3,\"ok\":true}");
}

TEST_F(CliTest, VersionAndDetectAskTheProgrammer)
{
    CliRun v = run({"--json", "version"});
    ASSERT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_TRUE(contains(v.out, "\"event\":\"version\",\"firmware\":\"T32H 4.47\""));
    EXPECT_TRUE(contains(v.out, "\"info\":\"EMU01\""));

    CliRun d = run({"detect"});
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    // The ID is printed as two 16-bit halves with the manufacturer byte EF lowest, so 0017 40EF is
    // 0x1740EF, the form in which list shows its ids.
    EXPECT_TRUE(contains(d.out, "Read ID: 0017 40EF\nWinbond/W25Q64JV [SOP8]\n"));
    // The chip answers with a valid but unlisted ID, so the read succeeds and the lookup fails.
    // The mute chip below fails earlier, at the read itself, and both end with status 1.
    insert(nor(1u << 20, 0x123456));
    CliRun none = run({"detect"});
    EXPECT_EQ(none.status, 1) << "no catalogue chip has that ID";
    emu::ChipParams mute = w25q64();
    mute.mute = true; // sits in the socket but answers nothing
    insert(mute);
    CliRun failed = run({"detect"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(contains(failed.out, "read ID = error!\nRead ID: 00FF FFFE\n")) << failed.out;
}

TEST_F(CliTest, ANewerMainCoreIsInstalledOnlyWhenAgreed)
{
    // A programmer running core 4.46 while Main.core is 4.47.
    emu::ProgrammerConfig old;
    old.coreDigits = {4, 4, 6};
    // Shortens the emulated restart, which the command has to wait out after an update before it
    // can go on.
    old.restartMs = 50;
    emu::InProcessBus bus;
    auto prog = std::make_shared<emu::Programmer>(old);
    prog->insertChip(emu::Chip::create(w25q64()));
    bus.addDevice(usbVendorId, usbProductId, prog);
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));

    CliRun no = run({"erase"});
    // Declining the update is no error: the erase goes ahead on the older core with status 0, and
    // the core's digits stay as they were.
    EXPECT_EQ(no.status, 0) << no.out << no.err;
    EXPECT_TRUE(contains(no.out, "Version message! Corrent version: 446, New version: 447"));
    EXPECT_TRUE(contains(no.out, "Firmware not updated"));
    EXPECT_EQ(prog->coreDigits(), (std::array<uint8_t, 3>{4, 4, 6}));

    CliRun yes = run({"--update-firmware", "yes", "erase"});
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    EXPECT_TRUE(contains(yes.out, "Updata Core File"));
    EXPECT_TRUE(contains(yes.out, "Core File Updata == OK!"));
    EXPECT_TRUE(contains(yes.out, "Erase OK!")) << "the command runs after the programmer is back";
    EXPECT_EQ(prog->coreDigits(), (std::array<uint8_t, 3>{4, 4, 7}));
    setUsbTransport(nullptr);
}

TEST_F(CliTest, AnInterruptStopsALongOperation)
{
    // A stop asked for inside fails the operation; ^C ends with the shell's 130.
    const struct {
        bool signal;
        int status;
    } cases[] = {{false, 1}, {true, 130}};
    for (const auto& c : cases) {
        prog_->setTimeScale(0.1); // the 8 MiB erase takes about two seconds
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            if (c.signal)
                ::kill(::getpid(), SIGINT);
            else
                cliRequestStop();
        });
        CliRun r = run({"erase"});
        stopper.join();
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(contains(r.err, "interrupted"));
    }
}

TEST(CliOutput, ProgressOnADumbTerminalHasNoControlCharacters)
{
    FILE* err = std::tmpfile();
    {
        Printer p(stdout, err, false, true);
        p.setPlainProgress(true);
        for (uint32_t v = 0; v <= 100; v += 5)
            p.progress(v);
        p.endProgress();
    }
    std::rewind(err);
    std::string text;
    for (int ch; (ch = std::fgetc(err)) != EOF;)
        text += char(ch);
    std::fclose(err);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\033'), std::string::npos);
    EXPECT_NE(text.find("[ 50%]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[100%]\n"), std::string::npos) << text;
}
