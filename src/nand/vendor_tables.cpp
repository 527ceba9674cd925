// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/vendor_tables.h"

#include "common/routines.h"
#include "common/wusb.h"

#include <iterator>

void nand_reset()
{
    dev_sel_num = 0;
}

namespace {

struct NandGeometry {
    const char* name;
    uint16_t pageSize;
    uint16_t spareSize;
    uint32_t blockSize;
    uint8_t eccEnable; // 1 on-chip ECC, switched on; 2 none
};

// Compared over their first 12 characters.
const NandGeometry macronixRows[] = {
    {"MX35LF1G24AD", 2048, 128, 131072, 2}, {"MX35LF1GE4AB", 2048, 64, 131072, 1},
    {"MX35LF2G14AC", 2048, 64, 131072, 2},  {"MX35LF2G24AD", 2048, 128, 131072, 2},
    {"MX35LF2GE4AD", 2048, 64, 131072, 1},  {"MX35LF4G24AD", 4096, 256, 262144, 2},
    {"MX35LF4GE4AD", 4096, 128, 262144, 1}, {"MX35UF1GE4AC", 2048, 64, 131072, 1},
    {"MX35UF1G14AC", 2048, 64, 131072, 2},  {"MX35UF1G24AD", 2048, 128, 131072, 2},
    {"MX35UF1GE4AD", 2048, 64, 131072, 1},  {"MX35UF2GE4AC", 2048, 64, 131072, 1},
    {"MX35UF2G14AC", 2048, 64, 131072, 2},  {"MX35UF2G24AD", 2048, 128, 131072, 2},
    {"MX35UF2GE4AD", 2048, 64, 131072, 1},  {"MX35UF4G24AD", 4096, 256, 262144, 2},
    {"MX35UF4GE4AD", 4096, 128, 262144, 1},
};

// Compared over the length of each name (9 or 8 characters).
const NandGeometry winbondRows[] = {
    {"W25N512GV", 2048, 64, 131072, 1}, {"W25N512GW", 2048, 64, 131072, 1},
    {"W25N01GV", 2048, 64, 131072, 1},  {"W25N01GW", 2048, 64, 131072, 1},
    {"W25N01JW", 2048, 64, 131072, 1},  {"W25N02JW", 2048, 64, 131072, 1},
    {"W25N01KV", 2048, 96, 131072, 1},  {"W25N02KV", 2048, 128, 131072, 1},
    {"W25N04KV", 2048, 128, 131072, 1}, {"W25N02KW", 2048, 128, 131072, 1},
    {"W25N04KW", 2048, 128, 131072, 1},
};

void writeGeometry(const NandGeometry& g)
{
    wusb.nandPageSize = g.pageSize;
    wusb.nandSpareSize = g.spareSize;
    wusb.nandBlockSize = g.blockSize;
    wusb.nandEccEnable = g.eccEnable;
}

// Starting values of the NAND options for the geometry now in wusb.
void commonSettings()
{
    wusb.nandPageSizeB = uint16_t(wusb.nandPageSize);
    wusb.nandReservedA = 0;
    wusb.nandProgPageSize = uint16_t(wusb.nandPageSize);
    wusb.nandBadBlockMode = 0; // skip invalid blocks
    wusb.nandEccFrameSize = 512;
    wusb.nandEccMaxBits = 2;
    wusb.nandStartBlock = 0;
    wusb.nandAutoSetting = 1;
    // The number of blocks (not the index of the last one), in 16 bits. A
    // block size of 0 (left by no table) gives no blocks rather than a trap.
    const uint32_t blockSize = wusb.nandBlockSize;
    const uint16_t blocks = blockSize ? uint16_t(uint32_t(wusb.chipSize) / blockSize) : 0;
    wusb.nandLastBlock = blocks;
    wusb.nandBlockCount = blocks;
    wusb.nandCheckBootBlock = 1;
    wusb.nandBootStartBlock = 0;
    wusb.nandBootBlockCount = 1;
    wusb.nandIgnoreBadOnErase = 1;
    wusb.nandMarkBadOnFail = 1;
}

bool nameStartsWith(const char* name, int32_t count)
{
    return CompCharC(wusb.deviceName, name, count) == 0;
}

} // namespace

uint32_t Winbond_Nand_To_Workdata()
{
    const NandGeometry* row = nullptr;
    for (const NandGeometry& g : winbondRows)
        if (nameStartsWith(g.name, slen(g.name))) {
            row = &g;
            break;
        }
    if (row) {
        writeGeometry(*row);
    } else if (wusb.nandPageSize != 2048 && wusb.nandPageSize != 4096) {
        return 1; // unknown chip and no geometry from an earlier one
    }
    commonSettings();
    wusb.nandEccVerifyAction = 0; // ignore and continue
    wusb.nandEccReadAction = 0;
    return 0;
}

uint32_t MXIC_Nand_To_Workdata()
{
    if (wusb.chipType != chipTypeSpiNand) return 1;
    if (CompCharC(wusb.manufName, "Macronix", 8) == 0) {
        int32_t number = 1; // an unlisted Macronix chip takes the first row
        for (int32_t i = 0; i < int32_t(std::size(macronixRows)); ++i)
            if (nameStartsWith(macronixRows[i].name, 12)) {
                number = i + 1;
                break;
            }
        dev_sel_num = number;
        writeGeometry(macronixRows[number - 1]);
        commonSettings();
        return 0;
    }
    if (CompCharC(wusb.manufName, "Winbond", 7) == 0) return Winbond_Nand_To_Workdata();
    return 1;
}
