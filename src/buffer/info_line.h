// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One line for the main window's information box, in both languages, with
// the colour the window gives it. The core decides the words and the colour;
// the window only picks the language and shows it.
#include "common/bilingual.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class InfoColour : uint8_t {
    Green,       // success and normal lines
    Red,         // failures and refusals
    YellowGreen, // warnings
    Blue,        // chip information
};

struct InfoLine : Bilingual {
    InfoColour colour = InfoColour::Green;

    InfoLine() = default;
    InfoLine(std::string en, std::string zh, InfoColour lineColour = InfoColour::Green)
        : Bilingual{std::move(en), std::move(zh)}, colour(lineColour)
    {
    }
    InfoLine(Bilingual text, InfoColour lineColour = InfoColour::Green)
        : Bilingual(std::move(text)), colour(lineColour)
    {
    }
};

// A modal box the window shows after the lines (OK button only). icon as
// msgbox: 2 question, 3 information, other warning.
struct InfoBox {
    Bilingual message;
    Bilingual caption;
    int icon = 1;
    bool empty() const { return message.empty(); }
};

using InfoLines = std::vector<InfoLine>;
