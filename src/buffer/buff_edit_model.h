// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffer editor's rules without a window: one page of 256 bytes (8 lines
// for a 128-byte chip) of the data buffer as address, data and character
// text, the cursor on a digit or a character, typing into either view,
// scrolling by the scroll bar, the wheel and the keyboard, the two area tabs
// and the goto result. The window shows what this says and forwards clicks
// and keys to it.
#include "buffer/info_line.h"
#include "session/session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Page address of the editor (first byte shown). Kept between openings, so
// the editor reopens at the page last shown.
#define buffCurrentAddr SESSION_VALUE(buffCurrentAddr_)
// Address of the current byte (the cursor); the goto dialog returns its
// address here too.
#define NewbuffCurrentAddr SESSION_VALUE(NewbuffCurrentAddr_)
// Last page address set through the scroll bar (tells up from down).
#define OldvScrollBar1Value SESSION_VALUE(OldvScrollBar1Value_)
// 1 while the window redraws the page; keystrokes are ignored meanwhile.
#define LoadBufTrue SESSION_VALUE(LoadBufTrue_)

// The editor's globals back to program start.
void buff_edit_reset();

namespace buffedit {

constexpr uint32_t bytesPerLine = 16;
constexpr uint32_t pageBytes = 256;
constexpr int dataLineChars = 3 * int(bytesPerLine); // " XX" per byte
// Fixed heading above the three views.
extern const char* const pageHeading;

// The character view's form of a byte: digits, letters and < > ? @ as
// themselves, everything else '.'.
char byteChar(uint8_t b);

// The three views of one page. Lines are joined by '\n'; the last line has
// none. The strings keep their capacity, so redrawing into the same object
// allocates nothing.
struct PageText {
    std::string address; // " 0001_0F00" per line
    std::string data;    // " XX" per byte
    std::string ascii;   // one character per byte
};
// Writes the page of `lines` lines at pageAddr of buf[0, bufSize) into out.
// A line stops at the end of the buffer; lines wholly behind it are left out.
void pageText(const uint8_t* buf, size_t bufSize, uint32_t pageAddr, uint32_t lines, PageText& out);

// Where a caret position of the data view lands: each byte owns the cell
// (space, high digit, low digit) and the character right after the caret
// decides.
struct DataCell {
    int index; // byte in the line, 0..15
    bool low;  // low digit selected (else high)
};
DataCell dataCellAt(int caretColumn);

// The chip facts the editor works with.
struct EditorChip {
    uint32_t chipSize = 0;   // main memory ("Flash")
    uint32_t secRegSize = 0; // security registers behind it
    bool secRegArea = false; // the security register tab is offered
};
EditorChip currentEditorChip(); // devi and wusb

// Shown while a command runs: the worker owns the buffer, the editor only
// shows it.
InfoLine bufferInUseLine();

enum class Area { Flash, SecurityRegisters };

// Cursor moves from the keyboard.
enum class Move { Left, Right, Up, Down, LineStart, LineEnd, PageUp, PageDown, AreaStart, AreaEnd };

class BuffEditModel {
  public:
    // Opening: the Flash tab at buffCurrentAddr (brought into the area),
    // cursor on the page's first byte, Edit mode.
    void open(const EditorChip& chip);

    // The worker owns the buffer while a command runs: every write asks this
    // first. The window passes the mailbox check; without it writes are free.
    void setBufferFree(std::function<bool()> isFree) { bufferFree_ = std::move(isFree); }
    // View mode: read only.
    void setViewOnly(bool on) { viewOnly_ = on; }
    bool viewOnly() const { return viewOnly_; }
    bool writable() const;

    // ---- area and page ------------------------------------------------------
    bool twoTabs() const { return chip_.secRegArea; }
    Area area() const { return area_; }
    void selectArea(Area a);
    // [areaStart, areaEnd) is the area being edited, clamped to the buffer;
    // areaEnd is DevicebuffSize.
    uint32_t areaStart() const { return areaStart_; }
    uint32_t areaEnd() const { return areaEnd_; }
    // Small areas (chips of 256 bytes or less) show one fixed page.
    bool scrolls() const { return areaEnd_ - areaStart_ > pageBytes; }
    uint32_t lines() const { return chip_.chipSize == 128 ? 8 : 16; }
    uint32_t pageAddr() const { return page_; }
    // Scroll bar range: the page addresses the area allows.
    uint32_t scrollMin() const { return areaStart_; }
    uint32_t scrollMax() const;
    void page(PageText& out) const;

    // ---- labels -------------------------------------------------------------
    std::string flashRangeText() const;  // "0000 0000-00FF FFFF"
    std::string secRegRangeText() const; // "0000 0000-0000 0000" when not in use
    std::string currentAddrText() const; // " XXXX XXXX"

    // ---- cursor -------------------------------------------------------------
    uint32_t cursor() const { return page_ + offset_; } // NewbuffCurrentAddr
    bool lowDigit() const { return low_; }
    int cursorLine() const { return int(offset_ / bytesPerLine); }
    int cursorIndex() const { return int(offset_ % bytesPerLine); }
    int dataColumn() const { return 3 * cursorIndex() + (low_ ? 2 : 1); } // the selected digit
    // Clicks (0-based line and column of the caret). In View mode they do
    // nothing.
    void clickData(int line, int column);
    void clickAscii(int line, int column);
    void move(Move m, bool dataView);

    // ---- typing ---------------------------------------------------------------
    // A key typed into the data view. False: refused (not a hexadecimal
    // digit, View mode, the buffer busy, the cursor outside the area), the
    // window redraws the page. True: the selected digit changed and the
    // cursor moved on.
    bool typeHex(char c);
    // A character typed into the character view, as the first byte of its
    // narrow form. False as above.
    bool typeByte(uint8_t b);

    // ---- scrolling --------------------------------------------------------------
    // A new scroll bar value: brought to a line start, kept in the area;
    // returns the page address now shown.
    uint32_t scrollTo(uint32_t value);
    // The wheel, in notches (positive: towards lower addresses). Returns the
    // page address.
    uint32_t wheel(int notches);

    // ---- goto -----------------------------------------------------------------
    // After the goto dialog's OK: the page that shows addr, with the cursor on
    // it. An address beyond the area goes to the start of the area's last
    // page, one below it to the area's start. Returns a line to show, if any.
    std::optional<InfoLine> goTo(uint32_t addr);
    // After its Cancel: the first page of the area.
    void goToCancelled();

  private:
    void setPage(uint32_t p);
    uint32_t clampPage(uint32_t p) const;
    // Moves the cursor to addr (kept in the area), scrolling just enough.
    void reveal(uint32_t addr, bool low);
    uint32_t lastOffset() const; // last cursor offset in the page and the area
    void setOffset(uint32_t off, bool low);
    void publish() const;
    bool editableAt(uint32_t addr) const;

    EditorChip chip_;
    Area area_ = Area::Flash;
    uint32_t areaStart_ = 0, areaEnd_ = 0;
    uint32_t page_ = 0;
    uint32_t offset_ = 0; // cursor in the page
    bool low_ = false;
    bool viewOnly_ = false;
    std::function<bool()> bufferFree_;
};

} // namespace buffedit
