// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffer editor's goto, fill and copy rules: the goto dialog's fixed
// address field with its digit stepping, the fill of the main memory area,
// and the copy of a range with its address checks. The dialogs show and
// forward; every byte they change goes through here.
#include "buffer/info_line.h"
#include "session/session.h"

#include <cstdint>
#include <string>

// The address the goto dialog has entered so far, and the position (0-based)
// of its current digit in the field.
#define gototempaddr SESSION_VALUE(gototempaddr_)
#define gotoTxtaddr SESSION_VALUE(gotoTxtaddr_)

namespace buffedit {

// "  XXXX XXXX": digits at positions 2-5 and 7-10. A key replaces the
// current digit and steps to the next; anything but a hexadecimal digit
// leaves the field as it was.
class GotoField {
  public:
    GotoField(); // "  0000 0000", first digit current, address 0
    const std::string& text() const { return text_; }
    uint32_t address() const { return gototempaddr; }
    int digit() const { return int(gotoTxtaddr); }
    // A click: the caret position picks the digit.
    void click(int caret);
    // A typed key; false when refused.
    bool type(char c);
    void left();
    void right();

  private:
    std::string text_;
};

// Reads an address typed as 'XXXX XXXX' or as up to 8 plain digits, either
// case, spaces around ignored. False for anything else.
bool parseHexAddress(const std::string& text, uint32_t& value);

// The fill: "FF" sets the main memory area (wusb.chipSize bytes) to 0xFF,
// "00" to 0x00, either case. Any other text is refused with the line
// returned and nothing changes. The security registers are never filled.
// bufferFree: no command in the mailbox (else the worker owns the buffer and
// both refuse).
struct FillResult {
    bool filled = false;
    InfoLine status;
};
FillResult fillMainArea(const std::string& valueText, bool bufferFree = true);

// The copy: bytes [start, end) to dest, lowest address first. Refused with
// its status line when start = end, start > end, dest lies inside the range
// after its first byte, a text is not an address, or the source or the
// destination reaches beyond areaEnd (the end of the area being edited,
// never beyond the buffer). Success has the status "copy = OK!".
struct CopyResult {
    bool copied = false;
    InfoLine status;
};
CopyResult copyRange(const std::string& startText, const std::string& endText, const std::string& destText,
                     uint32_t areaEnd, bool bufferFree = true);

} // namespace buffedit
