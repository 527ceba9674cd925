// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message-list lines of the operation engine, in both languages. Each
// text is held as the narrow bytes it is stored with: the English form is
// ASCII (a few lines carry the full-width exclamation mark in GBK), the
// Chinese form is GBK. Every text fits a 31-byte message line.
#include <cstddef>
#include <string>

struct LineText {
    const char* en;
    const char* zh; // GBK
};

// The form for the current wusb.languageFlag (1 Chinese, else English).
const char* lineText(const LineText& text);

namespace lines {
extern const LineText UsbConnectFail;
extern const LineText UsbConnectBusy;
extern const LineText ReadChipIdHeading;
extern const LineText ReadPinsHeading;
extern const LineText EraseStart;
extern const LineText EraseOk;
extern const LineText EraseFail;
extern const LineText BlankStart;
extern const LineText BlankOk;
extern const LineText BlankFail;
extern const LineText ProgramStart;
extern const LineText ProgramOk;
extern const LineText ProgramFail;
extern const LineText VerifyStart;
extern const LineText VerifyOk;
extern const LineText VerifyFail;
extern const LineText ReadChipStart;
extern const LineText ReadChipOk;
extern const LineText ReadChipFail;
extern const LineText WriteConfigStart;
extern const LineText WriteConfigOk;
extern const LineText WriteConfigFail;
extern const LineText ReadConfigStart;
extern const LineText ReadConfigOk;
extern const LineText ReadConfigFail;
extern const LineText WriteSecRegStart;
extern const LineText WriteSecRegOk;
extern const LineText WriteSecRegFail;
extern const LineText ReadSecRegStart;
extern const LineText ReadSecRegOk;
extern const LineText ReadSecRegFail;
extern const LineText VerifySecRegFail;
extern const LineText ReadIdFail;
extern const LineText ReadIdSkip;
extern const LineText BlankDetailAddr;
extern const LineText BlankDetailValue;
// Detail under a read or verify failure when the chip did not answer (as
// against a difference): the block address follows.
extern const LineText ReadErrorDetail;
// Under "Read chip Fail!" when two read passes differ: the first address follows.
extern const LineText ReadPassesDiffer;
extern const LineText AutoStart;
extern const LineText PinsFail;
extern const LineText PinsSkip;
extern const LineText ConfigVerifyFail;
extern const LineText DownloadStart;
extern const LineText EraseUserFail;
extern const LineText EraseUserOk;
extern const LineText ProgramUserFail;
extern const LineText ProgramUserOk;
extern const LineText VerifyUserFail;
extern const LineText VerifyUserSumFail;
extern const LineText VerifyUserOk;
extern const LineText EraseOptionFail;
extern const LineText EraseOptionOk;
extern const LineText WriteOptionFail;
extern const LineText WriteOptionOk;
extern const LineText VerifyOptionFail;
extern const LineText VerifyOptionOk;
extern const LineText EraseSecurityFail;
extern const LineText EraseSecurityOk;
extern const LineText WriteSecurityFail;
extern const LineText WriteSecurityOk;
extern const LineText VerifySecurityFail;
extern const LineText VerifySecurityOk;
extern const LineText DownloadOk;
extern const LineText DeviceConfigOk;
extern const LineText DownloadConfigOk;
extern const LineText DownloadAppFail;
extern const LineText DownloadConfigFail;
extern const LineText DownloadAppOk;
extern const LineText UpdataCoreFile;
extern const LineText CoreUpdataOkFresh;
extern const LineText CoreUpdataFail;
// Under a failed application or core write: why.
extern const LineText FirmwareImageBad;
extern const LineText FirmwareReadBackBad;
extern const LineText CoreUpdataOkChange;
} // namespace lines

// Every line above, for checks that walk all of them.
struct NamedLineText {
    const char* name;
    const LineText* text;
};
extern const NamedLineText allLineTexts[];
extern const size_t allLineTextCount;

// The name of the line whose English or Chinese form is exactly narrow (as
// stored in the message list), or "" for a line of no table.
const char* lineTextKey(const std::string& narrow);
