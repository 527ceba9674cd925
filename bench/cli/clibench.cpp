// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-clibench [--app-dir DIR --chip NAME] [--mode pv|read|verify] IMAGE [RUNS]:
// runs torva32-cli's own code against the in-process emulated programmer
// (long commands answer at once) and prints the figures per run:
//   pv      program IMAGE, then verify it, on an erased chip (the default)
//   read    read the chip, which holds IMAGE, into IMAGE.read
//   verify  verify IMAGE against the chip, which holds it
// Without --app-dir the chip is a 16 MiB W25Q128FV of a catalogue made for
// the run; with it, the chip NAME of DIR's catalogue (DIR is used as the
// command line's application folder, so give it a copy).
//   wall   whole cli_main calls, connection wait included
//   op     from posting to the result, as the result event reports it
//   cpu    user + system time of the process during the calls (the
//          emulated programmer runs in-process, as flashrom's dummy does)
#include "catalogue/catalogue_writer.h"
#include "cli.h"
#include "emulator/chip_catalogue.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "engine/firmware_image.h"
#include "link/cusb.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs one command; returns the exit status and the result event's seconds.
int runCli(const std::vector<std::string>& args, double& opSeconds)
{
    std::vector<const char*> argv{"torva32-cli"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    CliIo io;
    io.out = std::tmpfile();
    io.err = std::tmpfile();
    int status = cli_main(int(argv.size() - 1), argv.data(), io);
    std::rewind(io.out);
    char line[512];
    opSeconds = -1;
    while (std::fgets(line, sizeof line, io.out))
        if (const char* p = std::strstr(line, "\"event\":\"result\""))
            if (const char* s = std::strstr(p, "\"seconds\":")) opSeconds = std::atof(s + 10);
    std::fclose(io.out);
    std::fclose(io.err);
    return status;
}

// A catalogue of one 16 MiB W25Q128FV and the firmware files, in a new
// folder; the chip to emulate goes to p.
std::string makeAppDir(emu::ChipParams& p)
{
    char tmpl[] = "/tmp/torva32-clibench-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/device");
    std::filesystem::create_directories(root + "/Core");
    CatalogueBuildInput in;
    device_def d{};
    std::strcpy(d.deviceName, "W25Q128FV");
    std::strcpy(d.appFileName, "SPI25");
    d.chipSize = 16u << 20;
    d.chipId = 0x1840EF;
    d.chipType = chipTypeSpiNor;
    d.voltageCode = 33;
    d.idCommand = 0x9F;
    d.opErase = d.opBlank = d.opProgram = d.opVerify = 1;
    in.entries.push_back({"Winbond", d});
    in.header.checkIdEnable = 1;
    in.header.eraseMode = 1;
    std::vector<uint8_t> cat;
    std::string err;
    if (!buildCatalogueImage(in, cat, err)) {
        std::fprintf(stderr, "catalogue: %s\n", err.c_str());
        return std::string();
    }
    writeFile(root + "/device/torva32.dev", cat);
    writeFile(root + "/Core/Main.core", make_firmware_image('C', "MAIN", firmwareDefaultVersion));
    writeFile(root + "/Core/SPI25", make_firmware_image('A', "SPI25", firmwareDefaultVersion));
    p.kind = emu::ChipKind::SpiNor;
    p.name = "W25Q128FV";
    p.id = 0x1840EF;
    p.size = 16u << 20;
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    std::string appDir, chipName, mode = "pv";
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--app-dir" || a == "--chip" || a == "--mode") && i + 1 < argc)
            (a == "--app-dir" ? appDir : a == "--chip" ? chipName : mode) = argv[++i];
        else
            rest.push_back(a);
    }
    if (rest.empty() || (mode != "pv" && mode != "read" && mode != "verify") ||
        appDir.empty() != chipName.empty()) {
        std::fprintf(
            stderr,
            "usage: torva32-clibench [--app-dir DIR --chip NAME] [--mode pv|read|verify] IMAGE [RUNS]\n");
        return 2;
    }
    const std::string image = rest[0];
    const int runs = rest.size() > 1 ? std::atoi(rest[1].c_str()) : 3;

    emu::ChipParams p;
    std::string root = appDir, made;
    if (appDir.empty()) {
        root = made = makeAppDir(p);
        if (root.empty()) return 1;
    } else {
        std::string err;
        if (!emu::chipFromCatalogue(appDir, chipName, p, &err)) {
            std::fprintf(stderr, "chip: %s\n", err.c_str());
            return 1;
        }
    }
    std::vector<std::string> chipArg;
    if (!chipName.empty()) chipArg = {"--chip", chipName};
    auto cli = [&](std::vector<std::string> command, double& op) {
        std::vector<std::string> args{"--app-dir", root, "--json"};
        args.insert(args.end(), chipArg.begin(), chipArg.end());
        args.insert(args.end(), command.begin(), command.end());
        return runCli(args, op);
    };

    emu::InProcessBus bus;
    auto prog = std::make_shared<emu::Programmer>(emu::ProgrammerConfig{});
    bus.addDevice(usbVendorId, usbProductId, prog);
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));

    int status = 0;
    for (int r = 0; r < runs; ++r) {
        prog->removeChip();
        std::unique_ptr<emu::Chip> chip = emu::Chip::create(p); // erased, like a fresh flashrom image
        std::string err;
        if (mode != "pv" && !chip->loadImage(image, &err)) {
            std::fprintf(stderr, "chip image: %s\n", err.c_str());
            status = 1;
            break;
        }
        prog->insertChip(std::move(chip));
        double op1 = 0, op2 = 0;
        double c0 = cpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        int s1 = 0, s2 = 0;
        if (mode == "pv") {
            s1 = cli({"program", image}, op1);
            s2 = cli({"verify", image}, op2);
        } else if (mode == "read") {
            s1 = cli({"read", image + ".read"}, op1);
        } else {
            s1 = cli({"verify", image}, op1);
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = cpuSeconds() - c0;
        if (s1 != 0 || s2 != 0) status = 1;
        std::printf("run %d: %s %d %d  wall %.3f s  op %.3f s (%.3f, %.3f)  cpu %.3f s\n", r + 1,
                    mode.c_str(), s1, s2, wall, op1 + op2, op1, op2, cpu);
        std::fflush(stdout);
    }
    setUsbTransport(nullptr);
    if (!made.empty()) std::filesystem::remove_all(made);
    return status;
}
