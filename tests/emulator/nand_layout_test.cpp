// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated SPI NAND programmed by the NAND fields of the settings record:
// the programming area, the partition table, the erase and blank-check area
// and erasing over bad blocks, through the real programmer link.
#include "fixture.h"
#include "nand/partitions.h"

#include <functional>
#include <vector>

using namespace emu;

namespace {

constexpr uint32_t nandBlock = 131072;
constexpr uint32_t unmapped = 0xFFFFFFFFu;

// Eight blocks of 128 KiB; block 2 is a factory bad block.
ChipParams smallNand()
{
    ChipParams p;
    p.kind = ChipKind::SpiNand;
    p.id = 0x21AAEF;
    p.size = 8 * nandBlock;
    p.badBlocks = {2};
    return p;
}

std::vector<uint8_t> marked(uint8_t mark)
{
    std::vector<uint8_t> b(usbBlockLen, 0x5A);
    b[0] = mark;
    return b;
}

void setPartitions(const std::vector<std::array<uint32_t, 3>>& rows, uint32_t count)
{
    partition_def t{};
    for (size_t i = 0; i < rows.size(); ++i) {
        t.partStart[i] = rows[i][0];
        t.partLast[i] = rows[i][1];
        t.partUsed[i] = rows[i][2];
    }
    t.partCount = count;
    nand_set_part_table(wusb, t);
    wusb.nandBadBlockMode = 1;
}

class NandRecord : public EmulatedProgrammer {
  protected:
    // Sends the record of the chip's geometry as the vendor tables set it,
    // changed by edit, and prepares the chip with it.
    void prepare(const std::function<void()>& edit = {})
    {
        chip = smallNand();
        start({}, &chip);
        nandSettings(chip);
        wusb.nandIgnoreBadOnErase = 1;
        if (edit) edit();
        sendSettings(2, chip.size);
    }
    // The chip block holding host block n's first byte after programming
    // it with a marked block, or unmapped when the write did not pass.
    uint32_t whereGoes(uint32_t hostBlock)
    {
        const uint8_t mark = uint8_t(0x10 + hostBlock);
        if (writeBlock(hostBlock * nandBlock, marked(mark)) != 0) return unmapped;
        uint32_t found = unmapped;
        prog->withChip([&](Chip* c) {
            for (uint32_t b = 0; b < 8; ++b)
                if (c->memory()[size_t(b) * nandBlock] == mark) found = b;
        });
        EXPECT_EQ(readBlock(hostBlock * nandBlock), marked(mark))
            << "host block " << hostBlock << " reads back";
        return found;
    }
    ChipParams chip;
};

} // namespace

TEST_F(NandRecord, HostBlocksGoToTheGoodBlocksOfTheirArea)
{
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::vector<uint32_t> expected; // chip block of host blocks 0..7
    };
    const uint32_t u = unmapped;
    const Case cases[] = {
        {"whole chip, skip bad", {}, {0, 1, 3, 4, 5, 6, 7, u}},
        {"area from block 4",
         [] {
             wusb.nandStartBlock = 4;
             wusb.nandBlockCount = wusb.nandLastBlock = 4;
         },
         {u, u, u, u, 4, 5, 6, 7}},
        {"partitions",
         [] {
             setPartitions({{0, 2, 2}, {2, 5, 2}, {5, 8, 1}}, 3);
         },
         {0, 1, 3, 4, u, 5, u, u}},
        {"partition with fewer good blocks than used",
         [] {
             setPartitions({{1, 3, 2}}, 1);
         },
         {u, 1, u, u, u, u, u, u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.edit);
        for (uint32_t n = 0; n < 8; ++n)
            EXPECT_EQ(whereGoes(n), c.expected[n]) << "host block " << n;
        // Erased data has nowhere to go and needs nowhere: it passes.
        EXPECT_EQ(writeBlock(7 * nandBlock, std::vector<uint8_t>(usbBlockLen, 0xFF)), 0u);
        TearDown();
    }
}

TEST_F(NandRecord, AnAreaOrTableThatDoesNotFitTheChipFailsEveryMemoryOperation)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no blocks", [] { wusb.nandBlockCount = 0; }},
        {"area past the chip", [] { wusb.nandStartBlock = 1; }},
        {"empty table", [] { setPartitions({}, 0); }},
        {"table longer than eight",
         [] {
             setPartitions({{0, 8, 8}}, 9);
         }},
        {"partition past the chip",
         [] {
             setPartitions({{4, 9, 1}}, 1);
         }},
        {"last not above start",
         [] {
             setPartitions({{4, 4, 0}}, 1);
         }},
        {"more used than blocks",
         [] {
             setPartitions({{0, 2, 3}}, 1);
         }},
        {"overlapping partitions",
         [] {
             setPartitions({{0, 4, 1}, {3, 6, 1}}, 2);
         }},
        {"unknown mode", [] { wusb.nandBadBlockMode = 2; }},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        prepare(edit);
        EXPECT_NE(cusb.ObjErase(), 0u);
        EXPECT_NE(cusb.ObjBlank(), 0u);
        EXPECT_NE(writeBlock(0, marked(1)), 0u);
        uint32_t r = 0;
        readBlock(0, &r);
        EXPECT_NE(r, 0u);
        TearDown();
    }
    prepare();
    EXPECT_EQ(cusb.ObjErase(), 0u) << "the vendor tables' record passes";
}

TEST_F(NandRecord, EraseAndBlankCheckCoverTheEraseArea)
{
    // Data in block 0 and block 5; the area is blocks 4..7.
    auto area = [] {
        wusb.nandStartBlock = 4;
        wusb.nandBlockCount = wusb.nandLastBlock = 4;
    };
    auto fill = [&] {
        prog->withChip([](Chip* c) { c->memory()[0] = c->memory()[5 * nandBlock + 9] = 0x00; });
    };

    prepare([&] {
        area();
        wusb.nandEraseArea = 1;
    });
    fill();
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 1);
    EXPECT_EQ(replyBlankAddr(inBuff64), 5 * nandBlock + 9);
    ASSERT_EQ(cusb.ObjErase(), 0u);
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(inBuff64[rplBlankFail], 0) << "block 0 lies outside the area";
    prog->withChip([](Chip* c) { EXPECT_EQ(c->memory()[0], 0x00) << "and is not erased"; });
    TearDown();

    prepare(area); // erase area 0: all blocks of the device
    fill();
    ASSERT_EQ(cusb.ObjBlank(), 0u);
    EXPECT_EQ(replyBlankAddr(inBuff64), 0u);
    ASSERT_EQ(cusb.ObjEraseSmart(), 0u);
    prog->withChip([](Chip* c) { EXPECT_EQ(c->memory()[0], 0xFF); });
}

TEST_F(NandRecord, EraseOverBadBlocksFailsUnlessTheyAreLeftAlone)
{
    prepare([] { wusb.nandIgnoreBadOnErase = 0; });
    EXPECT_NE(cusb.ObjErase(), 0u) << "the factory bad block refuses the erase";
    EXPECT_NE(cusb.ObjEraseSmart(), 0u);
    prog->withChip([](Chip* c) { EXPECT_EQ(c->memory()[2 * nandBlock], 0x00) << "its marker stays"; });
    TearDown();

    // Without bad blocks in the erase area the same record erases.
    prepare([] {
        wusb.nandIgnoreBadOnErase = 0;
        wusb.nandStartBlock = 3;
        wusb.nandBlockCount = wusb.nandLastBlock = 5;
        wusb.nandEraseArea = 1;
    });
    EXPECT_EQ(cusb.ObjErase(), 0u);
}
