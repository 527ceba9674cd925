// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/buff_edit_tools.h"

#include "buffer/buff_edit_model.h"
#include "buffer/buffer_sums.h"
#include "buffer/user_buff.h"
#include "common/routines.h"
#include "common/wusb.h"

#include <algorithm>
#include <cstring>

namespace buffedit {

namespace {
constexpr int firstDigit = 2, gapPosition = 6, lastDigit = 10;

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Strips spaces only: a tab stays in the text and makes both callers refuse it. Text of nothing
// but spaces becomes empty.
std::string trimmedUpper(const std::string& text)
{
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = text.find_last_not_of(' ');
    std::string t = text.substr(b, e - b + 1);
    for (char& c : t)
        c = upper(c);
    return t;
}

InfoLine red(std::string en, std::string cn)
{
    return {std::move(en), std::move(cn), InfoColour::Red};
}
} // namespace

GotoField::GotoField() : text_("  " + decToHex(0))
{
    gototempaddr = 0;
    gotoTxtaddr = firstDigit;
}

// Positions 0, 1 and 6 hold no digit, so a click must not leave the current digit there: caret 6
// selects 7, and 11 or more selects 10.
void GotoField::click(int caret)
{
    if (caret <= 1)
        gotoTxtaddr = firstDigit;
    else if (caret == gapPosition)
        gotoTxtaddr = gapPosition + 1;
    else if (caret >= lastDigit + 1)
        gotoTxtaddr = lastDigit;
    else
        gotoTxtaddr = uint32_t(caret);
}

bool GotoField::type(char c)
{
    c = upper(c);
    if (!isHexDigit(c)) return false;
    text_[gotoTxtaddr] = c;
    // The two groups are joined without the gap: A typed into a fresh field gives A000 0000, thus
    // address 0xA0000000.
    gototempaddr = hexToInt(text_.substr(2, 4) + text_.substr(7, 4));
    right();
    return true;
}

void GotoField::left()
{
    if (gotoTxtaddr == gapPosition + 1)
        gotoTxtaddr = gapPosition - 1;
    else if (gotoTxtaddr > firstDigit)
        --gotoTxtaddr;
}

void GotoField::right()
{
    if (gotoTxtaddr == gapPosition - 1)
        gotoTxtaddr = gapPosition + 1;
    else if (gotoTxtaddr < lastDigit)
        ++gotoTxtaddr;
}

bool parseHexAddress(const std::string& text, uint32_t& value)
{
    std::string t = trimmedUpper(text);
    // Only a gap at index 4 of nine characters is dropped: "0001 0F00" reads as 0x10F00, while "1
    // 0F00" keeps its space and is refused.
    if (t.size() == 9 && t[4] == ' ') t.erase(4, 1);
    if (t.empty() || t.size() > 8 || !std::all_of(t.begin(), t.end(), isHexDigit)) return false;
    value = hexToInt(t);
    return true;
}

FillResult fillMainArea(const std::string& valueText, bool bufferFree)
{
    if (!bufferFree) return {false, bufferInUseLine()};
    std::string t = trimmedUpper(valueText);
    if (t != "FF" && t != "00") return {false, red("Value: 00 or FF only!", "数值只能为 00 或 FF!")};
    size_t len = std::min<size_t>(uint32_t(wusb.chipSize), UserBuffSize);
    std::memset(UserBuff, t == "FF" ? 0xFF : 0x00, len);
    return {true, {}};
}

CopyResult copyRange(const std::string& startText, const std::string& endText, const std::string& destText,
                     uint32_t areaEnd, bool bufferFree)
{
    if (!bufferFree) return {false, bufferInUseLine()};
    uint32_t s = 0, e = 0, d = 0;
    if (!parseHexAddress(startText, s))
        return {false, red("Copy Start address: not a hex address!", "复制开始地址: 不是十六进制地址!")};
    if (!parseHexAddress(endText, e))
        return {false, red("Copy End address: not a hex address!", "复制结束地址: 不是十六进制地址!")};
    if (!parseHexAddress(destText, d))
        return {false, red("Object Start address: not a hex address!", "目标开始地址: 不是十六进制地址!")};
    if (s == e) return {false, red("(start = end) Address Error!", "(开始地址 = 结束地址) 错误!")};
    if (s > e) return {false, red("(start > end) Address Error!", "(开始地址 > 结束地址) 错误!")};
    // With start 0x100 and end 0x200, destination 0x180 is refused, while 0x100 and 0x200 pass.
    if (s < d && d < e) return {false, red("Object Address Error!", "目标地址 = 错误!")};
    uint64_t limit = std::min<uint64_t>(areaEnd, UserBuffSize);
    std::string limitText = sizeText(uint32_t(limit));
    if (e > limit)
        return {false,
                red("(end > " + limitText + ") Address Error!", "(结束地址 > " + limitText + ") 错误!")};
    // The length is 64 bits wide so that adding the destination cannot wrap past 4 GiB and slip
    // under the limit.
    uint64_t len = e - s;
    if (d + len > limit)
        return {false, red("(object end > " + limitText + ") Address Error!",
                           "(目标结束地址 > " + limitText + ") 错误!")};
    // The overlap check leaves only destinations at or below the start or
    // at or behind the end; memmove gives what a lowest-first copy gives.
    std::memmove(UserBuff + d, UserBuff + s, size_t(len));
    return {true, {"copy = OK!", "复制 = 成功!", InfoColour::Green}};
}

} // namespace buffedit
