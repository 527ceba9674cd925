// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/gbk.h"
#include "common/wusb.h"
#include "engine/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// The texts as the user sees them (UTF-8), written out independently of the
// stored GBK bytes.
struct Expected {
    const char* name;
    // Points at the stored record rather than copying it, so the tests read the live bytes and the
    // table holds only addresses that are fixed before any test runs.
    const LineText* text;
    const char* en;
    // Decoded wording, so its length says nothing about the stored length: a Chinese character
    // takes three bytes here in UTF-8 but two in the stored GBK.
    const char* zh;
};
// One row per stored text, in any order, since each row carries its own pointer. Wording is
// compared byte for byte, including spaces, odd spellings and the choice between "！" and "!":
// EraseOk ends in the full-width mark in Chinese, EraseUserOk in the ASCII one. A changed text
// therefore needs the same change here. CoreUpdataOkFresh and CoreUpdataOkChange share their
// English form and differ only in Chinese.
const Expected expected[] = {
    {"UsbConnectFail", &lines::UsbConnectFail, "Usb Connect Fail!", "USB连接失败！"},
    {"UsbConnectBusy", &lines::UsbConnectBusy, "Usb Connect Busy!", "USB连接忙碌！"},
    {"ReadChipIdHeading", &lines::ReadChipIdHeading, "Read Chip ID", "读芯片ID"},
    {"ReadPinsHeading", &lines::ReadPinsHeading, "Read Pins", "读引脚"},
    {"EraseStart", &lines::EraseStart, "Erase Start..", "擦除开始.."},
    {"EraseOk", &lines::EraseOk, "Erase OK!", "擦除成功！"},
    {"EraseFail", &lines::EraseFail, "Erase Fail!", "擦除失败！"},
    {"BlankStart", &lines::BlankStart, "Blank Start..", "查空开始.."},
    {"BlankOk", &lines::BlankOk, "Blank OK!", "查空成功！"},
    {"BlankFail", &lines::BlankFail, "Blank Fail!", "查空失败！"},
    {"ProgramStart", &lines::ProgramStart, "Program Start..", "编程开始.."},
    {"ProgramOk", &lines::ProgramOk, "Program OK!", "编程成功！"},
    {"ProgramFail", &lines::ProgramFail, "Program Fail!", "编程失败！"},
    {"VerifyStart", &lines::VerifyStart, "Verify Start..", "校验开始.."},
    {"VerifyOk", &lines::VerifyOk, "Verify OK!", "校验成功！"},
    {"VerifyFail", &lines::VerifyFail, "Verify Fail!", "校验失败！"},
    {"ReadChipStart", &lines::ReadChipStart, "Read chip Start..", "读芯片开始.."},
    {"ReadChipOk", &lines::ReadChipOk, "Read chip OK!", "读芯片成功！"},
    {"ReadChipFail", &lines::ReadChipFail, "Read chip Fail!", "读芯片失败！"},
    {"WriteConfigStart", &lines::WriteConfigStart, "Write Config Start..", "写配置开始.."},
    {"WriteConfigOk", &lines::WriteConfigOk, "Write Config OK!", "写配置成功！"},
    {"WriteConfigFail", &lines::WriteConfigFail, "Write Config Fail!", "写配置失败！"},
    {"ReadConfigStart", &lines::ReadConfigStart, "Read Config Start..", "读配置开始.."},
    {"ReadConfigOk", &lines::ReadConfigOk, "Read Config OK!", "读配置成功！"},
    {"ReadConfigFail", &lines::ReadConfigFail, "Read Config Fail!", "读配置失败！"},
    {"WriteSecRegStart", &lines::WriteSecRegStart, "WriteSecurityRegister", "写安全寄存器开始"},
    {"WriteSecRegOk", &lines::WriteSecRegOk, "WriteSecurityRegister = ok", "写安全寄存器 = ok"},
    {"WriteSecRegFail", &lines::WriteSecRegFail, "WriteSecurityRegister = Fail", "写安全寄存器 = 失败"},
    {"ReadSecRegStart", &lines::ReadSecRegStart, "ReadSecurityRegister", "读安全寄存器开始"},
    {"ReadSecRegOk", &lines::ReadSecRegOk, "ReadSecurityRegister = ok", "读安全寄存器 = ok"},
    {"ReadSecRegFail", &lines::ReadSecRegFail, "ReadSecurityRegister = Fail", "读安全寄存器 = 失败"},
    {"VerifySecRegFail", &lines::VerifySecRegFail, "verifySecurityRegister = Fail", "校验安全寄存器 = 失败"},
    {"ReadIdFail", &lines::ReadIdFail, "Read ID = Fail！", "读芯片ID = 失败！"},
    {"ReadIdSkip", &lines::ReadIdSkip, "Read ID Fail！ SKIP", "读芯片ID失败！跳过"},
    {"BlankDetailAddr", &lines::BlankDetailAddr, "Addr:0x", "地址:0x"},
    {"BlankDetailValue", &lines::BlankDetailValue, "Val: ", "值: "},
    {"ReadErrorDetail", &lines::ReadErrorDetail, "Read error A:", "读取出错 A:"},
    {"ReadPassesDiffer", &lines::ReadPassesDiffer, "Passes differ A:", "多次读取不一致 A:"},
    {"FirmwareImageBad", &lines::FirmwareImageBad, "Image check = Fail !", "映像校验 = 失败！"},
    {"FirmwareReadBackBad", &lines::FirmwareReadBackBad, "Read back check = Fail !", "回读校验 = 失败！"},
    {"AutoStart", &lines::AutoStart, "Auto Program Start..", "自动编程开始.."},
    {"PinsFail", &lines::PinsFail, "Read pins = Fail！", "读芯片引脚 = 失败！"},
    {"PinsSkip", &lines::PinsSkip, "Read pins = Fail！SKIP", "读芯片引脚 = 失败！跳过"},
    {"ConfigVerifyFail", &lines::ConfigVerifyFail, "Config Verify Fail!", "配置校验失败！"},
    {"DownloadStart", &lines::DownloadStart, "DownLoad User Start..", "下载客户程序开始.."},
    {"EraseUserFail", &lines::EraseUserFail, "Erase User Fail!", "擦除客户失败！"},
    {"EraseUserOk", &lines::EraseUserOk, "Erase User OK!", "擦除客户 OK!"},
    {"ProgramUserFail", &lines::ProgramUserFail, "Program User Fail!", "编程客户失败！"},
    {"ProgramUserOk", &lines::ProgramUserOk, "Program User OK!", "编程客户 OK!"},
    {"VerifyUserFail", &lines::VerifyUserFail, "Verify User Fail!", "校验客户失败！"},
    {"VerifyUserSumFail", &lines::VerifyUserSumFail, "Verify User Fials=FAIL!", "校验客户文件=失败!"},
    {"VerifyUserOk", &lines::VerifyUserOk, "Verify User OK!", "校验客户 OK!"},
    {"EraseOptionFail", &lines::EraseOptionFail, "Erase option Fail!", "擦除选项失败！"},
    {"EraseOptionOk", &lines::EraseOptionOk, "Erase option OK!", "擦除选项 OK!"},
    {"WriteOptionFail", &lines::WriteOptionFail, "Write option Fail!", "写选项失败！"},
    {"WriteOptionOk", &lines::WriteOptionOk, "Write option OK!", "写选项 OK!"},
    {"VerifyOptionFail", &lines::VerifyOptionFail, "Verify option Fail!", "校验选项失败！"},
    {"VerifyOptionOk", &lines::VerifyOptionOk, "Verify option OK!", "校验选项 OK!"},
    {"EraseSecurityFail", &lines::EraseSecurityFail, "Erase Security Fail!", "擦除安全失败！"},
    {"EraseSecurityOk", &lines::EraseSecurityOk, "Erase Security OK!", "擦除安全 OK!"},
    {"WriteSecurityFail", &lines::WriteSecurityFail, "Write Security Fail!", "写安全失败！"},
    {"WriteSecurityOk", &lines::WriteSecurityOk, "Write Security OK!", "写安全 OK!"},
    {"VerifySecurityFail", &lines::VerifySecurityFail, "Verify Security Fail!", "校验安全失败！"},
    {"VerifySecurityOk", &lines::VerifySecurityOk, "Verify Security OK!", "校验安全 OK!"},
    {"DownloadOk", &lines::DownloadOk, "DownLoad User OK!", "下载客户程序成功！"},
    {"DeviceConfigOk", &lines::DeviceConfigOk, "Device config = OK !", "设备配置 = 成功！"},
    {"DownloadConfigOk", &lines::DownloadConfigOk, "download Config = OK !", "下载设备配置 = 成功！"},
    {"DownloadAppFail", &lines::DownloadAppFail, "download APP = Fail !", "下载应用程序 = 失败！"},
    {"DownloadConfigFail", &lines::DownloadConfigFail, "download config = Fail !", "下载设备配置 = 失败！"},
    {"DownloadAppOk", &lines::DownloadAppOk, "download APP = OK !", "下载应用程序 = 成功！"},
    {"UpdataCoreFile", &lines::UpdataCoreFile, "Updata Core File", "更新核芯文件"},
    {"CoreUpdataOkFresh", &lines::CoreUpdataOkFresh, "Core File Updata == OK!",
     "核芯文件更新=成功！稍后重插USB"},
    {"CoreUpdataFail", &lines::CoreUpdataFail, "Core File Updata == Fail!", "核芯文件更新 = 失败！"},
    {"CoreUpdataOkChange", &lines::CoreUpdataOkChange, "Core File Updata == OK!",
     "核芯文件更新 = 成功！请重插USB"},
};

// Checks each row twice: the raw stored bytes for length and valid encoding, then the decoded
// string against the wording in the table. The raw checks count GBK bytes, which is what a message
// line has to hold.
TEST(LineTexts, EveryTextFitsALineAndDecodesToItsWording)
{
    // A text added to the stored list without a row here, or a row without a stored text, makes
    // the counts differ and ends the test before the loop.
    ASSERT_EQ(allLineTextCount, std::size(expected));
    for (const Expected& e : expected) {
        // The checks below sit on the same source lines for each row, so a failure message needs
        // the name to tell which text it concerns.
        SCOPED_TRACE(e.name);
        for (const char* stored : {e.text->en, e.text->zh}) {
            size_t n = std::strlen(stored);
            EXPECT_GT(n, 0u);
            // The longest Chinese forms come close: "核芯文件更新=成功！稍后重插USB" has 13 two-byte characters
            // and 4 ASCII ones, 30 bytes in all. Detail texts such as "Addr:0x" and "Val: " are
            // only fragments of a line like "Addr:0x0000 1000Val: 00", so passing here does not
            // measure the joined line.
            EXPECT_LE(n, 31u) << "a message line holds 31 bytes";
            EXPECT_TRUE(isValidGbk(stored));
        }
        EXPECT_EQ(charTosys(e.text->en), e.en);
        EXPECT_EQ(charTosys(e.text->zh), e.zh);
    }
}

// Walks the stored list itself, not the table above. It copies each English form without its
// full-width marks and then demands plain ASCII of what is left.
TEST(LineTexts, EnglishFormsAreAsciiExceptTheFullWidthMark)
{
    for (size_t i = 0; i < allLineTextCount; ++i) {
        std::string en = allLineTexts[i].text->en;
        std::string plain;
        for (size_t k = 0; k < en.size(); ++k) {
            // The bound on k + 1 keeps the look-ahead inside the string. The casts matter where
            // char is signed: there the byte 0xA3 is negative and would not compare equal to 0xA3.
            // A lone 0xA3 does not match, stays in the copy and fails the check below.
            if (uint8_t(en[k]) == 0xA3 && k + 1 < en.size() && uint8_t(en[k + 1]) == 0xA1) {
                // Steps over the second byte, and the loop's own increment then leaves the pair.
                // In "Read ID = Fail！" the mark sits at 14 and 15, so k goes from 14 to 16 and the
                // copy ends at "Fail".
                ++k; // "！" in GBK
                continue;
            }
            plain += en[k];
        }
        // Without the cast a signed char above 0x7F would be negative and pass as less than 0x80.
        for (char c : plain)
            EXPECT_LT(uint8_t(c), 0x80) << allLineTexts[i].name;
    }
}

TEST(LineTexts, LanguageFlagChoosesTheForm)
{
    // The flag lives in the global settings record, so a value left by an earlier test would
    // otherwise decide the first result.
    wusb_reset();
    // The English form is pure ASCII and can be compared as stored; the Chinese one below has to
    // be decoded from GBK first.
    EXPECT_STREQ(lineText(lines::EraseOk), "Erase OK!");
    wusb.languageFlag = 1;
    EXPECT_EQ(charTosys(lineText(lines::EraseOk)), "擦除成功！");
    wusb.languageFlag = 2; // anything but 1 is English
    // Coming straight after the Chinese case, this also shows that the flag is read on each call
    // and that a test for nonzero would not do.
    EXPECT_STREQ(lineText(lines::EraseOk), "Erase OK!");
    // Puts the shared record back for later tests. The checks above are EXPECT, not ASSERT, so a
    // mismatch still reaches this line.
    wusb_reset();
}

} // namespace
