// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line driver for the HEX speed comparison and the start-up memory
// figure:
//   torva32-hexbench save IMAGE.bin OUT.hex   binary -> Intel HEX
//   torva32-hexbench load IN.hex OUT.bin [CHIPSIZE]
//                                             Intel HEX -> binary, read as a
//                                             load for a chip (default 64 MiB)
//   torva32-hexbench rss CHIPSIZE             start-up fill, then resident KiB
// Each conversion goes through the program's own readers and writers.
#include "buffer/buffer_sums.h"
#include "buffer/data_files.h"
#include "buffer/intel_hex.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"
#include "common/wusb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {
int usage()
{
    std::fprintf(
        stderr,
        "usage: torva32-hexbench save IMAGE.bin OUT.hex | load IN.hex OUT.bin [CHIPSIZE] | rss CHIPSIZE\n");
    return 2;
}

int fail(const char* what, const DataFileError& why)
{
    std::fprintf(stderr, "%s: %s\n", what, describe(why).english.c_str());
    return 1;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    if (cmd == "save" && argc == 4) {
        DataFileError why;
        uint32_t n = IntelBinOpen(argv[2], &why);
        if (n == 0) return fail("read", why);
        if (IntelHexSave(argv[3], n, &why) != n) return fail("write", why);
        return 0;
    }
    if (cmd == "load" && (argc == 4 || argc == 5)) {
        // As the window loads: the chip's main area is filled first, and
        // the reader stores into it while it checks the file.
        devi.chipSize = argc == 5 ? uint32_t(std::strtoul(argv[4], nullptr, 0)) : 64u << 20;
        size_t filled = fillBufferForFileLoad();
        DataFileError why;
        uint32_t end = IntelHexOpen(argv[2], filled, &why);
        if (end == 0) return fail("read", why);
        if (IntelBinSave(argv[3], end, &why) != 0) return fail("write", why);
        return 0;
    }
    if (cmd == "rss" && argc == 3) {
        uint32_t size = uint32_t(std::strtoul(argv[2], nullptr, 0));
        devi.chipSize = size;
        wusb.chipSize = size;
        wusb.secRegArea = 1;
        devi.secRegSize = 768;
        wusb.secRegSize = 768;
        wusb.clearBufferOnChipChange = 1;
        fillBufferForChip();
        std::string sum = userDataCheckSum();
        std::printf("%ld KiB resident after the start-up fill of a 0x%X-byte chip (buffer sum %s)\n",
                    residentKiB(), size, sum.c_str());
        return 0;
    }
    return usage();
}
