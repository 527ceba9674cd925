// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// torva32-cli run in-process against the emulated programmer: a temporary
// application folder with a small catalogue and the programmer images, the
// programmer on the in-process bus behind the real link, and a helper that
// runs one command line and captures its output and exit status.
#include "catalogue/catalogue_writer.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "cli.h"
#include "common/wusb.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "engine/firmware_image.h"
#include "engine/usb_send.h"
#include "link/cusb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace clitest {

// Supplies what the command line tests share: catalogue records, chip parameters for the emulator
// and the CliTest fixture that joins them. SetUp writes the catalogue and firmware images to disk,
// puts a chip into the programmer and installs a transport over the bus, so a command given to run
// reaches the emulated chip through the link code. A test can then compare status and output with
// the chip's contents. The IDs and sizes of the chip helpers repeat those of the catalogue records
// and have to be changed together.
inline device_def device(const std::string& name, uint8_t type, uint32_t size, uint32_t id, const char* app)
{
    device_def d{};
    std::strncpy(d.deviceName, name.c_str(), sizeof d.deviceName - 1);
    std::strncpy(d.appFileName, app, sizeof d.appFileName - 1);
    d.chipSize = size;
    d.chipId = id;
    d.chipType = type;
    d.voltageCode = 33;
    d.idCommand = 0x9F;
    // An I2C EEPROM gets neither erase nor blank check; the other types get both.
    d.opErase = type == chipTypeI2cEeprom ? 0 : 1;
    d.opBlank = d.opErase;
    d.opProgram = d.opVerify = 1;
    return d;
}

// Winbond W25Q64JV (8 MiB) and W25Q128JV (16 MiB), GigaDevice GD25Q64C
// and a second maker's GD25Q64C (for ambiguous names), a chip with no ID in
// the catalogue, and an I2C EEPROM.
inline CatalogueBuildInput catalogueInput()
{
    CatalogueBuildInput in;
    in.entries.push_back({"Winbond", device("W25Q64JV [SOP8]", chipTypeSpiNor, 8u << 20, 0x1740EF, "SPI25")});
    in.entries.push_back({"Winbond", device("W25Q128JV", chipTypeSpiNor, 16u << 20, 0x1840EF, "SPI25")});
    in.entries.push_back({"GigaDevice", device("GD25Q64C", chipTypeSpiNor, 8u << 20, 0x1740C8, "SPI25")});
    in.entries.push_back({"ELM", device("GD25Q64C", chipTypeSpiNor, 8u << 20, 0x1740C8, "SPI25")});
    in.entries.push_back({"ELM", device("NOID25", chipTypeSpiNor, 1u << 20, 0, "SPI25")});
    in.entries.push_back({"ATMEL", device("AT24C02 [SOP8]", chipTypeI2cEeprom, 256, 0, "I2C24")});
    // Built apart from the others because it needs the security register fields. The 768 bytes
    // must agree with secRegSize in w25q80.
    device_def sec = device("W25Q80DV", chipTypeSpiNor, 1u << 20, 0x1440EF, "SPI25");
    sec.secRegPresent = 1;
    sec.secRegSize = 768;
    in.entries.push_back({"Winbond", sec});
    // ID and pin checks start switched on, so a test that wants them off has to say so.
    in.header.checkIdEnable = 1;
    in.header.checkPinsEnable = 1;
    in.header.eraseMode = 1;
    in.header.idErrorAction = 0;
    // The same chip that SetUp inserts, so the current device and the socket agree by default.
    in.currentManufacturer = "Winbond";
    in.currentDevice = "W25Q64JV [SOP8]";
    return in;
}

inline emu::ChipParams nor(uint32_t size, uint32_t id, const char* name = "nor")
{
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = name;
    p.id = id;
    p.size = size;
    return p;
}
inline emu::ChipParams w25q64()
{
    return nor(8u << 20, 0x1740EF, "W25Q64JV");
}
inline emu::ChipParams w25q128()
{
    return nor(16u << 20, 0x1840EF, "W25Q128JV");
}
inline emu::ChipParams w25q80()
{
    emu::ChipParams p = nor(1u << 20, 0x1440EF, "W25Q80DV");
    p.secRegSize = 768;
    return p;
}

// The same seed gives the same bytes on every run, as the output of mt19937 is fixed by the C++
// standard. A test can therefore rebuild expected data instead of keeping it.
inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; i += 4) {
        uint32_t r = rng();
        // Each draw fills four bytes, lowest first. The second condition stops inside the last
        // group: with n = 6 the second draw fills bytes 4 and 5 only.
        for (size_t k = 0; k < 4 && i + k < n; ++k)
            v[i + k] = uint8_t(r >> (8 * k));
    }
    return v;
}

inline std::string readText(FILE* f)
{
    // The stream was just written to, so it has to be flushed and repositioned before reading.
    // Rewinding also returns the whole text wherever the writer stopped.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

struct CliRun {
    int status = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/torva32-cli-test-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/device");
        std::filesystem::create_directories(root_ + "/Core");
        std::vector<uint8_t> image;
        std::string err;
        ASSERT_TRUE(buildCatalogueImage(catalogueInput(), image, err)) << err;
        write("device/torva32.dev", image);
        write("Core/Main.core", make_firmware_image('C', "MAIN", firmwareDefaultVersion));
        for (const char* family : firmwareFamilyNames)
            write(std::string("Core/") + family, make_firmware_image('A', family, firmwareDefaultVersion));

        // The link state is global; clearing it first keeps an earlier test's connection from
        // being used with the new bus.
        link_reset();
        bus_ = std::make_unique<emu::InProcessBus>();
        prog_ = std::make_shared<emu::Programmer>(emu::ProgrammerConfig{});
        insert(w25q64());
        // The bus and the fixture both hold the programmer, so a test can swap or inspect the chip
        // while the device stays attached.
        bus_->addDevice(usbVendorId, usbProductId, prog_);
        setUsbTransport(std::make_unique<emu::InProcessTransport>(*bus_));
    }

    void TearDown() override
    {
        // Takes things down from the user to the used: the engine, then the transport, which was
        // built on a reference to the bus, and only then the bus and the programmer.
        engine_reset();
        setUsbTransport(nullptr);
        bus_.reset();
        prog_.reset();
        link_reset();
        std::filesystem::remove_all(root_);
    }

    void insert(const emu::ChipParams& p)
    {
        std::string err;
        auto chip = emu::Chip::create(p, &err);
        // Checked before the old chip is removed, so bad parameters fail the test and leave the
        // socket as it was.
        ASSERT_TRUE(chip) << err;
        prog_->removeChip();
        prog_->insertChip(std::move(chip));
    }

    // Runs torva32-cli with --app-dir of the fixture and the given arguments.
    CliRun run(std::vector<std::string> args, const std::string& input = {})
    {
        std::vector<std::string> all = {"torva32-cli", "--app-dir", root_};
        all.insert(all.end(), args.begin(), args.end());
        // Holds pointers into the strings of all, which must not be changed or resized from here
        // until cli_main returns.
        std::vector<const char*> argv;
        for (const std::string& a : all)
            argv.push_back(a.c_str());
        // Ends the array as for a normal main and is not counted: two arguments give an argc of 5
        // and six entries in argv.
        argv.push_back(nullptr);
        CliIo io;
        // Temporary files stand in for the three standard streams and vanish when closed. The
        // input is written first and rewound, so the program reads it from the start and then
        // meets end of file.
        io.in = std::tmpfile();
        io.out = std::tmpfile();
        io.err = std::tmpfile();
        std::fwrite(input.data(), 1, input.size(), io.in);
        std::rewind(io.in);
        CliRun r;
        r.status = cli_main(int(all.size()), argv.data(), io);
        r.out = readText(io.out);
        r.err = readText(io.err);
        std::fclose(io.in);
        std::fclose(io.out);
        std::fclose(io.err);
        return r;
    }

    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    void write(const std::string& rel, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file reads as an empty vector, so a test that must tell missing from empty has to
    // check for the file itself.
    std::vector<uint8_t> read(const std::string& rel) const
    {
        std::ifstream f(path(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::vector<uint8_t> chipSecurity()
    {
        std::vector<uint8_t> m;
        // The callback can be given null, in which case the result stays empty. The contents are
        // copied out, so they remain valid after the chip is swapped.
        prog_->withChip([&](emu::Chip* c) {
            if (c) m = c->security();
        });
        return m;
    }
    std::vector<uint8_t> chipMemory()
    {
        std::vector<uint8_t> m;
        prog_->withChip([&](emu::Chip* c) {
            if (c) m = c->memory();
        });
        return m;
    }

    std::string root_;
    std::unique_ptr<emu::InProcessBus> bus_;
    std::shared_ptr<emu::Programmer> prog_;
};

// Returns an AssertionResult instead of a bool, so that a failing EXPECT_TRUE prints the whole
// searched text. An empty needle is always found.
inline ::testing::AssertionResult contains(const std::string& haystack, const std::string& needle)
{
    if (haystack.find(needle) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << needle << "\" not in:\n" << haystack;
}

} // namespace clitest
