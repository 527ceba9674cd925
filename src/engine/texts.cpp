// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/texts.h"

#include "common/wusb.h"
#include "engine/failure_reason.h"

#include <string>

// Holds the engine's message lines as pairs of English and Chinese byte strings and translates in
// both directions. Going out, lineText picks one form by wusb.languageFlag at the moment of the
// call, so lines fetched before and after a language change can differ. Coming back, lineTextKey
// takes a stored line in either language and finds its name through allLineTexts, whatever the
// flag says now. The returned pointers refer to string literals, so callers must not free or
// modify them. A new line needs its extern declaration in the header, its definition here and its
// entry in the table.
const char* lineText(const LineText& text)
{
    return wusb.languageFlag == 1 ? text.zh : text.en;
}

// The Chinese forms are GBK bytes; the comment after each gives the text.
namespace lines {
// The header's extern declaration gives these const objects external linkage; a definition without
// one would stay private to this unit. A hex escape takes in all hex digits that follow it, so a
// Chinese character must not be followed directly by 0-9, A-F or a-f in the same literal. Each
// Chinese character takes two bytes towards the 31 of a message line: this form is 3 + 5 * 2 = 13
// bytes.
const LineText UsbConnectFail{"Usb Connect Fail!",
                              "USB\xc1\xac\xbd\xd3\xca\xa7\xb0\xdc\xa3\xa1"}; // USB连接失败！
const LineText UsbConnectBusy{"Usb Connect Busy!",
                              "USB\xc1\xac\xbd\xd3\xc3\xa6\xc2\xb5\xa3\xa1"};            // USB连接忙碌！
const LineText ReadChipIdHeading{"Read Chip ID", "\xb6\xc1\xd0\xbe\xc6\xacID"};          // 读芯片ID
const LineText ReadPinsHeading{"Read Pins", "\xb6\xc1\xd2\xfd\xbd\xc5"};                 // 读引脚
// The two dots after the last escape are plain ASCII and no hex digits, so they end the escape
// without splitting the literal.
const LineText EraseStart{"Erase Start..", "\xb2\xc1\xb3\xfd\xbf\xaa\xca\xbc.."};        // 擦除开始..
const LineText EraseOk{"Erase OK!", "\xb2\xc1\xb3\xfd\xb3\xc9\xb9\xa6\xa3\xa1"};         // 擦除成功！
const LineText EraseFail{"Erase Fail!", "\xb2\xc1\xb3\xfd\xca\xa7\xb0\xdc\xa3\xa1"};     // 擦除失败！
const LineText BlankStart{"Blank Start..", "\xb2\xe9\xbf\xd5\xbf\xaa\xca\xbc.."};        // 查空开始..
const LineText BlankOk{"Blank OK!", "\xb2\xe9\xbf\xd5\xb3\xc9\xb9\xa6\xa3\xa1"};         // 查空成功！
const LineText BlankFail{"Blank Fail!", "\xb2\xe9\xbf\xd5\xca\xa7\xb0\xdc\xa3\xa1"};     // 查空失败！
const LineText ProgramStart{"Program Start..", "\xb1\xe0\xb3\xcc\xbf\xaa\xca\xbc.."};    // 编程开始..
const LineText ProgramOk{"Program OK!", "\xb1\xe0\xb3\xcc\xb3\xc9\xb9\xa6\xa3\xa1"};     // 编程成功！
const LineText ProgramFail{"Program Fail!", "\xb1\xe0\xb3\xcc\xca\xa7\xb0\xdc\xa3\xa1"}; // 编程失败！
const LineText VerifyStart{"Verify Start..", "\xd0\xa3\xd1\xe9\xbf\xaa\xca\xbc.."};      // 校验开始..
const LineText VerifyOk{"Verify OK!", "\xd0\xa3\xd1\xe9\xb3\xc9\xb9\xa6\xa3\xa1"};       // 校验成功！
const LineText VerifyFail{"Verify Fail!", "\xd0\xa3\xd1\xe9\xca\xa7\xb0\xdc\xa3\xa1"};   // 校验失败！
const LineText ReadChipStart{"Read chip Start..",
                             "\xb6\xc1\xd0\xbe\xc6\xac\xbf\xaa\xca\xbc.."}; // 读芯片开始..
const LineText ReadChipOk{"Read chip OK!",
                          "\xb6\xc1\xd0\xbe\xc6\xac\xb3\xc9\xb9\xa6\xa3\xa1"}; // 读芯片成功！
const LineText ReadChipFail{"Read chip Fail!",
                            "\xb6\xc1\xd0\xbe\xc6\xac\xca\xa7\xb0\xdc\xa3\xa1"}; // 读芯片失败！
const LineText WriteConfigStart{"Write Config Start..",
                                "\xd0\xb4\xc5\xe4\xd6\xc3\xbf\xaa\xca\xbc.."}; // 写配置开始..
const LineText WriteConfigOk{"Write Config OK!",
                             "\xd0\xb4\xc5\xe4\xd6\xc3\xb3\xc9\xb9\xa6\xa3\xa1"}; // 写配置成功！
const LineText WriteConfigFail{"Write Config Fail!",
                               "\xd0\xb4\xc5\xe4\xd6\xc3\xca\xa7\xb0\xdc\xa3\xa1"}; // 写配置失败！
const LineText ReadConfigStart{"Read Config Start..",
                               "\xb6\xc1\xc5\xe4\xd6\xc3\xbf\xaa\xca\xbc.."}; // 读配置开始..
const LineText ReadConfigOk{"Read Config OK!",
                            "\xb6\xc1\xc5\xe4\xd6\xc3\xb3\xc9\xb9\xa6\xa3\xa1"}; // 读配置成功！
const LineText ReadConfigFail{"Read Config Fail!",
                              "\xb6\xc1\xc5\xe4\xd6\xc3\xca\xa7\xb0\xdc\xa3\xa1"}; // 读配置失败！
// The English start line is also the beginning of the ok and Fail lines below. Only a comparison
// of the whole string tells the three apart; a prefix search would take "WriteSecurityRegister =
// ok" for the start line.
const LineText WriteSecRegStart{
    "WriteSecurityRegister",
    "\xd0\xb4\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7\xbf\xaa\xca\xbc"}; // 写安全寄存器开始
const LineText WriteSecRegOk{"WriteSecurityRegister = ok",
                             "\xd0\xb4\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7 = ok"}; // 写安全寄存器 = ok
const LineText WriteSecRegFail{
    "WriteSecurityRegister = Fail",
    "\xd0\xb4\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7 = \xca\xa7\xb0\xdc"}; // 写安全寄存器 = 失败
const LineText ReadSecRegStart{
    "ReadSecurityRegister",
    "\xb6\xc1\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7\xbf\xaa\xca\xbc"}; // 读安全寄存器开始
const LineText ReadSecRegOk{"ReadSecurityRegister = ok",
                            "\xb6\xc1\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7 = ok"}; // 读安全寄存器 = ok
const LineText ReadSecRegFail{
    "ReadSecurityRegister = Fail",
    "\xb6\xc1\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7 = \xca\xa7\xb0\xdc"}; // 读安全寄存器 = 失败
const LineText VerifySecRegFail{
    "verifySecurityRegister = Fail",
    "\xd0\xa3\xd1\xe9\xb0\xb2\xc8\xab\xbc\xc4\xb4\xe6\xc6\xf7 = \xca\xa7\xb0\xdc"}; // 校验安全寄存器 = 失败
// The English form ends in the two GBK bytes of the full-width exclamation mark, which are not
// valid UTF-8. Even with English selected the line must therefore be converted as GBK before it is
// shown as Unicode.
const LineText ReadIdFail{"Read ID = Fail\xa3\xa1",
                          "\xb6\xc1\xd0\xbe\xc6\xacID = \xca\xa7\xb0\xdc\xa3\xa1"}; // 读芯片ID = 失败！
const LineText ReadIdSkip{
    "Read ID Fail\xa3\xa1 SKIP",
    "\xb6\xc1\xd0\xbe\xc6\xacID\xca\xa7\xb0\xdc\xa3\xa1\xcc\xf8\xb9\xfd"}; // 读芯片ID失败！跳过
// A beginning without its value: the text stops after "0x" so that hex digits can follow. Both
// forms are 7 bytes long, which leaves 24 of the 31 for the address.
const LineText BlankDetailAddr{"Addr:0x", "\xb5\xd8\xd6\xb7:0x"};          // 地址:0x
const LineText BlankDetailValue{"Val: ", "\xd6\xb5: "};                    // 值:
const LineText FirmwareImageBad{
    "Image check = Fail !",
    "\xd3\xb3\xcf\xf1\xd0\xa3\xd1\xe9 = \xca\xa7\xb0\xdc\xa3\xa1"}; // 映像校验 = 失败！
const LineText FirmwareReadBackBad{
    "Read back check = Fail !",
    "\xbb\xd8\xb6\xc1\xd0\xa3\xd1\xe9 = \xca\xa7\xb0\xdc\xa3\xa1"}; // 回读校验 = 失败！
// The Chinese form is the longer one here, 14 + 3 = 17 bytes, so at most 14 bytes remain for the
// address. The space before "A:" is needed in the source too, since A is a hex digit and would
// otherwise be read as part of the last escape.
const LineText ReadPassesDiffer{
    "Passes differ A:", "\xb6\xe0\xb4\xce\xb6\xc1\xc8\xa1\xb2\xbb\xd2\xbb\xd6\xc2 A:"}; // 多次读取不一致 A:
const LineText ReadErrorDetail{"Read error A:", "\xb6\xc1\xc8\xa1\xb3\xf6\xb4\xed A:"}; // 读取出错 A:
const LineText AutoStart{"Auto Program Start..",
                         "\xd7\xd4\xb6\xaf\xb1\xe0\xb3\xcc\xbf\xaa\xca\xbc.."}; // 自动编程开始..
const LineText PinsFail{
    "Read pins = Fail\xa3\xa1",
    "\xb6\xc1\xd0\xbe\xc6\xac\xd2\xfd\xbd\xc5 = \xca\xa7\xb0\xdc\xa3\xa1"}; // 读芯片引脚 = 失败！
const LineText PinsSkip{
    "Read pins = Fail\xa3\xa1SKIP",
    "\xb6\xc1\xd0\xbe\xc6\xac\xd2\xfd\xbd\xc5 = \xca\xa7\xb0\xdc\xa3\xa1\xcc\xf8\xb9\xfd"}; // 读芯片引脚 =
                                                                                            // 失败！跳过
const LineText ConfigVerifyFail{"Config Verify Fail!",
                                "\xc5\xe4\xd6\xc3\xd0\xa3\xd1\xe9\xca\xa7\xb0\xdc\xa3\xa1"}; // 配置校验失败！
const LineText DownloadStart{
    "DownLoad User Start..",
    "\xcf\xc2\xd4\xd8\xbf\xcd\xbb\xa7\xb3\xcc\xd0\xf2\xbf\xaa\xca\xbc.."}; // 下载客户程序开始..
const LineText EraseUserFail{"Erase User Fail!",
                             "\xb2\xc1\xb3\xfd\xbf\xcd\xbb\xa7\xca\xa7\xb0\xdc\xa3\xa1"}; // 擦除客户失败！
// The success lines of the user, option and security steps end in ASCII " OK!" in Chinese as well,
// unlike EraseOk, which spells the result out in Chinese characters. The bytes have to be kept as
// they are for lineTextKey to match.
const LineText EraseUserOk{"Erase User OK!", "\xb2\xc1\xb3\xfd\xbf\xcd\xbb\xa7 OK!"};     // 擦除客户 OK!
const LineText ProgramUserFail{"Program User Fail!",
                               "\xb1\xe0\xb3\xcc\xbf\xcd\xbb\xa7\xca\xa7\xb0\xdc\xa3\xa1"}; // 编程客户失败！
const LineText ProgramUserOk{"Program User OK!", "\xb1\xe0\xb3\xcc\xbf\xcd\xbb\xa7 OK!"}; // 编程客户 OK!
const LineText VerifyUserFail{"Verify User Fail!",
                              "\xd0\xa3\xd1\xe9\xbf\xcd\xbb\xa7\xca\xa7\xb0\xdc\xa3\xa1"}; // 校验客户失败！
// Kept apart from VerifyUserFail because the result number offlineUserWriteFailed covers the
// write, its read-back and the read-back's sum alike. The Chinese form ends in an ASCII
// exclamation mark, not the full-width one, and the comparison depends on that.
const LineText VerifyUserSumFail{
    "Verify User Fials=FAIL!",
    "\xd0\xa3\xd1\xe9\xbf\xcd\xbb\xa7\xce\xc4\xbc\xfe=\xca\xa7\xb0\xdc!"}; // 校验客户文件=失败!
const LineText VerifyUserOk{"Verify User OK!", "\xd0\xa3\xd1\xe9\xbf\xcd\xbb\xa7 OK!"}; // 校验客户 OK!
// The option lines here and the security lines further down have separate texts for the same three
// steps, while results.h has one set of numbers, 5 to 7, for both blocks of the work area. The
// text carries what the number leaves open.
const LineText EraseOptionFail{"Erase option Fail!",
                               "\xb2\xc1\xb3\xfd\xd1\xa1\xcf\xee\xca\xa7\xb0\xdc\xa3\xa1"}; // 擦除选项失败！
const LineText EraseOptionOk{"Erase option OK!", "\xb2\xc1\xb3\xfd\xd1\xa1\xcf\xee OK!"}; // 擦除选项 OK!
const LineText WriteOptionFail{"Write option Fail!",
                               "\xd0\xb4\xd1\xa1\xcf\xee\xca\xa7\xb0\xdc\xa3\xa1"}; // 写选项失败！
const LineText WriteOptionOk{"Write option OK!", "\xd0\xb4\xd1\xa1\xcf\xee OK!"};   // 写选项 OK!
const LineText VerifyOptionFail{"Verify option Fail!",
                                "\xd0\xa3\xd1\xe9\xd1\xa1\xcf\xee\xca\xa7\xb0\xdc\xa3\xa1"}; // 校验选项失败！
const LineText VerifyOptionOk{"Verify option OK!", "\xd0\xa3\xd1\xe9\xd1\xa1\xcf\xee OK!"}; // 校验选项 OK!
const LineText EraseSecurityFail{
    "Erase Security Fail!", "\xb2\xc1\xb3\xfd\xb0\xb2\xc8\xab\xca\xa7\xb0\xdc\xa3\xa1"}; // 擦除安全失败！
const LineText EraseSecurityOk{"Erase Security OK!", "\xb2\xc1\xb3\xfd\xb0\xb2\xc8\xab OK!"}; // 擦除安全 OK!
const LineText WriteSecurityFail{"Write Security Fail!",
                                 "\xd0\xb4\xb0\xb2\xc8\xab\xca\xa7\xb0\xdc\xa3\xa1"}; // 写安全失败！
const LineText WriteSecurityOk{"Write Security OK!", "\xd0\xb4\xb0\xb2\xc8\xab OK!"}; // 写安全 OK!
const LineText VerifySecurityFail{
    "Verify Security Fail!", "\xd0\xa3\xd1\xe9\xb0\xb2\xc8\xab\xca\xa7\xb0\xdc\xa3\xa1"}; // 校验安全失败！
const LineText VerifySecurityOk{"Verify Security OK!",
                                "\xd0\xa3\xd1\xe9\xb0\xb2\xc8\xab OK!"}; // 校验安全 OK!
const LineText DownloadOk{
    "DownLoad User OK!",
    "\xcf\xc2\xd4\xd8\xbf\xcd\xbb\xa7\xb3\xcc\xd0\xf2\xb3\xc9\xb9\xa6\xa3\xa1"}; // 下载客户程序成功！
const LineText DeviceConfigOk{
    "Device config = OK !",
    "\xc9\xe8\xb1\xb8\xc5\xe4\xd6\xc3 = \xb3\xc9\xb9\xa6\xa3\xa1"}; // 设备配置 = 成功！
// The Chinese form is that of DeviceConfigOk with two more characters in front. Searching a line
// for the shorter text would find it in both, so the two can be told apart only by comparing the
// full line.
const LineText DownloadConfigOk{
    "download Config = OK !",
    "\xcf\xc2\xd4\xd8\xc9\xe8\xb1\xb8\xc5\xe4\xd6\xc3 = \xb3\xc9\xb9\xa6\xa3\xa1"}; // 下载设备配置 = 成功！
const LineText DownloadAppFail{
    "download APP = Fail !",
    "\xcf\xc2\xd4\xd8\xd3\xa6\xd3\xc3\xb3\xcc\xd0\xf2 = \xca\xa7\xb0\xdc\xa3\xa1"}; // 下载应用程序 = 失败！
const LineText DownloadConfigFail{
    "download config = Fail !",
    "\xcf\xc2\xd4\xd8\xc9\xe8\xb1\xb8\xc5\xe4\xd6\xc3 = \xca\xa7\xb0\xdc\xa3\xa1"}; // 下载设备配置 = 失败！
const LineText DownloadAppOk{
    "download APP = OK !",
    "\xcf\xc2\xd4\xd8\xd3\xa6\xd3\xc3\xb3\xcc\xd0\xf2 = \xb3\xc9\xb9\xa6\xa3\xa1"}; // 下载应用程序 = 成功！
const LineText UpdataCoreFile{"Updata Core File",
                              "\xb8\xfc\xd0\xc2\xba\xcb\xd0\xbe\xce\xc4\xbc\xfe"}; // 更新核芯文件
// The Chinese form also asks for the USB plug to be reseated, which the English one does not. It
// fills 12 + 1 + 14 + 3 = 30 bytes of the 31 allowed. That leaves no room for spaces around the
// equals sign: with them it would be 32 bytes.
const LineText CoreUpdataOkFresh{
    "Core File Updata == OK!",
    "\xba\xcb\xd0\xbe\xce\xc4\xbc\xfe\xb8\xfc\xd0\xc2="
    "\xb3\xc9\xb9\xa6\xa3\xa1\xc9\xd4\xba\xf3\xd6\xd8\xb2\xe5USB"}; // 核芯文件更新=成功！稍后重插USB
const LineText CoreUpdataFail{
    "Core File Updata == Fail!",
    "\xba\xcb\xd0\xbe\xce\xc4\xbc\xfe\xb8\xfc\xd0\xc2 = \xca\xa7\xb0\xdc\xa3\xa1"}; // 核芯文件更新 = 失败！
// Has the same English text as CoreUpdataOkFresh and differs only in Chinese, where the request is
// one character shorter. That makes room for the spaces around the equals sign, again 30 bytes in
// total.
const LineText CoreUpdataOkChange{"Core File Updata == OK!",
                                  "\xba\xcb\xd0\xbe\xce\xc4\xbc\xfe\xb8\xfc\xd0\xc2 = "
                                  "\xb3\xc9\xb9\xa6\xa3\xa1\xc7\xeb\xd6\xd8\xb2\xe5USB"}; // 核芯文件更新 =
                                                                                          // 成功！请重插USB
} // namespace lines

// Each name is typed by hand next to its pointer and nothing checks that the two agree, so a
// renamed line has to be changed in both places. A line left out here still displays, but
// lineTextKey no longer finds it in this table. The order matters only where two entries share a
// text, because the first match wins. The table and the lines are constant-initialized, so they
// can be used during the start-up of other units.
const NamedLineText allLineTexts[] = {
    {"UsbConnectFail", &lines::UsbConnectFail},
    {"UsbConnectBusy", &lines::UsbConnectBusy},
    {"ReadChipIdHeading", &lines::ReadChipIdHeading},
    {"ReadPinsHeading", &lines::ReadPinsHeading},
    {"EraseStart", &lines::EraseStart},
    {"EraseOk", &lines::EraseOk},
    {"EraseFail", &lines::EraseFail},
    {"BlankStart", &lines::BlankStart},
    {"BlankOk", &lines::BlankOk},
    {"BlankFail", &lines::BlankFail},
    {"ProgramStart", &lines::ProgramStart},
    {"ProgramOk", &lines::ProgramOk},
    {"ProgramFail", &lines::ProgramFail},
    {"VerifyStart", &lines::VerifyStart},
    {"VerifyOk", &lines::VerifyOk},
    {"VerifyFail", &lines::VerifyFail},
    {"ReadChipStart", &lines::ReadChipStart},
    {"ReadChipOk", &lines::ReadChipOk},
    {"ReadChipFail", &lines::ReadChipFail},
    {"WriteConfigStart", &lines::WriteConfigStart},
    {"WriteConfigOk", &lines::WriteConfigOk},
    {"WriteConfigFail", &lines::WriteConfigFail},
    {"ReadConfigStart", &lines::ReadConfigStart},
    {"ReadConfigOk", &lines::ReadConfigOk},
    {"ReadConfigFail", &lines::ReadConfigFail},
    {"WriteSecRegStart", &lines::WriteSecRegStart},
    {"WriteSecRegOk", &lines::WriteSecRegOk},
    {"WriteSecRegFail", &lines::WriteSecRegFail},
    {"ReadSecRegStart", &lines::ReadSecRegStart},
    {"ReadSecRegOk", &lines::ReadSecRegOk},
    {"ReadSecRegFail", &lines::ReadSecRegFail},
    {"VerifySecRegFail", &lines::VerifySecRegFail},
    {"ReadIdFail", &lines::ReadIdFail},
    {"ReadIdSkip", &lines::ReadIdSkip},
    {"BlankDetailAddr", &lines::BlankDetailAddr},
    {"BlankDetailValue", &lines::BlankDetailValue},
    {"ReadErrorDetail", &lines::ReadErrorDetail},
    {"ReadPassesDiffer", &lines::ReadPassesDiffer},
    {"FirmwareImageBad", &lines::FirmwareImageBad},
    {"FirmwareReadBackBad", &lines::FirmwareReadBackBad},
    {"AutoStart", &lines::AutoStart},
    {"PinsFail", &lines::PinsFail},
    {"PinsSkip", &lines::PinsSkip},
    {"ConfigVerifyFail", &lines::ConfigVerifyFail},
    {"DownloadStart", &lines::DownloadStart},
    {"EraseUserFail", &lines::EraseUserFail},
    {"EraseUserOk", &lines::EraseUserOk},
    {"ProgramUserFail", &lines::ProgramUserFail},
    {"ProgramUserOk", &lines::ProgramUserOk},
    {"VerifyUserFail", &lines::VerifyUserFail},
    {"VerifyUserSumFail", &lines::VerifyUserSumFail},
    {"VerifyUserOk", &lines::VerifyUserOk},
    {"EraseOptionFail", &lines::EraseOptionFail},
    {"EraseOptionOk", &lines::EraseOptionOk},
    {"WriteOptionFail", &lines::WriteOptionFail},
    {"WriteOptionOk", &lines::WriteOptionOk},
    {"VerifyOptionFail", &lines::VerifyOptionFail},
    {"VerifyOptionOk", &lines::VerifyOptionOk},
    {"EraseSecurityFail", &lines::EraseSecurityFail},
    {"EraseSecurityOk", &lines::EraseSecurityOk},
    {"WriteSecurityFail", &lines::WriteSecurityFail},
    {"WriteSecurityOk", &lines::WriteSecurityOk},
    {"VerifySecurityFail", &lines::VerifySecurityFail},
    {"VerifySecurityOk", &lines::VerifySecurityOk},
    {"DownloadOk", &lines::DownloadOk},
    {"DeviceConfigOk", &lines::DeviceConfigOk},
    {"DownloadConfigOk", &lines::DownloadConfigOk},
    {"DownloadAppFail", &lines::DownloadAppFail},
    {"DownloadConfigFail", &lines::DownloadConfigFail},
    {"DownloadAppOk", &lines::DownloadAppOk},
    {"UpdataCoreFile", &lines::UpdataCoreFile},
    {"CoreUpdataOkFresh", &lines::CoreUpdataOkFresh},
    {"CoreUpdataFail", &lines::CoreUpdataFail},
    {"CoreUpdataOkChange", &lines::CoreUpdataOkChange},
};
// Has to be computed here, where the array's size is known; the header declares it without a
// bound, so sizeof does not work on it elsewhere. It follows added entries by itself: 74 entries
// of two 8-byte pointers give 1184 / 16 = 74.
const size_t allLineTextCount = sizeof(allLineTexts) / sizeof(allLineTexts[0]);

// Compares whole strings byte by byte, so case, spaces and punctuation count, and narrow must
// still be in the stored GBK form: a Chinese line already converted to UTF-8 matches nothing in
// the table. Both pointers of an entry must be non-null, since std::string is compared with them
// directly.
const char* lineTextKey(const std::string& narrow)
{
    // The first match is returned. "Core File Updata == OK!" therefore gives "CoreUpdataOkFresh"
    // even when the line was written from CoreUpdataOkChange; the Chinese forms of the two are
    // still told apart.
    for (size_t i = 0; i < allLineTextCount; ++i)
        if (narrow == allLineTexts[i].text->en || narrow == allLineTexts[i].text->zh)
            return allLineTexts[i].name;
    // Reached for anything that is not exactly a table text, including a beginning with its value
    // appended: "Addr:0x" is found above, "Addr:0x1000" is not. The answer for such a line is
    // whatever the failure-reason lookup returns.
    return reasonLineKey(narrow);
}
