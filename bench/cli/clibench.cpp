// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-clibench IMAGE [RUNS]: program and verify IMAGE (16 MiB) with
// torva32-cli's own code against the in-process emulated programmer (long
// commands answer at once), and print the figures per run:
//   wall   whole cli_main calls, connection wait included
//   op     from posting to the result, as the result event reports it
//   cpu    user + system time of the process during the two calls (the
//          emulated programmer runs in-process, as flashrom's dummy does)
#include "catalogue/catalogue_writer.h"
#include "cli.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "firmware_image.h"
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: torva32-clibench IMAGE [RUNS]\n");
        return 2;
    }
    const std::string image = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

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
        return 1;
    }
    writeFile(root + "/device/torva32.dev", cat);
    writeFile(root + "/Core/Main.core", make_firmware_image('C', "MAIN", firmwareDefaultVersion));
    writeFile(root + "/Core/SPI25", make_firmware_image('A', "SPI25", firmwareDefaultVersion));

    emu::InProcessBus bus;
    auto prog = std::make_shared<emu::Programmer>(emu::ProgrammerConfig{});
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = "W25Q128FV";
    p.id = 0x1840EF;
    p.size = 16u << 20;
    bus.addDevice(usbVendorId, usbProductId, prog);
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));

    int status = 0;
    for (int r = 0; r < runs; ++r) {
        prog->removeChip();
        prog->insertChip(emu::Chip::create(p)); // erased, like a fresh flashrom image
        double op1 = 0, op2 = 0;
        double c0 = cpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        int s1 = runCli({"--app-dir", root, "--json", "program", image}, op1);
        int s2 = runCli({"--app-dir", root, "--json", "verify", image}, op2);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = cpuSeconds() - c0;
        if (s1 != 0 || s2 != 0) status = 1;
        std::printf(
            "run %d: program %d verify %d  wall %.3f s  op %.3f s (program %.3f, verify %.3f)  cpu %.3f s\n",
            r + 1, s1, s2, wall, op1 + op2, op1, op2, cpu);
        std::fflush(stdout);
    }
    setUsbTransport(nullptr);
    std::filesystem::remove_all(root);
    return status;
}
