// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/buff_edit_model.h"

#include "buffer/buffer_sums.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"
#include "common/wusb.h"

#include <algorithm>

void buff_edit_reset()
{
    buffCurrentAddr = 0;
    NewbuffCurrentAddr = 0;
    OldvScrollBar1Value = 0;
    LoadBufTrue = 0;
}

namespace buffedit {

const char* const pageHeading = "  Address   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F     ASCII";

namespace {
constexpr char hexDigits[] = "0123456789ABCDEF";
// Highest page start that still leaves a full page inside the buffer.
constexpr uint32_t lastPageStart = uint32_t(UserBuffSize - pageBytes);

// Takes 64 bits so that a sum such as flash size plus register size can be limited before it is
// narrowed.
uint32_t clampToBuffer(uint64_t v)
{
    return uint32_t(std::min<uint64_t>(v, UserBuffSize));
}

// Knows upper case only; typeHex folds its input before calling.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string rangeText(uint32_t first, uint32_t last)
{
    return sizeText(first) + "-" + sizeText(last);
}
} // namespace

char byteChar(uint8_t b)
{
    bool shown = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '<' ||
                 b == '>' || b == '?' || b == '@';
    return shown ? char(b) : '.';
}

void pageText(const uint8_t* buf, size_t bufSize, uint32_t pageAddr, uint32_t lines, PageText& out)
{
    out.address.clear();
    out.data.clear();
    out.ascii.clear();
    for (uint32_t l = 0; l < lines; ++l) {
        size_t a = size_t(pageAddr) + l * bytesPerLine;
        if (a >= bufSize) break;
        // The break goes before each line but the first, so the text has no empty last line.
        if (l) {
            out.address += '\n';
            out.data += '\n';
            out.ascii += '\n';
        }
        char addr[10] = {' '};
        // Eight digits with an underscore in the middle; the shift stays put on the underscore
        // pass, so no digit is lost. 0x12340 becomes " 0001_2340".
        for (int i = 0, shift = 28; i < 9; ++i) {
            if (i == 4) {
                addr[1 + i] = '_';
                continue;
            }
            addr[1 + i] = hexDigits[(a >> shift) & 0xF];
            shift -= 4;
        }
        out.address.append(addr, sizeof addr);
        // The last line is shorter when the buffer ends inside it, which keeps the read in bounds.
        size_t n = std::min<size_t>(bytesPerLine, bufSize - a);
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = buf[a + i];
            const char cell[3] = {' ', hexDigits[b >> 4], hexDigits[b & 0xF]};
            out.data.append(cell, 3);
            out.ascii += byteChar(b);
        }
    }
}

DataCell dataCellAt(int caretColumn)
{
    int c = std::clamp(caretColumn, 0, dataLineChars - 1);
    // Each byte takes three columns: space, high digit, low digit. Column 5 is the low digit of
    // byte 1; column 3, a space, selects its high digit.
    return {c / 3, c % 3 == 2};
}

EditorChip currentEditorChip()
{
    return {uint32_t(devi.chipSize), uint32_t(wusb.secRegSize), wusb.secRegArea == 1};
}

InfoLine bufferInUseLine()
{
    return {"Operation running: the buffer is read only!", "操作进行中: 缓冲区只读!", InfoColour::Red};
}

// ---------------------------------------------------------------------------

void BuffEditModel::open(const EditorChip& chip)
{
    chip_ = chip;
    viewOnly_ = false;
    area_ = Area::Flash;
    areaStart_ = 0;
    areaEnd_ = clampToBuffer(chip.chipSize);
    // Resumes at the page last published. The area limits must be set before this, because
    // clampPage reads them.
    page_ = clampPage(buffCurrentAddr);
    OldvScrollBar1Value = page_;
    offset_ = 0;
    low_ = false;
    publish();
}

bool BuffEditModel::writable() const
{
    // With no bufferFree_ callback set, the buffer counts as free.
    return !viewOnly_ && (!bufferFree_ || bufferFree_());
}

bool BuffEditModel::editableAt(uint32_t addr) const
{
    return addr >= areaStart_ && addr < areaEnd_;
}

void BuffEditModel::selectArea(Area a)
{
    // A refused switch leaves area, page and cursor as they were.
    if (a == Area::SecurityRegisters && !chip_.secRegArea) return;
    area_ = a;
    if (a == Area::Flash) {
        areaStart_ = 0;
        areaEnd_ = clampToBuffer(chip_.chipSize);
    } else {
        // Security registers lie directly behind the flash in the buffer: with a chipSize of
        // 0x800000 and a secRegSize of 768 the area runs from 0x800000 up to, not including,
        // 0x800300.
        areaStart_ = clampToBuffer(chip_.chipSize);
        areaEnd_ = clampToBuffer(uint64_t(chip_.chipSize) + chip_.secRegSize);
    }
    offset_ = 0;
    low_ = false;
    setPage(areaStart_);
    OldvScrollBar1Value = page_;
}

// An area shorter than a page has its own start as the only position.
uint32_t BuffEditModel::scrollMax() const
{
    uint32_t max = areaStart_;
    if (scrolls() && areaEnd_ - areaStart_ >= pageBytes) max = areaEnd_ - pageBytes;
    return std::min(max, lastPageStart);
}

uint32_t BuffEditModel::clampPage(uint32_t p) const
{
    if (!scrolls()) return std::min(areaStart_, lastPageStart);
    // Rounds down to a line start, 0x1237 to 0x1230; the mask works only while bytesPerLine is a
    // power of two.
    p &= ~(bytesPerLine - 1);
    // The lower bound is itself limited because std::clamp needs low <= high, and areaStart_ can
    // exceed the last page start near the buffer's end.
    return std::clamp(p, std::min(areaStart_, scrollMax()), scrollMax());
}

// Last cursor position on the page, cut short where the area ends before the visible lines do.
uint32_t BuffEditModel::lastOffset() const
{
    uint32_t span = lines() * bytesPerLine;
    if (areaEnd_ > page_) span = std::min(span, areaEnd_ - page_);
    return span ? span - 1 : 0;
}

// The offset is kept, so the cursor address moves along with the page unless the area's end forces
// it back.
void BuffEditModel::setPage(uint32_t p)
{
    page_ = clampPage(p);
    offset_ = std::min(offset_, lastOffset());
    publish();
}

void BuffEditModel::setOffset(uint32_t off, bool low)
{
    uint32_t last = lastOffset();
    if (off > last) {
        off = last;
        // A position pulled back to the last byte starts at its high digit.
        low = false;
    }
    offset_ = off;
    low_ = low;
    publish();
}

void BuffEditModel::publish() const
{
    buffCurrentAddr = page_;
    NewbuffCurrentAddr = cursor();
    // Receives the end address of the current area, which for the security registers includes the
    // flash before them.
    DevicebuffSize = areaEnd_;
}

void BuffEditModel::page(PageText& out) const
{
    // Bounded by the buffer, not the area, so bytes past the area can be visible though typing
    // refuses them.
    pageText(UserBuff, UserBuffSize, page_, lines(), out);
}

std::string BuffEditModel::flashRangeText() const
{
    return rangeText(0, chip_.chipSize ? chip_.chipSize - 1 : 0);
}

std::string BuffEditModel::secRegRangeText() const
{
    if (!chip_.secRegArea || chip_.secRegSize == 0) return rangeText(0, 0);
    return rangeText(chip_.chipSize, chip_.chipSize + chip_.secRegSize - 1);
}

std::string BuffEditModel::currentAddrText() const
{
    return " " + sizeText(cursor());
}

void BuffEditModel::clickData(int line, int column)
{
    if (viewOnly_) return;
    DataCell cell = dataCellAt(column);
    uint32_t l = uint32_t(std::clamp(line, 0, int(lines()) - 1));
    setOffset(l * bytesPerLine + uint32_t(cell.index), cell.low);
}

void BuffEditModel::clickAscii(int line, int column)
{
    if (viewOnly_) return;
    uint32_t l = uint32_t(std::clamp(line, 0, int(lines()) - 1));
    setOffset(l * bytesPerLine + uint32_t(std::clamp(column, 0, int(bytesPerLine) - 1)), false);
}

// Scrolls only as far as needed: a target above the page becomes the top line, one below becomes
// the bottom line. The page has to move first, since the offset is measured from it.
void BuffEditModel::reveal(uint32_t addr, bool low)
{
    if (areaEnd_ <= areaStart_) return;
    addr = std::clamp(addr, areaStart_, areaEnd_ - 1);
    uint32_t span = lines() * bytesPerLine;
    if (addr < page_)
        setPage(addr);
    else if (addr - page_ >= span)
        setPage((addr & ~(bytesPerLine - 1)) - (span - bytesPerLine));
    setOffset(addr >= page_ ? addr - page_ : 0, low);
    OldvScrollBar1Value = page_;
}

// In the data view each byte has two stops, so Left from a high digit lands on the previous byte's
// low digit. The ASCII view passes dataView false and moves by whole bytes.
void BuffEditModel::move(Move m, bool dataView)
{
    if (areaEnd_ <= areaStart_) return;
    uint32_t at = cursor();
    bool low = dataView && low_;
    switch (m) {
    case Move::Left:
        if (low) return reveal(at, false);
        if (at > areaStart_) reveal(at - 1, dataView);
        return;
    case Move::Right:
        if (dataView && !low) return reveal(at, true);
        if (at + 1 < areaEnd_) reveal(at + 1, false);
        return;
    case Move::Up:
        if (at >= areaStart_ + bytesPerLine) reveal(at - bytesPerLine, low);
        return;
    case Move::Down:
        // Widened to 64 bits so the addition cannot wrap.
        if (uint64_t(at) + bytesPerLine < areaEnd_) reveal(at + bytesPerLine, low);
        return;
    case Move::LineStart:
        return reveal(at - uint32_t(cursorIndex()), false);
    case Move::LineEnd:
        return reveal(at - uint32_t(cursorIndex()) + bytesPerLine - 1, dataView);
    case Move::PageUp:
        setPage(page_ >= areaStart_ + pageBytes ? page_ - pageBytes : areaStart_);
        // Uses the address saved before setPage, which has already shifted the cursor; page and
        // cursor thus move the same distance and the row is kept unless a limit intervenes.
        return reveal(at >= areaStart_ + pageBytes ? at - pageBytes : areaStart_, low);
    case Move::PageDown:
        setPage(page_ + pageBytes);
        return reveal(uint32_t(std::min<uint64_t>(uint64_t(at) + pageBytes, areaEnd_ - 1)), low);
    case Move::AreaStart:
        setPage(areaStart_);
        return reveal(areaStart_, false);
    case Move::AreaEnd:
        setPage(scrollMax());
        return reveal(areaEnd_ - 1, false);
    }
}

bool BuffEditModel::typeHex(char c)
{
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    int v = hexDigitValue(c);
    uint32_t at = cursor();
    if (v < 0 || !writable() || !editableAt(at)) return false;
    uint8_t& b = UserBuff[at];
    // Replaces one half and keeps the other: on 0x3C, typing A gives 0xAC, then 5 gives 0xA5.
    b = low_ ? uint8_t((b & 0xF0) | v) : uint8_t((v << 4) | (b & 0x0F));
    if (!low_)
        low_ = true;
    else if (offset_ < lastOffset())
        setOffset(offset_ + 1, false);
    publish();
    return true;
}

bool BuffEditModel::typeByte(uint8_t value)
{
    uint32_t at = cursor();
    if (!writable() || !editableAt(at)) return false;
    UserBuff[at] = value;
    if (offset_ < lastOffset()) setOffset(offset_ + 1, false);
    publish();
    return true;
}

uint32_t BuffEditModel::scrollTo(uint32_t value)
{
    if (!scrolls()) return page_;
    uint32_t v = value;
    const uint32_t lineStart = v & ~(bytesPerLine - 1);
    if (v < OldvScrollBar1Value)
        v = lineStart;
    else if (v > OldvScrollBar1Value)
        v = (v - lineStart == 1) ? lineStart + bytesPerLine : lineStart;
    if (area_ == Area::Flash) {
        // In the flash area, a value at or past the chip's end goes to address 0.
        if (v >= chip_.chipSize) v = 0;
    } else if (v <= chip_.chipSize) {
        v = chip_.chipSize;
    }
    setPage(v);
    OldvScrollBar1Value = page_;
    return page_;
}

uint32_t BuffEditModel::wheel(int notches)
{
    if (!scrolls()) return page_;
    uint32_t p = page_;
    // Surplus notches are dropped at the area's limits: three up from 0x20 with the area at 0 stop
    // at 0x00 after two.
    for (; notches > 0 && p >= areaStart_ + bytesPerLine; --notches)
        p -= bytesPerLine;
    for (; notches < 0 && p + bytesPerLine <= scrollMax(); ++notches)
        p += bytesPerLine;
    page_ = std::clamp(p, areaStart_, scrollMax());
    offset_ = std::min(offset_, lastOffset());
    OldvScrollBar1Value = page_;
    publish();
    return page_;
}

std::optional<InfoLine> BuffEditModel::goTo(uint32_t addr)
{
    // An area the buffer has no room for has nothing to go to.
    if (areaEnd_ <= areaStart_)
        return InfoLine{
            "Goto address is beyond the data buffer (" + rangeText(0, uint32_t(UserBuffSize - 1)) + ")!",
            "定位地址超出数据缓冲区 (" + rangeText(0, uint32_t(UserBuffSize - 1)) + ")!", InfoColour::Red};
    // Beyond the area the address becomes the start of its last page (0 for
    // an area of one page or less); below it, the area's first address.
    if (addr >= areaEnd_)
        addr = areaEnd_ - areaStart_ <= pageBytes ? areaStart_ : areaEnd_ - pageBytes;
    else if (addr < areaStart_)
        addr = areaStart_;
    setPage(addr);
    OldvScrollBar1Value = page_;
    setOffset(addr - page_, false);
    return std::nullopt;
}

// Cancelling does not restore the earlier position; the cursor goes to the start of the current
// area.
void BuffEditModel::goToCancelled()
{
    offset_ = 0;
    low_ = false;
    setPage(areaStart_);
    OldvScrollBar1Value = page_;
}

} // namespace buffedit
