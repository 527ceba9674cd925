// SPDX-License-Identifier: GPL-3.0-or-later
// The chip commands of torva32-cli against the in-process emulated programmer.
#include "cli_fixture.h"

#include <thread>

using namespace clitest;

TEST_F(CliTest, ProgramVerifyAndReadBackGiveTheSameImage)
{
    // 8 MiB fills the whole W25Q64, so the comparisons with chipMemory() and with the file read
    // back cover every address, and an exact vector match also proves the length.
    const auto image = randomBytes(8u << 20, 7);
    write("image.bin", image);
    CliRun p = run({"program", path("image.bin")});
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    EXPECT_TRUE(contains(p.out, "load File Size= 0x0080 0000"));
    EXPECT_TRUE(contains(p.out, "Program Start.."));
    EXPECT_TRUE(contains(p.out, "Program OK!"));
    EXPECT_EQ(chipMemory(), image);

    CliRun v = run({"verify", path("image.bin")});
    ASSERT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_TRUE(contains(v.out, "Verify OK!"));

    CliRun r = run({"read", path("back.bin")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Read chip OK!"));
    EXPECT_EQ(read("back.bin"), image);
}

TEST_F(CliTest, EraseThenBlankCheckPasses)
{
    // Zeroes the first 4 KiB directly in the emulated chip, bypassing the command line. The first
    // byte that is not blank is then at address 0 with value 00, which is what the failure line
    // must name.
    prog_->withChip([](emu::Chip* c) { std::fill(c->memory().begin(), c->memory().begin() + 4096, 0x00); });
    CliRun b0 = run({"blank"});
    EXPECT_EQ(b0.status, 1) << b0.out;
    EXPECT_TRUE(contains(b0.out, "Blank Fail!"));
    EXPECT_TRUE(contains(b0.out, "Addr:0x0000 0000Val: 00"));

    CliRun e = run({"erase"});
    ASSERT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_TRUE(contains(e.out, "Erase OK!"));
    CliRun b = run({"blank"});
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_TRUE(contains(b.out, "Blank OK!"));
}

TEST_F(CliTest, VerifyOfAChangedFileFailsWithTheFirstDifference)
{
    auto image = randomBytes(1u << 20, 3);
    write("image.bin", image);
    ASSERT_EQ(run({"program", path("image.bin")}).status, 0);
    // Takes the byte from the chip and flips its lowest bit, so the changed file differs from the
    // chip in exactly one bit at one known address, whatever the random data holds.
    image[0x12345] = uint8_t(chipMemory()[0x12345] ^ 0x01);
    write("changed.bin", image);
    CliRun v = run({"verify", path("changed.bin")});
    EXPECT_EQ(v.status, 1);
    EXPECT_TRUE(contains(v.out, "Verify Fail!"));
    char detail[64];
    // The address is printed as two groups of four digits. B is the byte of the file and S the
    // byte of the chip, so swapping the two would fail here.
    std::snprintf(detail, sizeof detail, "A:0001 2345 B:%02X S:%02X", image[0x12345], chipMemory()[0x12345]);
    EXPECT_TRUE(contains(v.out, detail));
    // The code is the address of the difference plus one: 0x12345 + 1 = 74566. A difference at
    // address 0 therefore still gives a code other than zero.
    EXPECT_TRUE(contains(v.out, "result code 74566")); // 0x12346
}

TEST_F(CliTest, AWrongChipInTheSocketStopsTheJobWhenAskedToAbort)
{
    // The catalogue's current chip stays W25Q64JV while a W25Q128 sits in the socket, so the ID
    // read does not match.
    insert(w25q128());
    write("image.bin", randomBytes(64 << 10, 1));
    // Taken after the insert, so it is the content of the new chip that must survive the aborted
    // job.
    const auto before = chipMemory();
    CliRun r = run({"--on-id-mismatch", "abort", "program", path("image.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Read ID = Fail！"));
    EXPECT_EQ(chipMemory(), before) << "nothing written";

    // With skip the same mismatch is only reported; the job goes on and exits 0.
    CliRun s = run({"--on-id-mismatch", "skip", "program", path("image.bin")});
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_TRUE(contains(s.out, "Read ID Fail！ SKIP"));
}

TEST_F(CliTest, SaveStoresTheReadIdOnlyWhenTheCatalogueHasNone)
{
    // One chip serves both halves: its ID differs from the one stored for W25Q64JV, and it is the
    // ID to be learnt for NOID25, whose record has none.
    insert(nor(1u << 20, 0x1440EF));
    // The library already holds an ID: save is refused, the job ends.
    CliRun held = run({"--chip", "W25Q64JV", "--on-id-mismatch", "save", "read-id"});
    EXPECT_EQ(held.status, 1);

    const auto before = read("device/torva32.dev");
    // The save happens as part of an ordinary erase. The next run loads the catalogue again, so
    // finding the ID there shows that it went to the file and not just to memory.
    CliRun r = run({"--chip", "ELM/NOID25", "--on-id-mismatch", "save", "erase"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    CliRun info = run({"--json", "--chip", "NOID25", "info"});
    EXPECT_TRUE(contains(info.out, "\"id\":\"0x1440EF\""));
    // Only the device record changed: the stored current chip is still W25Q64JV.
    CliRun cur = run({"info"});
    EXPECT_TRUE(contains(cur.out, "W25Q64JV"));
    // An unchanged size shows that the ID went into the existing record and no record was added.
    EXPECT_EQ(read("device/torva32.dev").size(), before.size());
}

TEST_F(CliTest, AnEmptySocketTakesThePinFailurePath)
{
    prog_->removeChip();
    write("image.bin", randomBytes(64 << 10, 2));
    CliRun r = run({"auto", path("image.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Auto Program Start.."));
    EXPECT_TRUE(contains(r.out, "Pins without contact: pin code 0x08"));
    EXPECT_TRUE(contains(r.out, "Read pins = Fail！"));

    // The retries come on top of the first test, so two retries give three reports.
    CliRun t = run({"--on-pins-fail", "retest", "--pin-retries", "2", "auto", path("image.bin")});
    EXPECT_EQ(t.status, 1);
    size_t asked = 0;
    // Each hit sets p, and the increment steps one character past it so that the next search
    // cannot find the same place again. The loop ends when find returns npos.
    for (size_t p = 0; (p = t.out.find("Pins without contact", p)) != std::string::npos; ++p)
        ++asked;
    EXPECT_EQ(asked, 3u) << "first test and two retests";

    CliRun pins = run({"read-pins"});
    EXPECT_EQ(pins.status, 1);
    EXPECT_TRUE(contains(pins.out, "Read Pins"));
    // The same command must pass once a chip is back, which ties the failure above to the empty
    // socket.
    insert(w25q64());
    CliRun good = run({"read-pins"});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_TRUE(contains(good.out, "Pins: all in contact (pin code 0xFF)"));
}

TEST_F(CliTest, NoProgrammerGivesExitThree)
{
    // A bus with no programmer attached replaces the one of the fixture.
    emu::InProcessBus empty;
    setUsbTransport(std::make_unique<emu::InProcessTransport>(empty));
    CliRun r = run({"--timeout", "0.3", "erase"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "no programmer"));
    // Exactly one newline: the error is a single line, without a second message from a later step.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // The transport was built on the local bus, so it is dropped before that bus goes out of
    // scope.
    setUsbTransport(nullptr);
}

TEST_F(CliTest, AProgrammerThisUserMayNotOpenIsNamedAsSuch)
{
    // The programmer stays on the bus and only opening it fails. The exit status is 3 as for an
    // absent one, so the text must tell the two apart.
    bus_->setOpenError(usbErrAccess);
    CliRun r = run({"--timeout", "0.3", "erase"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "present but this user may not open it")) << r.err;
    EXPECT_TRUE(contains(r.err, "60-torva32.rules")) << r.err;
    EXPECT_FALSE(contains(r.err, "no programmer")) << r.err;
    // With the error cleared the same command succeeds, so the refused open was the only obstacle.
    bus_->setOpenError(0);
    EXPECT_EQ(run({"erase"}).status, 0);
}

TEST_F(CliTest, AutoWithSerialNumberWritesTheNumberAndTheProgrammerAdvancesIt)
{
    // A constant image makes the serial bytes stand out: whatever is not 0x55 came from the
    // numbering.
    write("image.bin", std::vector<uint8_t>(64 << 10, 0x55));
    CliRun r = run({"auto", path("image.bin"), "--serial", "100:4:1:12345678:ms"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto m = chipMemory();
    // The address is hexadecimal and the number is stored most significant byte first, so 0x100 to
    // 0x103 hold 12 34 56 78. The byte at 0xFF guards against a start one too low.
    EXPECT_EQ(m[0x100], 0x12);
    EXPECT_EQ(m[0x103], 0x78);
    EXPECT_EQ(m[0xFF], 0x55);
    EXPECT_EQ(prog_->serialChipsNumbered(), 1u);

    // Four bytes from 0x7FFE end at 0x8001, past the 32 KiB mark at 0x8000. That is refused as a
    // usage error with status 2, unlike the status 1 of a failed chip operation.
    CliRun bad = run({"auto", path("image.bin"), "--serial", "7FFE:4:1:1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(contains(bad.err, "32 KiB"));
}

TEST_F(CliTest, ConfigurationAndIdCommandsReportTheirValues)
{
    // The chip's ID and the library's ID are reported separately, and match is true because both
    // are 0x1740EF.
    CliRun id = run({"--json", "read-id"});
    EXPECT_EQ(id.status, 0) << id.out;
    EXPECT_TRUE(
        contains(id.out, "\"event\":\"id\",\"id\":\"0x1740EF\",\"library\":\"0x1740EF\",\"match\":true"));
    EXPECT_TRUE(contains(id.out, "device id = ok!"));

    CliRun cfg = run({"write-config", "1C"});
    EXPECT_EQ(cfg.status, 2) << "W25Q64JV has no registers in this catalogue";
    EXPECT_TRUE(contains(cfg.err, "not offered"));
}

TEST_F(CliTest, ReadPinsNamesThePinsWithoutContact)
{
    prog_->setPinCode(0xF7); // bit 3: package pin 4 (ground) open
    CliRun r = run({"read-pins"});
    EXPECT_EQ(r.status, 1);
    // Bit n stands for pin n + 1 and a clear bit means open: 0xF7 is 1111 0111, so only bit 3, pin
    // 4, is named. The plain text lists the open pins, while the JSON also carries those in
    // contact, such as pin 1.
    EXPECT_TRUE(contains(r.out, "Pins: no contact (pin code 0xF7)\n  pin 4 GND: open\n"));
    CliRun j = run({"--json", "read-pins"});
    EXPECT_TRUE(contains(j.out, "{\"pin\":4,\"name\":\"GND\",\"state\":\"open\"}"));
    EXPECT_TRUE(contains(j.out, "{\"pin\":1,\"name\":\"CS\",\"state\":\"ok\"}"));
}

TEST_F(CliTest, ASmallEepromVerifiesRightAfterProgramming)
{
    emu::ChipParams e;
    e.kind = emu::ChipKind::I2cEeprom;
    e.name = "AT24C02";
    e.size = 256;
    insert(e);
    // The full size comes first, so the 100-byte round finds a chip that already holds 256 random
    // bytes.
    for (size_t size : {size_t(256), size_t(100)}) {
        auto image = randomBytes(size, uint32_t(size));
        write("e.bin", image);
        CliRun p = run({"--chip", "AT24C02", "program", path("e.bin")});
        ASSERT_EQ(p.status, 0) << p.out << p.err;
        // Done after the file is written, so the file stays 100 bytes long while the expected chip
        // content is padded. The other 156 bytes must read 0xFF and not the leftovers of the first
        // round.
        image.resize(256, 0xFF);
        EXPECT_EQ(chipMemory(), image) << size;
        CliRun v = run({"--chip", "AT24C02", "verify", path("e.bin")});
        EXPECT_EQ(v.status, 0) << "the block read repeats the 256 bytes: " << v.out;
        CliRun a = run({"--chip", "AT24C02", "auto", path("e.bin")});
        EXPECT_EQ(a.status, 0) << a.out;
        EXPECT_TRUE(contains(a.out, "Verify OK!"));
    }
}

TEST_F(CliTest, ItemsChooseTheStepsOfTheSequence)
{
    write("image.bin", randomBytes(64 << 10, 12));
    // Works without an erase because the chip starts blank.
    CliRun only = run({"--items", "blank,program", "auto", path("image.bin")});
    EXPECT_EQ(only.status, 0) << only.out;
    // Matching the lines as one string also shows that nothing was printed between them: no erase
    // before the blank check and no verify after the programming.
    EXPECT_TRUE(contains(only.out, "Auto Program Start..\nBlank OK!\nProgram OK!\nTIME:"));
    // Programming only clears bits: without the erase the blank check fails.
    CliRun again = run({"--items", "blank,program,verify", "auto", path("image.bin")});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.out, "Blank Fail!"));
    // The default sequence erases first, so it succeeds on the chip that the blank check has just
    // refused.
    CliRun full = run({"auto", path("image.bin")});
    EXPECT_EQ(full.status, 0);
    EXPECT_TRUE(contains(full.out, "Erase OK!\nProgram OK!\nVerify OK!"));
}
