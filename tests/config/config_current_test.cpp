// SPDX-License-Identifier: GPL-3.0-or-later
// The current chip's description: LoadConfigFile and the forms over
// config_buff / CfgFileLen / devi that the main window calls.
#include "catalogue/app_dir.h"
#include "catalogue/companion_files.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/wusb.h"
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Exercises the lookup functions that take no image and work on shared globals instead. devi names
// the chip and its file, LoadConfigFile brings that file into memory and sets CfgFileLen, and the
// searches, the count check and Set_Config_Load then work on what was loaded. The fixture resets
// the globals and builds a temporary application folder holding one description file before each
// test. Loading has to come first, since the searches see only the first CfgFileLen bytes.
const std::string file = "W25Q family\r\n"
                         "[W25Q64JV] {\r\n"
                         "B07,B06,B05,B04,B03,B02,B01,B00\r\n"
                         "SRP,SEC,TB,BP2,BP1,BP0,WEL,BUSY\r\n"
                         "B15,B14,B13,B12,B11,B10,B09,B08\r\n"
                         "SUS,CMP,LB3,LB2,LB1,(R),QE,SRP1\r\n"
                         "}\r\n";

class CurrentConfig : public ::testing::Test {
  protected:
    void SetUp() override
    {
        catalogue_reset();
        wusb_reset();
        config_reset();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/torva32-config-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        std::filesystem::create_directories(root + "/Config");
        // The temporary stream closes at the end of the statement, so the whole file is written
        // before a test loads it. Binary mode keeps the CR LF pairs as they are.
        std::ofstream(root + "/Config/W25Q.cfg", std::ios::binary) << file;
        ASSERT_TRUE(work_set_appDir(root));
        std::strcpy(devi.deviceName, "W25Q64JV [SOP8]");
        std::strcpy(devi.configFileName, "W25Q.cfg");
        devi.configRegCount = 2;
        devi.chipType = chipTypeSpiNor;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string root;
};

TEST_F(CurrentConfig, LoadAndFill)
{
    ASSERT_EQ(LoadConfigFile(), file.size());
    EXPECT_EQ(CfgFileLen, file.size());
    EXPECT_EQ(CfgDevNameLen(), 8);
    EXPECT_EQ(CfgDevNameLen2(), 8);
    EXPECT_EQ(Find_Config_Byte_Long(), 2);
    // The position is the index of the brace plus 2, so a hit is never 0 and 0 can mean not found.
    EXPECT_EQ(findCfgDevName(devi.deviceName, 8), int32_t(file.find('{') + 2));
    EXPECT_EQ(CfgOutData(findCfgDevName(devi.deviceName, 8)), 1);

    wusb.chipType = chipTypeSpiNor;
    wusb.configRegCount = 2;
    EXPECT_FALSE(verify_current_config_byte_long().show);
    Set_Config_Load();
    EXPECT_STREQ(str_list1[0], "Device Busy Bit(BUSY)");
    EXPECT_EQ(wusb.qeBitPresent, 1);
    // QE is the seventh name on the second name line. Names run from bit 7 downwards, which makes
    // it bit 1 of register 2.
    EXPECT_EQ(wusb.qeRegister, 2);
    EXPECT_EQ(wusb.qeBitIndex, 1);
}

TEST_F(CurrentConfig, LoadFailures)
{
    struct Case {
        const char* what;
        const char* fileName;
    } cases[] = {
        {"missing file", "GD25.cfg"},
        {"name leaving the folder", "../W25Q.cfg"},
        {"empty name", ""},
    };
    std::ofstream(root + "/Config/EMPTY.cfg", std::ios::binary).flush();
    // One byte more than the buffer holds: such a file is refused as a whole and not cut to fit.
    std::ofstream(root + "/Config/BIG.cfg", std::ios::binary) << std::string(configBuffSize + 1, ' ');
    for (const Case& c : cases) {
        // A leftover length from an earlier load; finding 0 afterwards shows that the failed load
        // cleared it.
        CfgFileLen = 123;
        std::memset(devi.configFileName, 0, sizeof devi.configFileName);
        std::strcpy(devi.configFileName, c.fileName);
        EXPECT_EQ(LoadConfigFile(), 0u) << c.what;
        EXPECT_EQ(CfgFileLen, 0u) << c.what;
    }
    for (const char* name : {"EMPTY.cfg", "BIG.cfg"}) {
        std::strcpy(devi.configFileName, name);
        EXPECT_EQ(LoadConfigFile(), 0u) << name;
    }
}

// A chip without registers keeps the earlier chip's image, and the searches
// never look behind CfgFileLen even when older bytes lie there.
TEST_F(CurrentConfig, OnlyTheLoadedLengthCounts)
{
    ASSERT_EQ(LoadConfigFile(), file.size());
    // The first ten bytes are only "W25Q famil", so no entry lies within the length.
    CfgFileLen = 10;
    EXPECT_EQ(Find_Config_Byte_Long(), 0);
    CfgFileLen = 0xFFFFFFFFu; // never past the buffer
    EXPECT_EQ(Find_Config_Byte_Long(), 2);
}

} // namespace
