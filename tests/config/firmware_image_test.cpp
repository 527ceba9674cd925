// SPDX-License-Identifier: GPL-3.0-or-later
// Programmer images: the header library, the maker tool and the images
// installed in appdir/Core.
#include "engine/firmware_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds programmer images in memory, damages copies of them, and reads others from disk, passing
// them through the same verifier. The format test compares raw bytes at fixed offsets as well as
// the parsed header, so a mistake shared by maker and parser still shows. The last two tests take
// their images from the application folder and from runs of the maker tool, with both paths
// supplied as macros. Images from disk go through readFile, and their size or verification is
// asserted before their bytes are used.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector rather than an error, so callers notice
    // it by size or by a failed verification.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Stores the least significant byte first, whatever the host's byte order: 0xCBF43926 becomes 26
// 39 F4 CB.
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

TEST(FirmwareImage, Crc32)
{
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(crc32_ieee(p, check.size()), 0xCBF43926u); // the standard check value
    EXPECT_EQ(crc32_ieee(p, 0), 0u);
    // The third argument carries the CRC of the bytes before, so "1234" followed by "56789" must
    // give the same value as all nine at once.
    EXPECT_EQ(crc32_ieee(p + 4, 5, crc32_ieee(p, 4)), 0xCBF43926u);
}

TEST(FirmwareImage, MadeImagesFollowTheFormat)
{
    struct Case {
        char kind;
        std::string name;
        int version;
        uint32_t length;
    };
    std::vector<Case> cases = {{firmwareKindCore, "MAIN", 447, mainCoreImageSize},
                               {firmwareKindCore, "MAIN", 448, mainCoreImageSize},
                               {firmwareKindCore, "MAIN", 9, mainCoreImageSize}};
    for (const char* family : firmwareFamilyNames)
        cases.push_back({firmwareKindApp, family, 447, appImageSize});
    // Both limits at once: a name that fills all 16 characters, leaving no padding, and the lowest
    // version.
    cases.push_back({firmwareKindApp, "SIXTEEN_CHARS_16", 0, appImageSize});

    for (const Case& c : cases) {
        const std::vector<uint8_t> img = make_firmware_image(c.kind, c.name, c.version);
        ASSERT_EQ(img.size(), c.length) << c.name;
        firmware_header h;
        ASSERT_EQ(verify_firmware_image(img.data(), img.size(), &h), firmware_check::ok) << c.name;
        EXPECT_EQ(std::memcmp(img.data(), "TORVA32\0", 8), 0);
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.versionNumber(), c.version);
        EXPECT_EQ(h.trimmedName(), c.name);
        // The name field takes bytes 12 to 27 and is padded with spaces, not zeros; "MAIN" is
        // followed by twelve of them.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data() + 12), 16),
                  c.name + std::string(16 - c.name.size(), ' '));
        EXPECT_EQ(h.length, c.length);
        // The CRC ends at byte 35; the rest of the header must stay zero.
        for (size_t i = 36; i < firmwareHeaderSize; ++i)
            EXPECT_EQ(img[i], 0) << c.name << " byte " << i;
        if (c.kind == firmwareKindCore) {
            // A core image repeats its version near its end as plain digit values, hundreds at the
            // highest offset: 447 gives 4, 4, 7 and version 9 gives 0, 0, 9.
            EXPECT_EQ(img[0x1FFF6], c.version / 100);
            EXPECT_EQ(img[0x1FFF5], c.version / 10 % 10);
            EXPECT_EQ(img[0x1FFF4], c.version % 10);
        }
        // No 32 KiB block is one value, so none is sent as a fill flag.
        for (size_t block = 0; block < img.size(); block += 32768) {
            bool uniform = true;
            for (size_t i = block + 1; i < block + 32768 && uniform; ++i)
                uniform = img[i] == img[block];
            EXPECT_FALSE(uniform) << c.name << " block at " << block;
        }
        // The same arguments make the same bytes.
        EXPECT_EQ(img, make_firmware_image(c.kind, c.name, c.version)) << c.name;
    }
    EXPECT_NE(make_firmware_image('A', "SPI25", 447), make_firmware_image('A', "SPI25X", 447));
}

// A refusal is an empty vector. The limits follow from the header: 17 characters overrun the
// 16-byte name field, a space is its padding, and 1000 does not fit in three digits.
TEST(FirmwareImage, RefusedArguments)
{
    EXPECT_TRUE(make_firmware_image('A', "", 447).empty());
    EXPECT_TRUE(make_firmware_image('A', std::string(17, 'N'), 447).empty());
    EXPECT_TRUE(make_firmware_image('A', "SPI 25", 447).empty());
    EXPECT_TRUE(make_firmware_image('A', "SPI25", 1000).empty());
    EXPECT_TRUE(make_firmware_image('A', "SPI25", -1).empty());
    EXPECT_TRUE(make_firmware_image('X', "SPI25", 447).empty());
}

TEST(FirmwareImage, DamagedImagesAreRecognised)
{
    const std::vector<uint8_t> core = make_firmware_image('C', "MAIN", 447);
    const std::vector<uint8_t> app = make_firmware_image('A', "SPI25", 447);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* base;
        size_t offset; // byte to change
        uint8_t value;
        // Set for rows aimed at one particular field. With a stale CRC, such an image would have
        // two faults and the result would depend on which is checked first.
        bool fixCrc; // recompute the CRC after the change
        firmware_check expect;
    } cases[] = {
        {"filler byte", &app, 40000, 0, false, firmware_check::badCrc},
        {"last byte", &core, mainCoreImageSize - 1, 0, false, firmware_check::badCrc},
        {"name byte", &app, 12, 'X', false, firmware_check::badCrc},
        {"CRC byte", &app, 33, 0, false, firmware_check::badCrc},
        {"magic", &app, 0, 'X', true, firmware_check::badMagic},
        {"kind", &app, 8, 'Z', true, firmware_check::badKind},
        {"digit above 9", &app, 10, 10, true, firmware_check::badVersion},
        {"control character in the name", &app, 20, 0, true, firmware_check::badName},
        {"length of the other kind", &app, 30, 2, true, firmware_check::badLength},
        {"core digits differ", &core, 0x1FFF4, 8, true, firmware_check::badCoreDigits},
    };
    for (const Case& c : cases) {
        // Works on a copy, because several rows share the same base image.
        std::vector<uint8_t> img = *c.base;
        img[c.offset] = c.value;
        // The new CRC is computed while the old one is still in bytes 32 to 35, so
        // firmware_image_crc must not depend on what those four bytes hold.
        if (c.fixCrc) putLe32(img.data() + 32, firmware_image_crc(img.data(), img.size()));
        EXPECT_EQ(verify_firmware_image(img.data(), img.size()), c.expect) << c.what;
    }
    // One byte less than the 64-byte header, then one byte less than the whole image; both count
    // as too short.
    EXPECT_EQ(verify_firmware_image(app.data(), 63), firmware_check::tooShort);
    EXPECT_EQ(verify_firmware_image(app.data(), appImageSize - 1), firmware_check::tooShort);
    // The header alone is enough to read the name (the first block written).
    firmware_header h;
    EXPECT_EQ(parse_firmware_header(app.data(), 64, h), firmware_check::ok);
    EXPECT_EQ(h.trimmedName(), "SPI25");
    EXPECT_EQ(h.crc, firmware_image_crc(app.data(), app.size()));
}

TEST(FirmwareImage, InstalledImages)
{
    const std::string dir = std::string(TORVA32_APPDIR) + "/Core/";
    const auto core = readFile(dir + "Main.core");
    firmware_header h;
    ASSERT_EQ(verify_firmware_image(core.data(), core.size(), &h), firmware_check::ok);
    EXPECT_EQ(core.size(), mainCoreImageSize);
    EXPECT_EQ(h.kind, 'C');
    EXPECT_EQ(h.trimmedName(), "MAIN");
    EXPECT_EQ(h.versionNumber(), firmwareDefaultVersion);
    // The file name is the bare family name, and the header inside must carry the same name.
    for (const char* family : firmwareFamilyNames) {
        const auto img = readFile(dir + family);
        ASSERT_EQ(img.size(), appImageSize) << family;
        ASSERT_EQ(verify_firmware_image(img.data(), img.size(), &h), firmware_check::ok) << family;
        EXPECT_EQ(h.kind, 'A');
        EXPECT_EQ(h.trimmedName(), family);
    }
}

TEST(FirmwareImage, ToolMakesAnotherVersion)
{
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/torva32-fw-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string tool = TORVA32_MKFIRMWARE;
    // system returns 0 only if the shell ran and the tool exited with 0, so a tool that cannot be
    // started fails here too.
    ASSERT_EQ(std::system((tool + " --core --version 448 --output " + dir + "/Main.core").c_str()), 0);
    ASSERT_EQ(std::system((tool + " --app SPINAND --version 451 --output " + dir + "/SPINAND").c_str()), 0);
    firmware_header h;
    auto img = readFile(dir + "/Main.core");
    ASSERT_EQ(verify_firmware_image(img.data(), img.size(), &h), firmware_check::ok);
    EXPECT_EQ(h.versionNumber(), 448);
    EXPECT_EQ(img[0x1FFF6] * 100 + img[0x1FFF5] * 10 + img[0x1FFF4], 448);
    img = readFile(dir + "/SPINAND");
    ASSERT_EQ(verify_firmware_image(img.data(), img.size(), &h), firmware_check::ok);
    EXPECT_EQ(h.versionNumber(), 451);
    EXPECT_EQ(h.trimmedName(), "SPINAND");
    // Bad arguments fail and leave no file behind.
    EXPECT_NE(std::system((tool + " --core --version 1000 --output " + dir + "/bad 2>/dev/null").c_str()), 0);
    EXPECT_NE(
        std::system(
            (tool + " --app " + std::string(17, 'N') + " --output " + dir + "/bad 2>/dev/null").c_str()),
        0);
    EXPECT_TRUE(readFile(dir + "/bad").empty());
    std::filesystem::remove_all(dir);
}

} // namespace
