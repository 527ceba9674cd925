// SPDX-License-Identifier: GPL-3.0-or-later
// The command line says what the window says for the same event, in the
// chosen language: the lines come from the tables both front ends share.
#include "cli_fixture.h"

#include "buffer/file_commands.h"
#include "catalogue_text.h"
#include "engine/event_lines.h"

#include <regex>

using namespace clitest;

TEST_F(CliTest, TheLinesOfEachEventAreTheWindowsOwnInBothLanguages)
{
    // The chip is programmed first so that the two read cases save real data of the full 8 MiB,
    // the size that the expected lines are built from.
    auto image = randomBytes(8u << 20, 5);
    write("job.bin", image);
    ASSERT_EQ(run({"program", path("job.bin")}).status, 0);

    // For the two saves the expected text is asked from saveSizeLine, the table shared with the
    // window, so a reworded table does not break these cases. The erase line is spelt out in both
    // languages.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string english, chinese; // the window's line for the event
    } cases[] = {
        {"binary save",
         {"read", path("out.bin")},
         saveSizeLine(false, 8u << 20).english,
         saveSizeLine(false, 8u << 20).chinese},
        {"HEX save",
         {"read", path("out.hex")},
         saveSizeLine(true, 8u << 20).english,
         saveSizeLine(true, 8u << 20).chinese},
        {"message list", {"erase"}, "Erase OK!", "擦除成功！"},
    };
    for (const Case& k : cases) {
        // Each case runs twice with the same arguments, the second time with the language option
        // put in front. The read cases therefore write the same output file again.
        CliRun en = run(k.args), zh = run([&] {
                                     std::vector<std::string> a = {"--lang", "zh"};
                                     a.insert(a.end(), k.args.begin(), k.args.end());
                                     return a;
                                 }());
        EXPECT_EQ(en.status, 0) << k.what << en.err;
        EXPECT_TRUE(contains(en.out, k.english + "\n")) << k.what << ": " << en.out;
        EXPECT_TRUE(contains(zh.out, k.chinese + "\n")) << k.what << ": " << zh.out;
        // Rules out a run that prints both languages, which the two checks above would let
        // through.
        EXPECT_FALSE(contains(zh.out, k.english + "\n")) << k.what;
    }
    // The save lines themselves, as the File menu's savers word them.
    EXPECT_EQ(saveSizeLine(true, 8u << 20).english, "Savefile size= 0080 0000");
    // Pins the wording itself, since the cases above would pass with any text the table returned.
    // The HEX and binary lines differ by one space, and 8 MiB is shown as 0080 0000.
    EXPECT_EQ(saveSizeLine(false, 8u << 20).english, "Save file size= 0080 0000");
}

TEST_F(CliTest, TheTimeLineIsTheWindowsCutToTwelveCharacters)
{
    // The group at the front ties the line to the start of the output or of a line. The number may
    // take six characters because "TIME: " already uses six of the twelve.
    const std::regex english("(^|\n)TIME: [0-9.]{1,6} Sec\n"), chinese("(^|\n)TIME: [0-9.]{1,6} 秒\n");
    CliRun en = run({"erase"}), zh = run({"--lang", "zh", "erase"});
    EXPECT_TRUE(std::regex_search(en.out, english)) << en.out;
    EXPECT_TRUE(std::regex_search(zh.out, chinese)) << zh.out;
    // The figure is cut, not rounded: 1.23456789 gives 1.2345, where rounding to four places would
    // give 1.2346.
    EXPECT_EQ(elapsedTimeLine(elapsedTimeText(1.23456789), 0), "TIME: 1.2345 Sec");
}

TEST_F(CliTest, AnEmptySocketReadsNotIcAsThePinDialogShowsIt)
{
    // Both runs and the JSON run below see the same empty socket, so only the language and the
    // form of the output differ.
    prog_->removeChip();
    CliRun en = run({"read-pins"}), zh = run({"--lang", "zh", "read-pins"});
    EXPECT_EQ(en.status, 1);
    EXPECT_TRUE(contains(en.out, "Not IC!\n")) << en.out;
    EXPECT_TRUE(contains(zh.out, "无芯片!\n")) << zh.out;
    CliRun j = run({"--json", "read-pins"});
    // The key stays usable by a script whatever the language of the text, and state 1 accompanies
    // the failure.
    EXPECT_TRUE(contains(j.out, R"({"event":"line","text":"Not IC!","state":1,"key":"not_ic"})")) << j.out;
}

TEST_F(CliTest, WithoutACatalogueTheStartUpLinesAppearInBothLanguages)
{
    // The fixture has already written a catalogue, so it must be removed to reach the load error.
    std::filesystem::remove(path("device/torva32.dev"));
    // One command that only reads the catalogue and one that drives the programmer: both must stop
    // at the load with the usage status, and with no language chosen both lines appear.
    for (const char* command : {"list", "erase"}) {
        CliRun r = run({command});
        EXPECT_EQ(r.status, exitUsage) << command;
        EXPECT_TRUE(contains(r.out, "device file load error,Please download and install again !\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "器件文件加载出错！ 请重新下载软件安装\n")) << r.out;
    }
    // Once a language is given, the other line must disappear.
    CliRun zh = run({"--lang", "zh", "list"});
    EXPECT_FALSE(contains(zh.out, "device file load error")) << "the chosen language only";
    CliRun j = run({"--json", "list"});
    EXPECT_TRUE(contains(j.out, R"("key":"device_file_error")")) << j.out;
}

TEST_F(CliTest, JsonLinesOfTheMessageListCarryTheirTableName)
{
    // The same erase in two languages: the text may change, but the key must be EraseOk in both.
    // The elapsed time line has a key as well.
    CliRun en = run({"--json", "erase"}), zh = run({"--json", "--lang", "zh", "erase"});
    EXPECT_TRUE(contains(en.out, R"("text":"Erase OK!","state":0,"key":"EraseOk")")) << en.out;
    EXPECT_TRUE(contains(zh.out, R"("key":"EraseOk")")) << zh.out;
    EXPECT_TRUE(contains(en.out, R"("key":"time")")) << en.out;
}

TEST_F(CliTest, AChineseNamedChipOfAListFileIsListedAndSelected)
{
    // The columns are parted by tabs because names hold spaces, as in "W25Q64JV [SOP8]". Adjacent
    // literals join into one line, so a row ends only at its \n. The last line names the current
    // chip by manufacturer and device.
    const std::string list =
        "manufacturer\tdevice\ttype\tsize\tid\tvoltage\tconfig_regs\tsecreg_size\tapp\tconfig\tid_cmd\tpins\t"
        "cfg_defaults\tops\tstart\tparam_a\tparam_b\tparam_word\n"
        "Winbond\tW25Q64JV "
        "[SOP8]\tSPI_NOR\t8M\t0x1740EF\t33\t0\t0\tSPI25\t-\t0x9F\t8\t00:00:00\tEBPV\t0\t3\t0\t256\n"
        "华邦\tW25Q80 "
        "国产\tSPI_NOR\t1M\t0x1440EF\t33\t0\t0\tSPI25\t-\t0x9F\t8\t00:00:00\tEBPV\t0\t3\t0\t256\n"
        "!current\tWinbond\tW25Q64JV [SOP8]\n";
    CatalogueBuildInput in;
    std::string error;
    // The list passes through the whole chain: text to build input, input to catalogue image,
    // image to the file the command line loads. A name damaged at any stage would fail the checks
    // below.
    ASSERT_TRUE(parseCatalogueText(list, "list.tsv", in, error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(buildCatalogueImage(in, image, error)) << error;
    write("device/torva32.dev", image);

    // A part of the device name is enough for the search, while select is given manufacturer and
    // device joined by a slash.
    CliRun l = run({"list", "国产"});
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_TRUE(contains(l.out, "华邦/W25Q80 国产")) << l.out;
    CliRun s = run({"select", "华邦/W25Q80 国产"});
    EXPECT_EQ(s.status, 0) << s.err;
    // No chip is named here, so info shows what the previous run stored as the current chip.
    CliRun i = run({"--json", "info"});
    EXPECT_TRUE(contains(i.out, R"("manufacturer":"华邦")")) << i.out;
    EXPECT_TRUE(contains(i.out, R"("device":"W25Q80 国产")")) << i.out;
}
