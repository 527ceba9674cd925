// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue_text.h"
#include "config_gen.h"
#include "fixture.h"

#include "catalogue/image_check.h"
#include "config/config_file.h"

#include <gtest/gtest.h>

namespace {
// Device lists are taken here through their whole path: tab-separated text is parsed into a
// CatalogueBuildInput, built into a binary image, dumped as text again and rebuilt to the same
// bytes. Refusals are tested at each stage, with the reason read from the error string that the
// functions share. The configuration files generated from an image and a template are checked by
// reading them with the program's own lookup functions. Names are UTF-8 in the text and GBK from
// the parser onwards.
const char header[] =
    "manufacturer\tdevice\ttype\tsize\tid\tvoltage\tconfig_regs\tsecreg_size\tapp\tconfig\tid_cmd\tpins\t"
    "cfg_defaults\tops\tstart\tparam_a\tparam_b\tparam_word\n";

// The rest must bring the other sixteen of the eighteen columns, already separated by tabs.
std::string line(const std::string& maker, const std::string& name, const std::string& rest)
{
    return maker + "\t" + name + "\t" + rest + "\n";
}
} // namespace

TEST(CatalogueText, ParsesEveryFieldAndDumpsItBack)
{
    // The rows mix the accepted notations: a type by name or number, a size as 8M or in plain
    // bytes, numbers in decimal or hex. The two Winbond rows are kept apart on purpose, so that
    // the grouping by manufacturer has something to do.
    const std::string text =
        std::string("# "
                    "comment\n!option\tsoundEnabled\t1\n!option\tspiSpeedCode\t0x42A8\n!"
                    "current\tGigaDevice\tGD25Q64C\n") +
        header +
        line("Winbond", "W25Q64JV",
             "SPI_NOR\t8M\t0x1770EF\t33\t3\t768\tSPI25\tW25Q.cfg\t0x9F\t8\t00:02:60\tEBPVWS\t0\t3\t0\t256") +
        line("GigaDevice", "GD25Q64C",
             "1\t8388608\t0x1740C8\t33\t2\t0x400\tSPI25\tGD25.cfg\t0x9F\t8\t00:00:00\tEPV\t0x10\t3\t0\t256") +
        line("Winbond", "W25N01GV",
             "SPI_NAND\t128M\t0x21AAEF\t33\t3\t0\tSPINAND\tSPINAND.cfg\t0x9F\t8\t7C:18:"
             "00\tEBPV\t0\t2\t0\t2048") +
        line("ATMEL", "AT93C46 [x16]",
             "MICROWIRE\t128\t0\t50\t0\t0\tMW93\t-\t0x00\t8\t00:00:00\t-\t0\t6\t16\t2");
    CatalogueBuildInput in;
    std::string error;
    ASSERT_TRUE(parseCatalogueText(text, "t.tsv", in, error)) << error;
    ASSERT_EQ(in.entries.size(), 4u);
    const device_def& w = in.entries[0].device;
    EXPECT_EQ(w.chipSize, 8u << 20);
    EXPECT_EQ(w.chipId, 0x1770EFu);
    // The three defaults are hex bytes separated by colons, so 00:02:60 puts 0x02 in the second
    // and 0x60 in the third.
    EXPECT_EQ(w.configDefault2, 0x02);
    EXPECT_EQ(w.configDefault3, 0x60);
    EXPECT_EQ(w.secRegPresent, 1);
    EXPECT_EQ(w.opWriteConfig, 1);
    const device_def& g = in.entries[1].device;
    EXPECT_EQ(g.secRegSize, 1024u);
    EXPECT_EQ(g.startAddr, 16u);
    // Each letter in the ops column switches one operation on. EPV has no B, so the blank check is
    // off while programming stays on.
    EXPECT_EQ(g.opBlank, 0);
    EXPECT_EQ(g.opProgram, 1);
    const device_def& m = in.entries[3].device;
    EXPECT_EQ(m.chipType, chipTypeMicroWire);
    EXPECT_EQ(m.deviceParamB, 16);
    // A lone dash stands for an empty column, both for the file name here and for the operations
    // below.
    EXPECT_EQ(m.configFileName[0], 0);
    EXPECT_EQ(m.opErase + m.opBlank + m.opProgram + m.opVerify, 0);
    EXPECT_EQ(in.header.soundEnabled, 1);
    EXPECT_EQ(in.header.spiSpeedCode, 0x42A8);

    std::vector<uint8_t> image;
    ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
    ASSERT_TRUE(checkCatalogueImage(image.data(), image.size()).ok());
    // Winbond's two devices form one group, in list order; GigaDevice is current.
    manuf_def first;
    // The manufacturer records start at offset 256. The record is copied out because the image is
    // a plain byte vector with no promise about alignment.
    std::memcpy(&first, &image[256], sizeof first);
    EXPECT_STREQ(first.manufName, "Winbond");
    EXPECT_EQ(first.deviceCount, 2u);
    fhead_def h;
    std::memcpy(&h, image.data(), sizeof h);
    EXPECT_EQ(h.currManufIndex, 1u);
    // Device records start at 12288 and take 128 bytes each. GigaDevice's only device follows the
    // two of Winbond, hence 12288 + 256 = 12544.
    EXPECT_EQ(h.currDeviceOffset, 12288u + 2 * 128u);

    const std::string dumped = dumpCatalogue(image.data(), image.size());
    // The dump settles on one notation whatever the input used: type names, sizes in bytes and IDs
    // as six hex digits, so 8M comes back as 8388608 and the ID 0 as 0x000000.
    EXPECT_NE(dumped.find("Winbond\tW25Q64JV\tSPI_NOR\t8388608\t0x1770EF\t33\t3\t768\tSPI25\tW25Q.cfg\t0x9F"),
              std::string::npos);
    EXPECT_NE(dumped.find("ATMEL\tAT93C46 [x16]\tMICROWIRE\t128\t0x000000\t50\t0\t0\tMW93\t-"),
              std::string::npos);
    CatalogueBuildInput again;
    ASSERT_TRUE(parseCatalogueText(dumped, "dump", again, error)) << error;
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(buildCatalogueImage(again, rebuilt, error)) << error;
    // Equality of the whole image covers the options and the current device too, not just the
    // columns compared above.
    EXPECT_EQ(rebuilt, image);
}

TEST(CatalogueText, BadLinesAreRefusedWithTheirPlace)
{
    // A valid remainder from which most cases are cut, so that each has one fault. Offset 7 is the
    // end of SPI_NOR and offset 10 the end of the size 8M.
    const std::string ok = "SPI_NOR\t8M\t0x1770EF\t33\t0\t0\tSPI25\t-\t0x9F\t8\t00:00:00\tEBPV\t0\t3\t0\t256";
    struct Case {
        std::string text, expect;
    };
    const Case cases[] = {
        {line("W", "X", "SPI_NOR\t8M"), "t.tsv:1: expected 18"},
        {line("W", "X", "FLASH" + ok.substr(7)), "bad type"},
        {line("W", "X", "SPI_NOR\t8Q" + ok.substr(10)), "bad size"},
        {line("W", "X", "SPI_NOR\t99999999999" + ok.substr(10)), "bad size"},
        {line("W", std::string(32, 'N'), ok), "longer than 31"},
        {line("W", "X", ok.substr(0, ok.find("00:00:00")) + "0:0:0" + ok.substr(ok.find("00:00:00") + 8)),
         "cfg_defaults"},
        {line("W", "X", ok.substr(0, ok.find("EBPV")) + "EQ" + ok.substr(ok.find("EBPV") + 4)),
         "operation letter Q"},
        {"\n!option\tnoSuchOption\t1\n", "t.tsv:2: unknown option"},
        {"!option\tsoundEnabled\t300\n", "bad value"},
        {"!whatever\n", "unknown setting"},
    };
    for (const auto& c : cases) {
        CatalogueBuildInput in;
        std::string error;
        EXPECT_FALSE(parseCatalogueText(c.text, "t.tsv", in, error)) << c.text;
        // Only a part of the message is compared, so the wording around it may change.
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

TEST(CatalogueWriter, RefusesListsTheFormatCannotHold)
{
    std::vector<uint8_t> image;
    std::string error;
    CatalogueBuildInput in = fixture::smallInput();
    in.currentManufacturer = "Winbond";
    in.currentDevice = "NOPE";
    EXPECT_FALSE(buildCatalogueImage(in, image, error));
    EXPECT_NE(error.find("not in the list"), std::string::npos);

    CatalogueBuildInput many;
    // The limit is 376 manufacturers: 377 are refused, and the same list cut by one is accepted.
    // Their records have the 12032 bytes between offsets 256 and 12288.
    for (int i = 0; i < 377; ++i)
        many.entries.push_back({"M" + std::to_string(i), fixture::device("D")});
    EXPECT_FALSE(buildCatalogueImage(many, image, error));
    many.entries.resize(376);
    EXPECT_TRUE(buildCatalogueImage(many, image, error)) << error;
    EXPECT_TRUE(checkCatalogueImage(image.data(), image.size()).ok());

    CatalogueBuildInput longName;
    // Manufacturer names are held in 24 bytes including the terminator, so 24 characters are one
    // too many.
    longName.entries.push_back({std::string(24, 'M'), fixture::device("D")});
    EXPECT_FALSE(buildCatalogueImage(longName, image, error));
    EXPECT_FALSE(buildCatalogueImage(CatalogueBuildInput{}, image, error));
}

// The device's FAM.cfg leads to the template FAM.tmpl. A section there applies to names matching
// its pattern, and each of its lines names the eight bits of one register, highest bit first.
TEST(ConfigGenerator, WritesAnEntryPerKeyThatTheReaderFinds)
{
    fixture::AppDir dir;
    {
        // The inner block closes the stream, so the template is completely on disk before the
        // generator opens it.
        std::ofstream t(dir.root() + "/FAM.tmpl");
        t << "# Test family\n[AB*]\nA7,A6,A5,A4,A3,A2,A1,A0\n[*]\nS7,S6,S5,S4,S3,S2,S1,S0\n"
             "T7,T6,T5,T4,T3,T2,QE,T0\nU7,U6,U5,U4,U3,U2,U1,U0\n";
    }
    CatalogueBuildInput in;
    auto dev = [](const char* name, uint8_t regs) {
        device_def d = fixture::device(name);
        std::strcpy(d.configFileName, "FAM.cfg");
        d.configRegCount = regs;
        return d;
    };
    in.entries.push_back({"M", dev("XY1 [SOP16]", 2)});
    in.entries.push_back({"M", dev("XY1", 2)});   // same key: one entry
    in.entries.push_back({"M", dev("XY1-Z", 2)}); // same key again
    in.entries.push_back({"M", dev("ABC", 1)});
    in.entries.push_back({"M", dev("XYZ", 3)});
    // This device adds no entry to the count of three below.
    in.entries.push_back({"M", fixture::device("NOREGS")});
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
    std::map<std::string, std::string> files;
    ASSERT_TRUE(generateConfigFiles(image.data(), image.size(), dir.root(), files, error)) << error;
    ASSERT_EQ(files.size(), 1u);
    const std::string& text = files["FAM.cfg"];
    // The first line feed must sit directly behind the first carriage return; the loop then checks
    // every other one.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1); // CR LF lines
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ASSERT_EQ(text[i - 1], '\r') << i;
        }
    size_t entries = 0;
    // Looking for the bracket behind a line end counts only entries that start a line.
    for (size_t p = text.find("\r\n["); p != std::string::npos; p = text.find("\r\n[", p + 1))
        ++entries;
    EXPECT_EQ(entries, 3u);
    const auto* img = reinterpret_cast<const uint8_t*>(text.data());
    const uint32_t len = uint32_t(text.size());
    // Names that were merged into one entry must still be found under their own spelling, here
    // both XY1 [SOP16] and XY1-Z.
    for (auto [name, regs] : {std::pair{"XY1 [SOP16]", 2}, {"XY1-Z", 2}, {"ABC", 1}, {"XYZ", 3}}) {
        char field[32] = {};
        std::strcpy(field, name);
        EXPECT_EQ(Find_Config_Byte_Long(img, len, field), regs) << name;
        const int32_t pos = findCfgEntry(img, len, field);
        // Position 0 means that no entry was found.
        ASSERT_NE(pos, 0) << name;
        EXPECT_EQ(CfgOutData(img, len, pos, regs), 1) << name;
    }
    char abc[32] = "ABC";
    CfgOutData(img, len, findCfgEntry(img, len, abc), 1);
    // ABC takes its names from the section [AB*], although [*] would match as well.
    EXPECT_STREQ(bit_fun_name[0], "A7");
    char xyz[32] = "XYZ";
    CfgOutData(img, len, findCfgEntry(img, len, xyz), 3);
    // Names are stored eight to a register, so 8 + 6 is the seventh name of the second register,
    // and 16 + 7 the last name of the third.
    EXPECT_STREQ(bit_fun_name[8 + 6], "QE");
    EXPECT_STREQ(bit_fun_name[16 + 7], "U0");
    config_reset();

    // A device asking for more registers than its section has is an error.
    in.entries.push_back({"M", dev("ABD", 2)});
    // The catalogue itself accepts the device. Only the generator sees that ABD falls under [AB*],
    // which describes one register, while two are asked for.
    ASSERT_TRUE(buildCatalogueImage(in, image, error));
    EXPECT_FALSE(generateConfigFiles(image.data(), image.size(), dir.root(), files, error));
    EXPECT_NE(error.find("ABD"), std::string::npos);
}

TEST(CatalogueText, NamesAreUtf8InTheListAndGbkInTheCatalogue)
{
    const std::string rest =
        "SPI_NOR\t1M\t0x1440EF\t33\t0\t0\tSPI25\t-\t0x9F\t8\t00:00:00\tEBPV\t0\t3\t0\t256";
    CatalogueBuildInput in;
    std::string error;
    ASSERT_TRUE(
        parseCatalogueText(std::string(header) + line("华邦", "W25Q80 国产", rest), "t.tsv", in, error))
        << error;
    ASSERT_EQ(in.entries.size(), 1u);
    EXPECT_EQ(in.entries[0].manufacturer, "\xbb\xaa\xb0\xee");                          // 华邦 in GBK
    EXPECT_EQ(std::string(in.entries[0].device.deviceName), "W25Q80 \xb9\xfa\xb2\xfa"); // 国产
    // The current device is set from the parsed entries because this list has no !current line,
    // and the names are therefore already GBK like those they must match.
    in.currentManufacturer = in.entries[0].manufacturer;
    in.currentDevice = in.entries[0].device.deviceName;
    std::vector<uint8_t> image;
    ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
    const std::string dumped = dumpCatalogue(image.data(), image.size());
    EXPECT_NE(dumped.find("华邦\tW25Q80 国产\tSPI_NOR\t1048576\t"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("!current\t华邦\tW25Q80 国产\n"), std::string::npos);

    // A character GBK cannot hold stops the build at its line.
    for (const std::string& bad :
         {line("Maker\xF0\x9F\x98\x80", "W25Q80", rest), line("Winbond", "W25Q\xF0\x9F\x98\x80", rest)}) {
        CatalogueBuildInput none;
        EXPECT_FALSE(parseCatalogueText(std::string(header) + bad, "t.tsv", none, error));
        EXPECT_NE(error.find("t.tsv:2:"), std::string::npos) << error;
        EXPECT_NE(error.find("GBK cannot hold"), std::string::npos) << error;
    }
}
