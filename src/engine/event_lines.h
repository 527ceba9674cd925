// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lines that the window and the command line both show for the same event,
// held once so that both say the same words: the elapsed-time line, the
// success and failure counters, the mass-production lines and the pin
// dialog's empty-socket text. Each line carries a stable key for the
// command line's JSON output.
#include "engine/front_end.h"

#include <cstdint>
#include <string>

namespace event_lines {
extern const FrontEndLine massSwitchOn;  // red
extern const FrontEndLine massSwitchOff; // red
extern const FrontEndLine insertChip;
extern const FrontEndLine removeChip;
extern const FrontEndLine massBusy; // red
extern const FrontEndLine notIc;    // the pin dialog's text under the drawing
} // namespace event_lines

// "TIME: " + seconds, as the shortest decimal that reads back the same value.
std::string elapsedTimeText(double seconds);
// The elapsed-time line: the text cut to 12 characters, then " Sec" / " 秒".
std::string elapsedTimeLine(const std::string& text, int languageFlag);
// Success/failure counter: 1-4 digits padded to 5, 5 unchanged, 6 digits show
// the last 5, 7 or more all of them.
std::string counterText(uint32_t n);
