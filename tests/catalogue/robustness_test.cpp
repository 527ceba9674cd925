// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged catalogues: whatever the header and the manufacturer table say,
// loading never reads outside the file and either refuses with a reason or
// yields a catalogue every reader can walk.
#include "catalogue_text.h"
#include "fixture.h"
#include "self_check.h"

#include "catalogue/image_check.h"
#include "common/buffers.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// Walks everything a reader of an accepted catalogue follows.
void walkAccepted()
{
    // Walks by index until the accessors report the end, so the walk is bounded by the counts and
    // offsets the loader accepted. A bad group that slipped through would be followed here.
    manuf_def m;
    uint64_t seen = 0;
    for (uint32_t i = 0; catalogue_manuf_at(i, m); ++i) {
        device_def d;
        for (uint32_t j = 0; catalogue_device_at(m, j, d); ++j)
            seen += d.chipSize & 1;
    }
    (void)seen;
}
} // namespace

TEST(Robustness, RandomDamageToHeaderAndManufacturerTable)
{
    // The added devices are spread over seven makers, Maker0 to Maker6, which gives the damage
    // several group offsets and counts to hit.
    auto in = fixture::smallInput();
    for (int i = 0; i < 40; ++i)
        in.entries.push_back({"Maker" + std::to_string(i % 7), fixture::device("D" + std::to_string(i))});
    const auto good = fixture::image(in);
    ASSERT_FALSE(good.empty());
    // 512 bytes: the 256-byte header and eight 32-byte maker records. The device records are left
    // alone.
    const size_t damageEnd = 256 + 32 * 8; // header and the manufacturer records
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 rng(20261220);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        auto img = good;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % damageEnd;
            switch (rng() % 3) {
            case 0:
                img[at] = uint8_t(rng());
                break;
            case 1:
                img[at] ^= uint8_t(1u << (rng() % 8));
                break;
            default: { // a whole 32-bit field at a field boundary
                // Rounds down to a multiple of four, for example 511 to 508, so the four bytes
                // written stay below damageEnd.
                const size_t f = at & ~size_t(3);
                // Limits for signed and unsigned overflow, the two table offsets, which look
                // plausible in the wrong field, and the file size, the first offset past the end.
                const uint32_t values[] = {
                    0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 12288, 256, uint32_t(good.size()), uint32_t(rng())};
                const uint32_t v = values[rng() % 8];
                std::memcpy(&img[f], &v, 4);
            }
            }
        }
        // About one image in four is also cut to a random shorter length, possibly 0.
        if (rng() % 4 == 0) img.resize(rng() % img.size());
        // Without the reset, a catalogue accepted in an earlier round would still be loaded when
        // this one is refused.
        catalogue_reset();
        if (LoadDeviceImage(img.data(), img.size())) {
            ++accepted;
            // The walk, the self check and the dump must all cope with whatever was accepted.
            // Their findings are ignored, since an accepted image may still break the stricter
            // self-check rules.
            walkAccepted();
            (void)selfCheckCatalogue(img.data(), img.size(), {});
            (void)dumpCatalogue(img.data(), img.size());
        } else {
            ++refused;
            const auto& st = deviceFileLoadStatus();
            ASSERT_FALSE(st.ok());
            ASSERT_FALSE(st.english.empty());
            ASSERT_FALSE(st.chinese.empty());
        }
    }
    // Both outcomes happen, or the damage did not reach what matters.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

TEST(Robustness, FilesOfOddSizes)
{
    fixture::AppDir dir;
    struct Case {
        size_t size;
        CatalogueStatus expected;
    };
    // Each size stops the loader at a different stage: no bytes, less than the 256-byte header,
    // more than the 4 MiB buffer, and a size that is acceptable but whose random header does not
    // give the right maker table offset.
    for (auto [size, expected] :
         {Case{0, CatalogueStatus::fileEmpty}, Case{100, CatalogueStatus::headerTruncated},
          Case{5u << 20, CatalogueStatus::fileTooLarge}, Case{12288, CatalogueStatus::manufTableMisplaced}}) {
        catalogue_reset();
        work_set_appDir(dir.root());
        std::vector<uint8_t> bytes(size);
        // Seeding with the size keeps each case's bytes the same from run to run.
        std::mt19937 rng{unsigned(size)};
        for (auto& b : bytes)
            b = uint8_t(rng());
        dir.write("device/torva32.dev", bytes);
        EXPECT_EQ(LoadDeviceFile(), 0u) << size;
        EXPECT_EQ(deviceFileLoadStatus().status, expected) << size << ": " << deviceFileLoadStatus().english;
        // Also all zero bytes.
        std::fill(bytes.begin(), bytes.end(), 0);
        dir.write("device/torva32.dev", bytes);
        EXPECT_EQ(LoadDeviceFile(), 0u) << size;
        // Only the refusal is checked for zero bytes, not its reason.
        EXPECT_FALSE(deviceFileLoadStatus().ok());
    }
}

TEST(Robustness, RecordsNoOperationCanWorkWithAreRefusedNamingTheDevice)
{
    // The last case needs both values: a chip of 512 MiB still fits, as the end of the test shows,
    // but 256 bytes of security registers on top do not.
    struct Case {
        const char* what;
        uint8_t type;
        uint32_t size;
        uint32_t secRegSize;
    } cases[] = {
        {"chip size 0", chipTypeSpiNor, 0, 0},
        {"chip type 200", 200, 1u << 20, 0},
        {"chip type 0", 0, 1u << 20, 0},
        {"larger than the data buffer", chipTypeSpiNand, 0x40000000, 0},
        {"security registers past the buffer", chipTypeSpiNand, 512u << 20, 256},
    };
    for (const auto& c : cases) {
        auto in = fixture::smallInput();
        device_def bad = fixture::device("BAD25", c.type, c.size, 0);
        bad.secRegSize = c.secRegSize;
        // Flag and size are kept in agreement, so the size is what gets the record refused.
        bad.secRegPresent = c.secRegSize ? 1 : 0;
        in.entries.push_back({"Winbond", bad});
        const auto img = fixture::image(in);
        // The builder accepts such records; refusing them is the loader's task.
        ASSERT_FALSE(img.empty()) << c.what;
        catalogue_reset();
        EXPECT_EQ(LoadDeviceImage(img.data(), img.size()), 0u) << c.what;
        const auto& st = deviceFileLoadStatus();
        EXPECT_EQ(st.status, CatalogueStatus::deviceRecordInvalid) << c.what << ": " << st.english;
        // The name must appear in both languages, so the user can find the faulty record among
        // many.
        EXPECT_NE(st.english.find("BAD25"), std::string::npos) << st.english;
        EXPECT_NE(st.chinese.find("BAD25"), std::string::npos) << st.chinese;
    }
    // The largest chip the buffer holds is fine.
    auto in = fixture::smallInput();
    in.entries.push_back({"Winbond", fixture::device("BIG", chipTypeSpiNand, 512u << 20, 0)});
    const auto img = fixture::image(in);
    catalogue_reset();
    EXPECT_NE(LoadDeviceImage(img.data(), img.size()), 0u) << deviceFileLoadStatus().english;
}
