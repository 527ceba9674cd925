// SPDX-License-Identifier: GPL-3.0-or-later
// Several programmers on the bus: listing them, choosing one by bus path,
// and a programmer another program holds.
#include "cli_fixture.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace clitest;

namespace {

// Puts a second emulated programmer on the fixture's bus, so that commands have to tell the two
// apart. SetUp adds it after the fixture's own, which makes prog_ 1-1 with serial EMU01 and
// second_ 1-2 with serial EMU02. The tests then check listing, choice by path or serial, and
// refusal, comparing the memory of both chips to see which programmer was reached. A separate
// transport that claims the interface plays another program, and the last test plays a second mass
// production by locking the shared log.
class CliTwoProgrammers : public CliTest {
  protected:
    void SetUp() override
    {
        // The base set-up comes first because it provides bus_ and the first programmer; the order
        // of adding decides the bus paths.
        CliTest::SetUp();
        emu::ProgrammerConfig config;
        // The info text is what the commands show and accept as the programmer's serial.
        config.infoText = "EMU02";
        second_ = std::make_shared<emu::Programmer>(config);
        std::string err;
        auto chip = emu::Chip::create(w25q64(), &err);
        ASSERT_TRUE(chip) << err;
        second_->insertChip(std::move(chip));
        bus_->addDevice(usbVendorId, usbProductId, second_);
    }
    void TearDown() override
    {
        CliTest::TearDown();
        second_.reset();
    }
    std::vector<uint8_t> memoryOf(emu::Programmer& p, size_t n)
    {
        std::vector<uint8_t> m;
        p.withChip([&](emu::Chip* c) {
            // An empty socket gives an empty vector, so a comparison fails instead of reading
            // through a null chip. The count n must not exceed the chip's size.
            if (c) m.assign(c->memory().begin(), c->memory().begin() + std::ptrdiff_t(n));
        });
        return m;
    }
    std::shared_ptr<emu::Programmer> second_;
};

} // namespace

TEST_F(CliTwoProgrammers, DevicesListsEveryProgrammerByBusPathWithItsSerial)
{
    CliRun text = run({"devices"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The whole output is compared, so the order by bus path, the spacing and the closing count
    // are all fixed.
    EXPECT_EQ(text.out, "1-1  EMU01\n1-2  EMU02\n2 programmer(s)\n");

    CliRun json = run({"--json", "devices"});
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(contains(json.out, R"({"event":"programmer","number":1,"path":"1-1","serial":"EMU01"})"));
    EXPECT_TRUE(contains(json.out, R"({"event":"programmer","number":2,"path":"1-2","serial":"EMU02"})"));

    // One that another program holds is listed as such, and left alone.
    {
        // Lives in this inner block, so the claim on 1-2 lasts just for the one listing. The held
        // programmer still counts towards the total, but its serial cannot be shown because
        // reading it would mean talking to it.
        emu::InProcessTransport otherProgram(*bus_);
        ASSERT_TRUE(otherProgram.openAt(usbVendorId, usbProductId, "1-2"));
        ASSERT_EQ(otherProgram.claimInterface(usbInterface), 0);
        CliRun held = run({"devices"});
        EXPECT_EQ(held.out, "1-1  EMU01\n1-2  (in use by another program)\n2 programmer(s)\n");
    }
    EXPECT_TRUE(contains(json.out, R"({"event":"devices","count":2})"));

    second_->unplug();
    prog_->unplug();
    CliRun none = run({"devices"});
    // With both unplugged the listing ends with status 3, the status also used when a chosen
    // programmer cannot be reached, and not with an empty success.
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(contains(none.out, "no programmer attached"));
}

TEST_F(CliTwoProgrammers, DeviceReachesTheChosenProgrammerOnly)
{
    // The first programmer's memory is noted beforehand, so that the checks below can show it was
    // left alone.
    const std::vector<uint8_t> erased = memoryOf(*prog_, 4096);
    auto image = randomBytes(4096, 7);
    write("image.bin", image);
    CliRun p = run({"--device", "1-2", "program", path("image.bin")});
    ASSERT_EQ(p.status, 0) << p.out << p.err;
    EXPECT_EQ(memoryOf(*second_, 4096), image);
    EXPECT_EQ(memoryOf(*prog_, 4096), erased);

    // The serial of the versions reply names a programmer as well.
    auto other = randomBytes(4096, 8);
    write("other.bin", other);
    // The chip in second_ already holds image.bin. Programming NOR flash can only clear bits, so
    // replacing the data takes the erase that auto includes.
    CliRun bySerial = run({"--device", "EMU02", "auto", path("other.bin")});
    ASSERT_EQ(bySerial.status, 0) << bySerial.out << bySerial.err;
    EXPECT_EQ(memoryOf(*second_, 4096), other);
    EXPECT_EQ(memoryOf(*prog_, 4096), erased);

    // Without --device the first in bus order is used, as with one programmer.
    CliRun first = run({"program", path("image.bin")});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(memoryOf(*prog_, 4096), image);
}

TEST_F(CliTwoProgrammers, ProgrammerHeldElsewhereOrAbsentIsNamed)
{
    // Holds 1-1 until the test ends, so the cases run against one busy programmer and one free
    // one.
    emu::InProcessTransport otherProgram(*bus_);
    ASSERT_TRUE(otherProgram.openAt(usbVendorId, usbProductId, "1-1"));
    ASSERT_EQ(otherProgram.claimInterface(usbInterface), 0);
    // An empty reason marks a case that should succeed, for which the loop checks the status
    // alone.
    struct {
        std::vector<std::string> args;
        int status;
        std::string reason;
    } cases[] = {
        {{"--device", "1-1", "erase"}, 3, "the programmer at 1-1 is in use by another program"},
        {{"erase"}, 3, "the programmer is in use by another program"},
        {{"--device", "1-9", "erase"}, 3, "no programmer with bus path or serial 1-9 (attached: 1-1, 1-2)"},
        {{"--device", "1-2", "blank"}, 0, ""},   // the free one is reached
        {{"--device", "EMU02", "blank"}, 0, ""}, // and by its serial, the held one left alone
    };
    for (const auto& k : cases) {
        // The short timeout keeps the refusals from waiting long for a programmer that will not
        // become free.
        std::vector<std::string> args = {"--timeout", "0.3"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        CliRun r = run(args);
        EXPECT_EQ(r.status, k.status) << k.args.back() << r.out << r.err;
        if (!k.reason.empty()) {
            EXPECT_TRUE(contains(r.err, k.reason));
            // A busy or wrongly named programmer must not also be reported as not found, which
            // would send the user looking for a cable fault.
            EXPECT_FALSE(contains(r.err, "no programmer found"));
        }
    }
}

TEST_F(CliTest, DeviceBelongsToCommandsThatDriveTheProgrammer)
{
    // list works from the catalogue and needs no programmer, so --device there is a usage error
    // and is not silently ignored.
    CliRun r = run({"--device", "1-1", "list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "--device belongs to the commands that drive the programmer"));
    // The = form with nothing after it is an empty value. It is refused and does not fall back to
    // the first programmer.
    EXPECT_EQ(run({"--device=", "erase"}).status, 2);
}

TEST_F(CliTest, MassWaitsForAnotherProgramsLogLine)
{
    write("image.bin", randomBytes(64 << 10, 5));
    const std::string logPath = path("mass.csv");
    std::atomic<bool> held{false};
    // Another mass production on the same log, in the middle of its line.
    std::thread other([&] {
        // flock locks belong to the open file description, so this descriptor conflicts with the
        // command's own even though both are in one process. O_APPEND places the later newline at
        // the end of the file wherever that is by then.
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        ASSERT_EQ(::write(fd, "other,line", 10), 10);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::flock(fd, LOCK_UN);
        ::close(fd);
    });
    // The command starts once the lock is held and the half line is written; started earlier, it
    // might log first and prove nothing.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CliRun r = run({"mass", path("image.bin"), "--count", "1", "--log", logPath});
    other.join();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto bytes = read("mass.csv");
    const std::string log(bytes.begin(), bytes.end());
    // The other line must be whole and at the very start. Had the command not waited for the lock,
    // its own line could have landed between "other,line" and the newline.
    ASSERT_EQ(log.rfind("other,line\n", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(contains(log, ",Winbond/W25Q64JV [SOP8],0,"));
}
