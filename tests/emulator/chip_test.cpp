// SPDX-License-Identifier: GPL-3.0-or-later
// Chip models: what silicon lets a programmer do and what it refuses.
#include "emulator/chip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace emu;

namespace {

// Drives the chip models directly, with no programmer or link in between. Most tests get their
// chip from make, which parses a one-line description and creates the model from it, and look at
// single bytes through at. Because make returns a value it can only note a failure, not stop the
// test, and its result is then null. Each test creates its own chips, so contents and protection
// bits do not pass from one test to another.
std::unique_ptr<Chip> make(const std::string& desc)
{
    ChipParams p;
    std::string err;
    EXPECT_TRUE(parseChipDescription(desc, p, &err)) << err;
    auto c = Chip::create(p, &err);
    EXPECT_TRUE(c) << err;
    return c;
}

// The byte starts as 0x00, so a read that delivered nothing would not pass for erased flash, which
// reads 0xFF.
uint8_t at(const Chip& c, uint32_t a)
{
    uint8_t b = 0;
    c.read(a, &b, 1);
    return b;
}

} // namespace

TEST(ChipModel, FlashProgrammingOnlyClearsBitsUntilErased)
{
    for (const char* desc : {"kind=nor,id=0x1440EF,size=1M", "kind=mcu,id=0x410,size=64K"}) {
        auto c = make(desc);
        // Flash keeps the AND of old and new: 0x0F with 0xF0 leaves 0x00, while 0xA5 with 0xFF
        // stays 0xA5.
        const uint8_t first[2] = {0x0F, 0xA5};
        const uint8_t second[2] = {0xF0, 0xFF};
        c->program(0x100, first, 2);
        c->program(0x100, second, 2); // cannot bring cleared bits back
        EXPECT_EQ(at(*c, 0x100), 0x00) << desc;
        EXPECT_EQ(at(*c, 0x101), 0xA5) << desc;
        EXPECT_TRUE(c->eraseAll());
        EXPECT_EQ(at(*c, 0x100), 0xFF) << desc;
    }
}

TEST(ChipModel, EepromsOverwriteAndWrapAtTheirSize)
{
    struct Case {
        const char* desc;
        bool canErase;
    } cases[] = {{"kind=i2c,size=256", false}, {"kind=mw,size=128", true}};
    for (const auto& k : cases) {
        auto c = make(k.desc);
        const uint32_t n = c->size();
        const uint8_t v[3] = {0x11, 0x22, 0x33};
        c->program(n - 1, v, 3); // last byte, then wraps to 0 and 1
        EXPECT_EQ(at(*c, n - 1), 0x11) << k.desc;
        EXPECT_EQ(at(*c, 0), 0x22) << k.desc;
        EXPECT_EQ(at(*c, 1), 0x33) << k.desc;
        const uint8_t w = 0xF0;
        c->program(0, &w, 1); // a byte write replaces, it does not AND
        EXPECT_EQ(at(*c, 0), 0xF0) << k.desc;
        // For the 256-byte chip this is address 1280, which wraps to 0.
        EXPECT_EQ(at(*c, 5 * n), 0xF0) << "reads wrap too: " << k.desc;
        EXPECT_EQ(c->eraseAll(), k.canErase) << k.desc;
        // A refused erase must leave the byte just written, 0xF0, in place.
        EXPECT_EQ(at(*c, 0), k.canErase ? 0xFF : 0xF0) << k.desc;
    }
}

TEST(ChipModel, NandFactoryBadBlocksRefuseWritesAndSurviveErase)
{
    // Blocks 2 and 5 are bad from the start; 1 MiB in blocks of 128 KiB makes eight blocks.
    auto c = make("kind=nand,id=0x21AAEF,size=1M,block=128K,page=2K,bad=2:5");
    EXPECT_EQ(c->blockCount(), 8u);
    EXPECT_FALSE(c->blockIsGood(2));
    EXPECT_TRUE(c->blockIsGood(3));
    EXPECT_EQ(at(*c, 2 * 131072), 0x00) << "bad block marker";
    const uint8_t z = 0x00;
    EXPECT_FALSE(c->program(5 * 131072 + 7, &z, 1));
    EXPECT_TRUE(c->program(3 * 131072, &z, 1));
    EXPECT_TRUE(c->eraseAll());
    EXPECT_EQ(at(*c, 3 * 131072), 0xFF);
    EXPECT_EQ(at(*c, 5 * 131072), 0x00) << "a bad block is never erased";
    // Non-blank erase: only good blocks that hold data.
    c->program(0, &z, 1);
    // The chip was just erased and only block 0 was written since, so one block of 131072 bytes is
    // erased. Blocks 2 and 5 also read 0x00 at their start but must not be counted.
    EXPECT_EQ(c->eraseNonBlank(0, c->size()), 131072);
}

TEST(ChipModel, IdentificationAnswers)
{
    auto nor = make("kind=nor,id=0x1740EF,size=8M");
    // The ID is written as a number whose lowest byte is sent first: 0x1740EF answers EF, 40, 17.
    EXPECT_EQ(nor->jedecId(), (std::array<uint8_t, 3>{0xEF, 0x40, 0x17}));
    // 0x90: manufacturer, then the device byte one below the capacity byte.
    EXPECT_EQ(nor->manufDeviceId(), (std::array<uint8_t, 2>{0xEF, 0x16}));
    auto old = make("kind=nor,id=0x13BF,size=512K");
    EXPECT_EQ(old->manufDeviceId(), (std::array<uint8_t, 2>{0xBF, 0x13}))
        << "a two-byte ID is the 0x90 answer";
    // An explicit id90 takes the place of the answer derived from the ID, again lowest byte first.
    EXPECT_EQ(make("kind=nor,id=0x1740EF,size=8M,id90=0x4BEF")->manufDeviceId(),
              (std::array<uint8_t, 2>{0xEF, 0x4B}));
    EXPECT_EQ(make("kind=i2c,size=256")->jedecId(), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(nor->uniqueId(), make("kind=nor,id=0x1740EF,size=8M")->uniqueId()) << "repeatable";
}

TEST(ChipModel, StatusRegistersOnlyAsManyAsTheChipHas)
{
    auto c = make("kind=nor,id=0x1440EF,size=1M,sr=2");
    // Three values are always handed over; with sr=2 the third, 0x60, is dropped and that register
    // reads 0.
    const uint8_t v[3] = {0x1C, 0x02, 0x60};
    c->writeStatusRegs(v);
    EXPECT_EQ(c->statusReg(0), 0x1C);
    EXPECT_EQ(c->statusReg(1), 0x02);
    EXPECT_EQ(c->statusReg(2), 0x00);
}

TEST(ChipModel, SecuritySpaceIsRealOnlyForTheChipsOwnSize)
{
    auto c = make("kind=nor,id=0x1440EF,size=1M,sec=768");
    std::vector<uint8_t> in(securitySpaceSize, 0x5A), out(securitySpaceSize);
    c->programSecurity(in.data(), in.size());
    c->readSecurity(out.data());
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[767], 0x5A);
    EXPECT_EQ(out[768], 0xFF) << "beyond the real registers";
    EXPECT_EQ(out[8191], 0xFF);
    const uint8_t ff = 0xFF;
    // Programming ANDs here as in the main array: 0x5A with 0xFF stays 0x5A, and only
    // eraseSecurity brings back 0xFF.
    c->programSecurity(&ff, 1);
    c->readSecurity(out.data());
    EXPECT_EQ(out[0], 0x5A) << "programming does not set bits";
    c->eraseSecurity();
    c->readSecurity(out.data());
    EXPECT_EQ(out[0], 0xFF);
}

TEST(ChipModel, ImageFilesLoadAndSave)
{
    const std::string path = ::testing::TempDir() + "chip_image_test.bin";
    {
        std::ofstream f(path, std::ios::binary);
        f << "ABC";
    }
    auto c = make("kind=nor,id=0x1440EF,size=64K");
    ASSERT_TRUE(c->loadImage(path));
    EXPECT_EQ(at(*c, 0), 'A');
    EXPECT_EQ(at(*c, 3), 0xFF) << "the rest stays erased";
    // memory() gives direct access to the array, so this write bypasses the rules that program
    // applies.
    c->memory()[10] = 0x42;
    ASSERT_TRUE(c->saveImage(path));
    auto d = make("kind=nor,id=0x1440EF,size=64K");
    ASSERT_TRUE(d->loadImage(path));
    EXPECT_EQ(at(*d, 10), 0x42);
    auto tiny = make("kind=i2c,size=8");
    std::string err;
    // A marker that shows whether the refused load touched the contents.
    tiny->memory()[0] = 0x11;
    EXPECT_FALSE(tiny->loadImage(path, &err)) << "an image larger than the chip";
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(at(*tiny, 0), 0x11) << "a refused image changes nothing";
    // Cleared so that the text checked below can only come from the second load.
    err.clear();
    EXPECT_FALSE(tiny->loadImage("/dev/zero", &err)) << "endless input, size known only by reading";
    EXPECT_NE(err.find("larger"), std::string::npos) << err;
    std::remove(path.c_str());
}

TEST(ChipModel, BadDescriptionsAreRefusedWithAMessage)
{
    for (const char* desc : {"kind=flash", "size=abc", "id", "kind=nand,size=1M,block=100K", "colour=red"}) {
        ChipParams p;
        std::string err;
        const bool parsed = parseChipDescription(desc, p, &err);
        // Either step may refuse: a description can parse and still not make a chip. Create runs
        // only after a successful parse, so err holds the message of the step that refused.
        const bool made = parsed && Chip::create(p, &err) != nullptr;
        EXPECT_FALSE(made) << desc;
        EXPECT_FALSE(err.empty()) << desc;
    }
    ChipParams p;
    EXPECT_FALSE(Chip::create(p)) << "size 0";
}

// W25Q64JV block protection (8 MiB): BP2-BP0, TB and SEC in status register
// 1, CMP in register 2, as its datasheet tabulates them.
TEST(ChipModel, NorBlockProtectBitsGuardTheirRangeAsTheDatasheetSays)
{
    constexpr uint32_t size = 8u << 20;
    struct Case {
        // In sr1, 0x04, 0x08 and 0x10 are BP0 to BP2, 0x20 is TB and 0x40 is SEC; in sr2, 0x40 is
        // CMP. The BP value 1 protects 128 KiB and each step up doubles it, so 0x18, value 6,
        // gives 128 KiB times 32, or 4 MiB.
        uint8_t sr1, sr2;
        // The end is exclusive, and equal values mean that nothing is protected.
        uint32_t first, end; // the protected range
    } cases[] = {
        {0x00, 0x00, 0, 0},
        {0x04, 0x00, size - 128 * 1024, size},  // BP0: upper 1/64
        {0x18, 0x00, size - 4096 * 1024, size}, // BP2 BP1: upper half
        {0x24, 0x00, 0, 128 * 1024},            // TB: from the bottom
        {0x44, 0x00, size - 4096, size},        // SEC: one 4 KiB sector
        {0x1C, 0x00, 0, size},                  // BP2-BP0: all of it
        {0x04, 0x40, 0, size - 128 * 1024},     // CMP: all but the upper 1/64
    };
    // The probes sit on both sides of the 128 KiB border at the bottom and just below the one at
    // the top, where a range off by one would show.
    const uint32_t probes[] = {0,           128 * 1024 - 1, 128 * 1024, size / 2, size - 128 * 1024 - 1,
                               size - 4096, size - 1};
    for (const Case& k : cases) {
        // Each row needs a fresh, erased chip, since zeros written for the row before would look
        // like accepted writes.
        auto c = make("kind=nor,id=0x1740EF,size=8M,sr=3");
        const uint8_t regs[3] = {k.sr1, k.sr2, 0};
        c->writeStatusRegs(regs);
        int64_t written = -1; // an address the chip took a zero at
        for (uint32_t a : probes) {
            const bool guarded = a >= k.first && a < k.end;
            const uint8_t zero = 0x00;
            EXPECT_EQ(c->program(a, &zero, 1), !guarded) << std::hex << int(k.sr1) << " at " << a;
            EXPECT_EQ(at(*c, a), guarded ? 0xFF : 0x00) << std::hex << int(k.sr1) << " at " << a;
            if (!guarded) written = a;
        }
        // A chip erase is refused while any of it is protected, and changes nothing then.
        const bool any = k.first != k.end;
        EXPECT_EQ(c->eraseAll(), !any) << std::hex << int(k.sr1);
        // With the whole chip protected no probe was accepted and written is still -1, so there is
        // no byte to check. Otherwise the zero written earlier must have outlived the refused
        // erase.
        if (any && written >= 0) {
            EXPECT_EQ(at(*c, uint32_t(written)), 0x00);
        }
    }
}
