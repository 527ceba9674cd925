// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text for the user in both interface languages, built at run time (UTF-8).
// Every line, message and warning the core hands to a front end carries one;
// the front end only picks the language when it shows it. The fixed text
// tables of the windows keep their literal pairs.
#include <cstdint>
#include <string>

struct Bilingual {
    std::string english;
    std::string chinese;

    // languageFlag as in wusb: 1 Chinese, anything else English.
    const std::string& text(int languageFlag) const { return languageFlag == 1 ? chinese : english; }
    bool empty() const { return english.empty() && chinese.empty(); }
    // The same words in both languages (file names, numbers, messages the
    // programmer or a server sent).
    static Bilingual same(std::string text) { return {text, text}; }
};
