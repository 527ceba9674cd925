// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/event_lines.h"

#include <charconv>

namespace event_lines {
const FrontEndLine massSwitchOn{"Mass program Switch = ON!", "批量烧录开关 = 已开启!", 1, "mass_on"};
const FrontEndLine massSwitchOff{"Mass program Switch = OFF!", "批量烧录开关 = 已关闭!", 1, "mass_off"};
const FrontEndLine insertChip{"Please Insert The chip!", "请插入芯片!", 0, "insert_chip"};
const FrontEndLine removeChip{"Please Remove The chip!", "请取出芯片!", 0, "remove_chip"};
const FrontEndLine massBusy{"usb now busy..", "usb now busy..", 1, "mass_busy"};
const FrontEndLine notIc{"Not IC!", "无芯片!", 1, "not_ic"};
} // namespace event_lines

std::string elapsedTimeText(double seconds)
{
    char buf[64];
    // to_chars ignores the locale, so the decimal mark is always a point. It writes no terminator,
    // hence the string built from the range up to r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, seconds);
    return "TIME: " + std::string(buf, r.ptr);
}

std::string elapsedTimeLine(const std::string& text, int languageFlag)
{
    // The time text is ASCII; a byte cut is a character cut.
    std::string cut = text.substr(0, 12);
    // "TIME: " takes six of the twelve characters, so 12.3456 seconds gives "TIME: 12.345 Sec",
    // cut and not rounded.
    return cut + (languageFlag == 1 ? " 秒" : " Sec");
}

std::string counterText(uint32_t n)
{
    std::string s = std::to_string(n);
    if (s.size() < 5) return std::string(5 - s.size(), '0') + s;
    // Drops the leading digit: 100000 shows as 00000, while 1000000 appears in full.
    if (s.size() == 6) return s.substr(1);
    return s;
}
