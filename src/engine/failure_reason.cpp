// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/failure_reason.h"

#include "catalogue/pin_rules.h"
#include "catalogue/records.h"
#include "common/wusb.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/progress.h"
#include "engine/texts.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "link/replies.h"

#include <cstdio>
#include <cstring>

namespace {

// GBK in the Chinese forms, as every line of the message list.
const LineText reasonGone{"programmer gone!",
                          "\xb1\xe0\xb3\xcc\xc6\xf7\xd2\xd1\xb6\xcf\xbf\xaa!"}; // 编程器已断开!
const LineText reasonNoChip{"no chip in the socket!",
                            "\xb2\xe5\xd7\xf9\xd6\xd0\xc3\xbb\xd3\xd0\xd0\xbe\xc6\xac!"}; // 插座中没有芯片!
const LineText reasonPinsOpen{"no contact: pin ",
                              "\xbd\xd3\xb4\xa5\xb2\xbb\xc1\xbc: \xd2\xfd\xbd\xc5 "}; // 接触不良: 引脚
const LineText reasonIds{"chip ID ", "\xd0\xbe\xc6\xac"
                                     "ID "};                                  // 芯片ID
const LineText reasonIdsLibrary{", library ", ", \xd0\xbe\xc6\xac\xbf\xe2 "}; // , 芯片库
const LineText reasonProtect{
    "protect bits set: SR1=0x",
    "\xb1\xa3\xbb\xa4\xce\xbb\xd2\xd1\xd6\xc3\xce\xbb: SR1=0x"}; // 保护位已置位: SR1=0x
const LineText reasonProtectClear{
    "clear: Config / write-config",
    "\xc7\xe5\xb3\xfd: \xc5\xe4\xd6\xc3 / write-config"}; // 清除: 配置 / write-config

struct KeyedReason {
    const char* key;
    const LineText* text;
    bool prefix; // the line goes on with values
};
const KeyedReason keyedReasons[] = {
    {"reason_programmer_gone", &reasonGone, false}, {"reason_no_chip", &reasonNoChip, false},
    {"reason_pins_open", &reasonPinsOpen, true},    {"reason_id_mismatch", &reasonIds, true},
    {"reason_protect_bits", &reasonProtect, true},  {"reason_protect_clear", &reasonProtectClear, false},
};

bool startsWith(const std::string& s, const char* head)
{
    return s.compare(0, std::strlen(head), head) == 0;
}

bool isChipCommand(uint32_t code)
{
    switch (code) {
    case funcWriteSecReg:
    case funcReadSecReg:
    case funcAutoProgram:
    case funcErase:
    case funcBlank:
    case funcProgram:
    case funcVerify:
    case funcReadChip:
    case funcWriteConfig:
    case funcReadConfig:
    case funcReadId:
        return true;
    default:
        return false;
    }
}

// The pins without contact, "1,5,6"; empty when every pin has contact.
std::string openPins(PinDrawing d, uint8_t code)
{
    std::string list;
    const PinResult r = colourPins(d, code);
    const std::vector<PinDef> defs = pinDefs(d);
    for (size_t i = 0; i < defs.size() && i < r.colours.size(); ++i)
        if (r.colours[i] == PinColour::open) list += (list.empty() ? "" : ",") + std::to_string(defs[i].pin);
    return list;
}

// The pin check's reason; true when it found one (nothing more is asked then).
bool pinReason()
{
    if (wusb.chipType == chipTypeMcu) return false;
    if (cusb.ObjReadPin() != 0) return false;
    const uint8_t code = replyPinCode(inBuff64);
    if (chipPresentByPins(true, code, wusb.chipType)) return false;
    const PinDrawing d = drawingFor(wusb.chipType, wusb.pinsMode);
    if (colourPins(d, code).notIc) {
        func_msg_add(reasonNoChip, 1);
        return true;
    }
    std::string pins = openPins(d, code);
    if (pins.empty()) return false;
    std::string line = std::string(lineText(reasonPinsOpen)) + pins;
    // The message list keeps 31 bytes: a long list gives way to the pin code.
    if (line.size() > 31) {
        char code2[8];
        std::snprintf(code2, sizeof code2, "0x%02X", code);
        line = std::string(lineText(reasonPinsOpen)) + code2;
    }
    func_msg_add(line.c_str(), 1);
    return true;
}

// Whether the command's lines name a failed erase, program or verify: the
// steps block protection makes fail. (A failed register write is about the
// very bits that would be named.)
bool arrayStepFailed()
{
    for (const MsgLine& l : msglist_lines())
        for (const LineText* t : {&lines::EraseFail, &lines::ProgramFail, &lines::VerifyFail})
            if (l.text == t->en || l.text == t->zh) return true;
    return false;
}

// Status register 1 of an SPI NOR chip with block-protect bits set.
void protectReason()
{
    if (wusb.chipType != chipTypeSpiNor || wusb.configRegCount == 0 || !arrayStepFailed()) return;
    if (cusb.ObjInit() != 0) return;
    if (cusb.ObjReadCfg() == 0) {
        const uint8_t sr1 = replyConfigRegs(inBuff64)[0];
        if (sr1 & statusBlockProtectBits) {
            char value[8];
            std::snprintf(value, sizeof value, "%02X", sr1);
            func_msg_add((std::string(lineText(reasonProtect)) + value).c_str(), 1);
            func_msg_add(reasonProtectClear, 1);
        }
    }
    cusb.ObjUnInit();
}

} // namespace

void addFailureReason(uint32_t code, uint32_t result)
{
    if (result == 0 || !isChipCommand(code) || engine_stop_requested()) return;
    usbLinkLock hold;
    if (!usbLinkOpen() || cusb.ReadStatus() != 0) {
        func_msg_add(reasonGone, 1);
        return;
    }
    if (pinReason()) return;
    protectReason();
}

void addIdMismatchReason(uint32_t readId, uint32_t libraryId)
{
    char ids[2][8];
    std::snprintf(ids[0], sizeof ids[0], "%06X", unsigned(readId & 0xFFFFFF));
    std::snprintf(ids[1], sizeof ids[1], "%06X", unsigned(libraryId & 0xFFFFFF));
    const std::string line = std::string(lineText(reasonIds)) + ids[0] + lineText(reasonIdsLibrary) + ids[1];
    func_msg_add(line.c_str(), 1);
}

const char* reasonLineKey(const std::string& narrow)
{
    for (const KeyedReason& r : keyedReasons)
        for (const char* form : {r.text->en, r.text->zh})
            if (r.prefix ? startsWith(narrow, form) : narrow == form) return r.key;
    return "";
}
