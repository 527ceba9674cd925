// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/catalogue_writer.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/buffers.h"
#include "common/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Tests catalogue search, picking by name, the type filter and the logo lookup on small catalogues
// built in memory. A search yields hits; find_manuf_index_addr then moves the scratch choice in
// sfhead, smanuf and sdevi to a maker, and device lookups work inside that maker, so the maker has
// to be picked first. Only commit_selection carries the scratch choice over to fhead, manuf and
// devi and into the loaded image's header. The globals are shared by all tests, so each catalogue
// load starts with a reset.
device_def dev(const char* name, uint8_t type, uint32_t id = 0)
{
    device_def d{};
    std::strncpy(d.deviceName, name, sizeof d.deviceName - 1);
    std::strcpy(d.appFileName, "SPI25");
    d.chipType = type;
    d.chipSize = 0x800000;
    d.chipId = id;
    return d;
}

// Manufacturers are numbered by first appearance: Winbond 0, Zeta 1, Alpha 2, GigaDevice 3. This
// differs from alphabetical order on purpose of the tests that tell the two apart.
class Selection : public ::testing::Test {
  protected:
    void SetUp() override
    {
        catalogue_reset();
        CatalogueBuildInput in;
        in.entries = {
            {"Winbond", dev("W25X40 [SOP8]", 1)},
            {"Winbond", dev("W25Q64JV [SOP8]", 1, 0x1740EF)},
            {"Winbond", dev("W25N01GV [WSON8]", 2)},
            // "25Q" at byte 20 still lies within the first 23 bytes; at 21 it does not.
            {"Zeta", dev("ABCDEFGHIJKLMNOPQRST25Q", 1)},
            {"Alpha", dev("ABCDEFGHIJKLMNOPQRSTU25Q", 1)},
            {"Alpha", dev("AT24C02 [SOP8]", 3)},
            {"GigaDevice", dev("GD25Q32 [SOP8]", 1)},
            {"GigaDevice", dev("GD25Q64 [SOP8]", 1)},
        };
        in.currentManufacturer = "Winbond";
        in.currentDevice = "W25X40 [SOP8]";
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
        ASSERT_NE(LoadDeviceImage(image.data(), image.size()), 0u);
        image_.assign(image.begin(), image.end());
        sfhead = fhead;
        smanuf = manuf;
        sdevi = devi;
    }
    // Copy of the image as it was loaded, compared later with device_buff to show that picks alone
    // write nothing there.
    std::vector<uint8_t> image_;
};

// Builds a catalogue of these entries, loads it and starts a selection on it.
void loadSmallCatalogue(const std::vector<CatalogueEntry>& entries)
{
    catalogue_reset();
    CatalogueBuildInput in;
    in.entries = entries;
    // The first entry becomes the current choice, so the list must not be empty.
    in.currentManufacturer = entries.front().manufacturer;
    in.currentDevice = entries.front().device.deviceName;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
    ASSERT_NE(LoadDeviceImage(image.data(), image.size()), 0u);
    // Picks start from the scratch choice, which therefore has to match the catalogue just loaded
    // and not the previous one.
    sfhead = fhead;
    smanuf = manuf;
    sdevi = devi;
}

std::vector<std::string> manufsOf(const std::vector<SearchHit>& hits)
{
    std::vector<std::string> out;
    for (const SearchHit& h : hits)
        out.push_back(h.manufName);
    return out;
}

TEST_F(Selection, SearchUpperCasesAndStopsAtTheTwentyThirdByte)
{
    std::vector<SearchHit> hits = searchFirstMatches("25q");
    // Catalogue order, one device per manufacturer; Alpha's only match starts
    // at byte 21 and is not found.
    EXPECT_EQ(manufsOf(hits), (std::vector<std::string>{"Winbond", "Zeta", "GigaDevice"}));
    // W25X40 comes first in Winbond's list but does not contain 25Q, so the hit is the second
    // record.
    EXPECT_EQ(hits[0].deviceName, "W25Q64JV [SOP8]");
    EXPECT_EQ(hits[1].deviceName, "ABCDEFGHIJKLMNOPQRST25Q");
}

TEST_F(Selection, SearchTextLengths)
{
    // The search covers 23 bytes of a name. Neither 24-byte text can fit, not even the second one,
    // which is the complete name of one of Alpha's devices.
    EXPECT_TRUE(searchFirstMatches(std::string(24, 'A')).empty());
    EXPECT_TRUE(searchFirstMatches("ABCDEFGHIJKLMNOPQRSTU25Q").empty());
    // An empty text matches every device: every manufacturer is listed.
    EXPECT_EQ(searchFirstMatches("").size(), 4u);
}

TEST(SelectionSearch, ChineseTextIsComparedAsGbkBytes)
{
    // "存储25Q" in GBK: the records hold the narrow code page.
    loadSmallCatalogue({{"Winbond", dev("W25Q64JV [SOP8]", 1)},
                        {"Winbond", dev("\xb4\xe6\xb4\xa2"
                                        "25Q",
                                        1)}});
    // The argument is UTF-8 while the records hold GBK, so the pattern has to be converted before
    // bytes can be compared.
    SearchPattern p = searchPatternOf("存储25q");
    // Two characters of two bytes each, then 25, make six bytes. The literal is split because a
    // hex escape swallows every hex digit after it, and the 2 and 5 would become part of the last
    // one.
    EXPECT_EQ(p.bytes.substr(0, 6), "\xb4\xe6\xb4\xa2"
                                    "25");
    // Two Chinese characters plus 2, 5 and Q make 5; counted in bytes it would be 7.
    EXPECT_EQ(p.n, 5); // characters, not bytes
    std::vector<SearchHit> hits = searchFirstMatches("存储");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].deviceName, "\xb4\xe6\xb4\xa2"
                                  "25Q");
}

TEST(SelectionSearch, LetterCaseDoesNotCountButGbkBytesStay)
{
    // "\x81\x61" and "\x81\x41" are two different GBK characters whose
    // second bytes are 'a' and 'A'.
    loadSmallCatalogue({{"ATMEL", dev("ATtiny85 [DIP8]", 5)}, {"Other", dev("\x81\x41Z", 1)}});
    // The record itself has small letters, so all four spellings match only if the name is folded
    // as well as the search text.
    for (const char* text : {"attiny85", "ATTINY85", "ATtiny85", "tiny8"}) {
        std::vector<SearchHit> hits = searchFirstMatches(text);
        ASSERT_EQ(hits.size(), 1u) << text;
        EXPECT_EQ(hits[0].deviceName, "ATtiny85 [DIP8]") << text;
    }
    // This text is 81 61 in GBK. Folding byte by byte would turn 61 into 41 and wrongly match the
    // record, while the z after it must still be folded.
    EXPECT_TRUE(searchFirstMatches("\xe4\xb9\xa4z").empty()) << "another character whose second byte is 'a'";
    EXPECT_EQ(searchFirstMatches("\xe4\xb8\x84z").size(), 1u);
    // Traced: a becomes A, 81 61 is passed over as one character, b becomes B. Here too the split
    // keeps b out of the hex escape.
    EXPECT_EQ(upperAsciiGbk("a\x81\x61"
                            "b"),
              "A\x81\x61"
              "B");
}

TEST(SelectionPick, NamesWithChineseCharactersAreFoundWhole)
{
    // Maker "华邦" and device "存储25Q" in GBK: two characters, four bytes each.
    const std::string maker = "\xbb\xaa\xb0\xee", device = "\xb4\xe6\xb4\xa2"
                                                           "25Q";
    loadSmallCatalogue({{"Winbond", dev("W25Q64JV [SOP8]", 1)}, {maker, dev(device.c_str(), 1)}});
    // The name is passed as UTF-8, six bytes, and must match the four GBK bytes in the record. The
    // return value 0 means found.
    EXPECT_EQ(find_manuf_index_addr("华邦"), 0u);
    EXPECT_EQ(uint32_t(sfhead.currManufIndex), 1u);
    // Looks only among the devices of the maker picked just above, so the order of the two calls
    // matters.
    EXPECT_EQ(find_device_index_addr("存储25Q"), 0u);
    EXPECT_EQ(std::string(sdevi.deviceName), device);
    EXPECT_EQ(find_manuf_index_addr("华"), 1u); // half the name is not the name
}

TEST_F(Selection, OkAfterSearchCommitsFirstMatchOfFirstSortedManufacturer)
{
    std::vector<SearchHit> hits = searchFirstMatches("25Q");
    std::vector<std::string> sorted = manufsOf(hits);
    // Sorting puts GigaDevice ahead of Winbond, although Winbond comes first in the catalogue.
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted.front(), "GigaDevice");
    ASSERT_EQ(find_manuf_index_addr(sorted.front()), 0u);
    std::vector<std::string> devs = searchManufMatches("25Q");
    EXPECT_EQ(devs, (std::vector<std::string>{"GD25Q32 [SOP8]", "GD25Q64 [SOP8]"}));
    // Until this call devi is still W25X40. The committed device has index 0 within its maker,
    // which is why its offset equals the maker's first one.
    commit_selection();
    EXPECT_STREQ(devi.deviceName, "GD25Q32 [SOP8]");
    EXPECT_STREQ(manuf.manufName, "GigaDevice");
    EXPECT_EQ(uint32_t(fhead.currManufIndex), 3u);
    EXPECT_EQ(uint32_t(fhead.currDeviceIndex), 0u);
    EXPECT_EQ(uint32_t(fhead.currDeviceOffset), uint32_t(manuf.firstDeviceOffset));
    // The image header holds the commit, so a save and reload shows it again.
    fhead_def stored;
    std::memcpy(&stored, device_buff, sizeof stored);
    EXPECT_EQ(uint32_t(stored.currManufIndex), 3u);
    EXPECT_EQ(uint32_t(stored.currDeviceOffset), uint32_t(fhead.currDeviceOffset));
}

TEST_F(Selection, PicksLeaveTheScratchChoiceAloneWhenNothingMatches)
{
    // Snapshots taken before the failing picks; comparing whole structs also catches a change in a
    // field the test does not name.
    fhead_def before = sfhead;
    device_def beforeDev = sdevi;
    EXPECT_EQ(find_manuf_index_addr("winbond"), 1u); // case-sensitive
    EXPECT_EQ(find_manuf_index_addr("Winbon"), 1u);  // a prefix is not the name
    // A device name has to match in full, including the package in brackets, just like a maker's
    // name.
    EXPECT_EQ(find_device_index_addr("W25Q64JV"), 1u);
    EXPECT_EQ(std::memcmp(&before, &sfhead, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&beforeDev, &sdevi, sizeof beforeDev), 0);
    EXPECT_EQ(find_device_index_addr("W25Q64JV [SOP8]"), 0u);
    EXPECT_EQ(uint32_t(sfhead.currDeviceIndex), 1u);
    // Nothing is current until a commit.
    EXPECT_STREQ(devi.deviceName, "W25X40 [SOP8]");
    // The last pick succeeded and moved the scratch index to 1, yet the loaded image must still
    // equal the copy kept at set-up.
    EXPECT_EQ(std::memcmp(device_buff, image_.data(), image_.size()), 0);
}

TEST_F(Selection, TypeFilter)
{
    // Type 0 means no filter. The maker list spans the whole catalogue, while the device list
    // covers just the maker in the scratch choice, here Winbond with three devices.
    EXPECT_EQ(manufNamesOfType(2), (std::vector<std::string>{"Winbond"}));
    EXPECT_EQ(manufNamesOfType(3), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(manufNamesOfType(0).size(), 4u);
    EXPECT_EQ(deviceNamesOfType(2), (std::vector<std::string>{"W25N01GV [WSON8]"}));
    EXPECT_EQ(deviceNamesOfType(0).size(), 3u);
    // The filter scan leaves the scratch choice alone.
    EXPECT_STREQ(sdevi.deviceName, "W25X40 [SOP8]");
}

TEST(ManufacturerLogo, ExactCaseSensitiveFirstEntryWins)
{
    // Another spelling, a trailing space or an empty name gets the Not_128.ico key, so even names
    // missing from the table lead to a usable key.
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {{"GigaDevice", "GD128.ico"},   {"Macronix", "MACRONIX.ico"}, {"MXIC", "MXIC128.ico"},
                 {"Vendrel", "vendrel128.ico"}, {"NOT", "Not_128.ico"},       {"WINBOND", "Not_128.ico"},
                 {"winbond", "Not_128.ico"},    {"Winbond ", "Not_128.ico"},  {"", "Not_128.ico"}};
    for (const Case& c : cases)
        EXPECT_EQ(manufLogoKey(manufLogoIndex(c.name)), c.key) << c.name;
    EXPECT_GE(manufLogoIndex("ZemPro Electronic"), 0);
}

} // namespace
