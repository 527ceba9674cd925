// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/chip.h"

#include "common/routines.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace emu {

// Emulates memory chips as byte arrays in RAM, with status registers and a security area beside
// the main array. Text becomes ChipParams through parseChipDescription, and Chip::create checks
// these with refusal before it constructs the class for the kind. The base class overwrites bytes
// freely, as an EEPROM does, while FlashChip and SpiNandChip only clear bits when programming and
// respect protected ranges or bad blocks. Reads and programs wrap at the end of the array, whereas
// erase ranges are clipped to it. The divisions and block indexes rely on the geometry that
// refusal has accepted.
Chip::Chip(ChipParams params) : params_(std::move(params))
{
    mem_.assign(params_.size, 0xFF);
    // Clipped so that sec_ never exceeds securitySpaceSize, since readSecurity copies all of it
    // into a caller's buffer of that size.
    sec_.assign(std::min(params_.secRegSize, securitySpaceSize), 0xFF);
    for (int i = 0; i < 3; ++i)
        status_[i] = i < params_.statusRegs ? params_.statusInit[i] : 0;
}

// Returns null when the parameters can be used, otherwise a fixed text with the reason. Code
// further down divides by these sizes without testing them again.
const char* Chip::refusal(const ChipParams& p)
{
    if (p.size == 0) return "chip size is 0";
    if (p.size > (512u << 20)) return "chip size above 512 MiB";
    if (p.statusRegs > 3) return "more than three status registers";
    if (p.secRegSize > securitySpaceSize) return "security registers above 8 KiB";
    switch (p.kind) {
    case ChipKind::SpiNor:
    case ChipKind::Mcu:
        // The zero test must come first, as it keeps the remainder from dividing by zero. The NAND
        // case below is ordered the same way.
        if (p.sectorSize == 0 || p.size % p.sectorSize) return "size is not a whole number of sectors";
        return nullptr;
    case ChipKind::SpiNand:
        if (p.blockSize == 0 || p.pageSize == 0 || p.blockSize % p.pageSize || p.size % p.blockSize)
            return "NAND size, block and page do not fit";
        // Block numbers start at 0: a 128 MiB chip with 128 KiB blocks has 1024 of them, so 1023
        // passes and 1024 is refused. The SpiNandChip constructor indexes its table with these
        // numbers unchecked.
        for (uint32_t b : p.badBlocks)
            if (b >= p.size / p.blockSize) return "bad block beyond the chip";
        return nullptr;
    case ChipKind::I2cEeprom:
    case ChipKind::MicrowireEeprom:
        return nullptr;
    }
    return "unknown chip kind";
}

std::unique_ptr<Chip> Chip::create(const ChipParams& p, std::string* error)
{
    // error may be null when the caller doesn't want the reason; the null result alone tells of
    // the refusal.
    if (const char* why = refusal(p)) {
        if (error) *error = why;
        return nullptr;
    }
    switch (p.kind) {
    case ChipKind::SpiNor:
    case ChipKind::Mcu:
        return std::make_unique<FlashChip>(p);
    case ChipKind::SpiNand:
        return std::make_unique<SpiNandChip>(p);
    case ChipKind::I2cEeprom:
        return std::make_unique<I2cEepromChip>(p);
    case ChipKind::MicrowireEeprom:
        return std::make_unique<MicrowireEepromChip>(p);
    }
    return nullptr;
}

namespace {
// Addresses wrap at the end of the array, as a chip's address counter does:
// calls step(array offset, data offset, count) over the runs that do not wrap.
template <typename Step> void forEachRun(uint32_t addr, size_t len, uint32_t size, Step step)
{
    size_t done = 0;
    // With a size of 0x1000, four bytes at 0xFFE become step(0xFFE, 0, 2) and step(0, 2, 2). A
    // length above the chip size goes round more than once. The size must not be 0.
    uint32_t at = addr % size;
    while (done < len) {
        const size_t run = std::min<size_t>(len - done, size - at);
        step(at, done, run);
        done += run;
        at = 0;
    }
}
} // namespace

void Chip::read(uint32_t addr, uint8_t* out, size_t len) const
{
    forEachRun(addr, len, size(),
               [&](uint32_t at, size_t from, size_t run) { std::memcpy(out + from, mem_.data() + at, run); });
}

// Replaces the old bytes without an earlier erase and can't fail. Flash kinds have their own
// version that only clears bits.
bool Chip::program(uint32_t addr, const uint8_t* data, size_t len)
{
    forEachRun(addr, len, size(), [&](uint32_t at, size_t from, size_t run) {
        std::memcpy(mem_.data() + at, data + from, run);
    });
    return true;
}

bool Chip::eraseAll()
{
    std::fill(mem_.begin(), mem_.end(), 0xFF);
    return true;
}

// Returns the number of bytes in the units it erased, blank units not counted. The end is
// exclusive, but a unit that is touched at all is erased whole: with 4 KiB sectors, 0x1800 to
// 0x2001 covers the sectors at 0x1000 and 0x2000.
int64_t Chip::eraseNonBlank(uint32_t start, uint32_t end)
{
    // Flash erases whole sectors; EEPROM-like chips erase byte by byte.
    const uint32_t unit = (kind() == ChipKind::SpiNor || kind() == ChipKind::Mcu) ? params_.sectorSize : 1;
    end = std::min(end, size());
    int64_t erased = 0;
    for (uint32_t s = start - start % unit; s < end; s += unit) {
        auto first = mem_.begin() + s;
        auto last = mem_.begin() + std::min<uint64_t>(uint64_t(s) + unit, size());
        if (std::any_of(first, last, [](uint8_t b) { return b != 0xFF; })) {
            std::fill(first, last, 0xFF);
            erased += last - first;
        }
    }
    return erased;
}

std::array<uint8_t, 3> Chip::jedecId() const
{
    // Low byte first, so an id of 0x1840EF is answered as EF 40 18.
    return {uint8_t(params_.id), uint8_t(params_.id >> 8), uint8_t(params_.id >> 16)};
}

std::array<uint8_t, 2> Chip::manufDeviceId() const
{
    // A non-zero id90 is used as given; zero means it is derived from id. For 0x1840EF the top
    // byte 0x18 less one is 0x17, which gives 0x17EF and the answer EF 17.
    uint32_t v = params_.id90;
    if (v == 0) {
        // A two-byte catalogue ID is already the 0x90 answer; a JEDEC ID gives
        // the manufacturer and one less than its capacity byte (Winbond style).
        v = (params_.id >> 16) == 0 ? params_.id
                                    : (params_.id & 0xFF) | (uint32_t(uint8_t((params_.id >> 16) - 1)) << 8);
    }
    return {uint8_t(v), uint8_t(v >> 8)};
}

std::array<uint8_t, 8> Chip::uniqueId() const
{
    // A uid of zero means none was given, so zero itself can't be set as the unique ID.
    uint64_t v = params_.uid;
    if (v == 0) {
        // A fixed, repeatable value per chip description (FNV-1a of ID and size).
        v = 0xcbf29ce484222325ull;
        // Both values are hashed as eight bytes, low byte first, ID before size. Another order or
        // width would change the derived IDs, and two chips with the same ID and size share one.
        for (uint64_t x : {uint64_t(params_.id), uint64_t(params_.size)}) {
            for (int i = 0; i < 8; ++i) {
                v ^= (x >> (8 * i)) & 0xFF;
                v *= 0x100000001b3ull;
            }
        }
    }
    // The highest byte goes out first: 0x0102030405060708 is answered as 01 02 up to 08.
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(v >> (56 - 8 * i));
    return out;
}

uint8_t Chip::statusReg(int index) const
{
    // An index out of range reads as 0, the same as a register the chip doesn't have, which the
    // constructor set to 0.
    return index >= 0 && index < 3 ? status_[index] : 0;
}

void Chip::writeStatusRegs(const uint8_t values[3])
{
    // BUSY (bit 0) and WEL (bit 1) of an SPI flash's first status register
    // are the part's own: a write leaves them as the part set them.
    const uint8_t own = kind() == ChipKind::SpiNor ? statusOwnBits : 0;
    // On SPI NOR, writing 0x1D over a status of 0x02 stores 0x1E: bits 2 to 4 come from the write,
    // bits 0 and 1 from the old value. Registers past statusRegs are neither read from values nor
    // changed.
    for (int i = 0; i < params_.statusRegs && i < 3; ++i)
        status_[i] = i == 0 ? uint8_t((values[i] & ~own) | (status_[i] & own)) : values[i];
}

void Chip::readSecurity(uint8_t* out) const
{
    // out must hold securitySpaceSize bytes whatever the chip has; the part beyond its own
    // registers reads as erased.
    std::memset(out, 0xFF, securitySpaceSize);
    std::copy(sec_.begin(), sec_.end(), out);
}

void Chip::programSecurity(const uint8_t* data, size_t len)
{
    // Starts at the first security byte and only clears bits, so eraseSecurity must come before
    // bits can be set again. Data past the chip's registers is dropped without an error.
    for (size_t i = 0; i < len && i < sec_.size(); ++i)
        sec_[i] &= data[i];
}

void Chip::eraseSecurity()
{
    std::fill(sec_.begin(), sec_.end(), 0xFF);
}

bool Chip::blockIsGood(uint32_t) const
{
    return true;
}

uint32_t Chip::blockCount() const
{
    // Zero for other kinds keeps loops over blocks from running and avoids dividing by a block
    // size that refusal didn't check for them.
    return kind() == ChipKind::SpiNand ? size() / params_.blockSize : 0;
}

// A failure before the read leaves the array as it was; one found during or after the read has
// already overwritten it.
bool Chip::loadImage(const std::string& path, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    auto larger = [&] {
        if (error) *error = path + " is larger than the chip";
        return false;
    };
    // A file larger than the chip is refused before anything is read.
    std::error_code ec;
    // When the size can't be had, ec is set and the decision is left to the check after the read.
    const uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (!ec && fileSize > size()) return larger();
    // The image goes straight into the array: a large chip's image is not
    // staged in a second buffer of its size first.
    f.read(reinterpret_cast<char*>(mem_.data()), std::streamsize(mem_.size()));
    // A short file ends the read with the end-of-file and fail bits, which is fine here. Only
    // bad() stands for a real read error, and gcount tells how much arrived.
    const size_t got = size_t(f.gcount());
    if (f.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    // Something that is not a regular file tells its size only by reading.
    if (got == mem_.size() && f.peek() != std::ifstream::traits_type::eof()) return larger();
    // A shorter image leaves the rest erased, as a part fresh from the reel.
    std::fill(mem_.begin() + got, mem_.end(), 0xFF);
    // The image has just overwritten the bad blocks too, so their zero filling is put back last.
    for (uint32_t b = 0; b < blockCount(); ++b)
        if (!blockIsGood(b))
            std::fill_n(mem_.begin() + size_t(b) * params_.blockSize, params_.blockSize, 0x00);
    return true;
}

bool Chip::saveImage(const std::string& path) const
{
    return replaceFileAtomically(path, mem_.data(), mem_.size());
}

// Gives the range as first up to but not including end, both 0 when the block-protect bits select
// nothing. The complement bit isn't applied here; isProtected and anyProtected do that.
void FlashChip::protectedRange(uint32_t& first, uint32_t& end) const
{
    first = end = 0;
    if (kind() != ChipKind::SpiNor || params_.statusRegs == 0) return;
    const uint8_t sr1 = status_[0];
    // Bits 2 to 4 choose the length: 0 is none and 7 the whole array. On a 16 MiB chip a value of
    // 1 without SEC gives 256 KiB, at the top from 0xFC0000 to 0x1000000.
    const uint32_t bp = (sr1 >> 2) & 7;
    if (bp == 0) return;
    uint64_t len = size();
    if (bp != 7) {
        // SEC: 4 KiB sectors (up to 32 KiB); else 1/64 of the array doubling per step.
        len = (sr1 & 0x40) ? std::min<uint64_t>(4096ull << (bp - 1), 32768)
                           : (uint64_t(size()) / 64) << (bp - 1);
        // Matters for SEC lengths on very small chips. Without it the subtraction for a top range
        // would go below zero.
        len = std::min<uint64_t>(len, size());
    }
    const bool bottom = (sr1 & 0x20) != 0;
    first = bottom ? 0 : uint32_t(size() - len);
    end = bottom ? uint32_t(len) : size();
}

bool FlashChip::isProtected(uint32_t addr) const
{
    uint32_t first, end;
    protectedRange(first, end);
    // Bit 6 of the second status register turns the selection round. An empty range then means
    // that the whole chip is protected, and a full range that none of it is.
    const bool cmp = kind() == ChipKind::SpiNor && params_.statusRegs >= 2 && (status_[1] & 0x40);
    const bool inside = addr >= first && addr < end;
    return cmp ? !inside : inside;
}

bool FlashChip::anyProtected() const
{
    uint32_t first, end;
    protectedRange(first, end);
    const bool cmp = kind() == ChipKind::SpiNor && params_.statusRegs >= 2 && (status_[1] & 0x40);
    // Must agree with isProtected: under the complement, only a range covering the whole chip
    // leaves nothing protected.
    return cmp ? !(first == 0 && end == size()) : end > first;
}

bool FlashChip::program(uint32_t addr, const uint8_t* data, size_t len)
{
    // Programming only clears bits; protected bytes stay as they are.
    const bool guarded = anyProtected();
    bool ok = true;
    forEachRun(addr, len, size(), [&](uint32_t at, size_t from, size_t run) {
        uint8_t* cell = mem_.data() + at;
        for (size_t i = 0; i < run; ++i) {
            if (guarded && isProtected(at + uint32_t(i))) {
                // A 0xFF byte would clear nothing, so it doesn't count as a failure on a protected
                // cell. Bytes outside the range are still programmed when others are refused.
                if (data[from + i] != 0xFF) ok = false;
                continue;
            }
            // A cell of 0xF0 programmed with 0x3C becomes 0x30; bits already 0 need an erase to
            // return to 1.
            cell[i] &= data[from + i];
        }
    });
    return ok;
}

bool FlashChip::eraseAll()
{
    // One protected byte refuses the whole chip erase, and nothing is changed.
    if (anyProtected()) return false;
    return Chip::eraseAll();
}

int64_t FlashChip::eraseNonBlank(uint32_t start, uint32_t end)
{
    if (!anyProtected()) return Chip::eraseNonBlank(start, end);
    // Sectors in the protected range are left alone; one that needed erasing fails the erase.
    const uint32_t unit = params_.sectorSize;
    end = std::min(end, size());
    int64_t erased = 0;
    bool refused = false;
    for (uint32_t s = start - start % unit; s < end; s += unit) {
        auto first = mem_.begin() + s;
        auto last = mem_.begin() + std::min<uint64_t>(uint64_t(s) + unit, size());
        // Tested before the protection, so a sector that is already blank can't make the erase
        // fail.
        if (std::all_of(first, last, [](uint8_t b) { return b == 0xFF; })) continue;
        if (isProtected(s)) {
            refused = true;
            continue;
        }
        std::fill(first, last, 0xFF);
        erased += last - first;
    }
    // -1 keeps a refusal apart from 0, which means there was nothing to erase. Unprotected sectors
    // have been erased even when -1 is returned.
    return refused ? -1 : erased;
}

SpiNandChip::SpiNandChip(ChipParams params) : Chip(std::move(params))
{
    // One flag per block, sized before the loop below marks entries. A block listed twice is
    // simply marked twice.
    bad_.assign(blockCount(), 0);
    for (uint32_t b : params_.badBlocks) {
        bad_[b] = 1;
        // A factory bad block carries a non-0xFF marker; its data is junk.
        std::fill_n(mem_.begin() + size_t(b) * params_.blockSize, params_.blockSize, 0x00);
    }
}

bool SpiNandChip::blockIsGood(uint32_t block) const
{
    // A number past the last block counts as bad, which also keeps the index inside the table.
    return block < bad_.size() && !bad_[block];
}

bool SpiNandChip::program(uint32_t addr, const uint8_t* data, size_t len)
{
    // Page by page, as the part takes them: a page only clears bits; a page
    // of a bad block is refused (a program failure) unless it clears nothing.
    const uint32_t page = params_.pageSize;
    bool ok = true;
    forEachRun(addr, len, size(), [&](uint32_t at, size_t from, size_t run) {
        while (run) {
            // Stops at the page boundary: with 2048-byte pages, a write at 2000 takes 48 bytes
            // first and then goes on page by page. Blocks are whole pages, so each piece lies in
            // one block and a single check of that block is enough.
            const size_t n = std::min<size_t>(run, page - at % page);
            const uint8_t* src = data + from;
            if (!blockIsGood(at / params_.blockSize)) {
                if (!std::all_of(src, src + n, [](uint8_t b) { return b == 0xFF; })) ok = false;
            } else {
                uint8_t* cell = mem_.data() + at;
                for (size_t i = 0; i < n; ++i)
                    cell[i] &= src[i];
            }
            at += uint32_t(n);
            from += n;
            run -= n;
        }
    });
    return ok;
}

bool SpiNandChip::eraseAll()
{
    // Bad blocks keep their contents, and the erase still reports success.
    for (uint32_t b = 0; b < blockCount(); ++b)
        if (blockIsGood(b))
            std::fill_n(mem_.begin() + size_t(b) * params_.blockSize, params_.blockSize, 0xFF);
    return true;
}

int64_t SpiNandChip::eraseNonBlank(uint32_t start, uint32_t end)
{
    end = std::min(end, size());
    int64_t erased = 0;
    const uint32_t bs = params_.blockSize;
    for (uint32_t s = start - start % bs; s < end; s += bs) {
        // Bad blocks are passed over without failing the call, unlike protected sectors in
        // FlashChip, so the result is never negative.
        if (!blockIsGood(s / bs)) continue;
        auto first = mem_.begin() + s;
        // No clipping is needed, because the chip size is a whole number of blocks.
        if (std::any_of(first, first + bs, [](uint8_t b) { return b != 0xFF; })) {
            std::fill_n(first, bs, 0xFF);
            erased += bs;
        }
    }
    return erased;
}

bool SpiNandChip::eraseBlock(uint32_t block)
{
    // Fails for a bad block and for a number past the end. A good block is filled without a check
    // for blankness.
    if (!blockIsGood(block)) return false;
    std::fill_n(mem_.begin() + size_t(block) * params_.blockSize, params_.blockSize, 0xFF);
    return true;
}

std::array<uint8_t, 3> SpiNandChip::jedecId() const
{
    return Chip::jedecId();
}

bool I2cEepromChip::program(uint32_t addr, const uint8_t* data, size_t len)
{
    // The page size plays no part here: any length is written in one go and wraps only at the end
    // of the array.
    return Chip::program(addr, data, len);
}

bool MicrowireEepromChip::program(uint32_t addr, const uint8_t* data, size_t len)
{
    return Chip::program(addr, data, len);
}

// Gives the capacity in bytes from the third ID byte, or 0 when the maker or the code isn't known
// here.
uint32_t jedecCapacity(const std::array<uint8_t, 3>& id)
{
    // Makers whose serial NOR parts number their capacity so: Winbond,
    // GigaDevice, Macronix, ISSI, Micron/ST/XMC, EON, Puya, Boya, Zbit, XTX.
    // Older Spansion and Intel parts count in other steps.
    switch (id[0]) {
    case 0xEF:
    case 0xC8:
    case 0xC2:
    case 0x9D:
    case 0x20:
    case 0x1C:
    case 0x85:
    case 0x68:
    case 0x5E:
    case 0x0B:
        break;
    default:
        return 0;
    }
    const uint8_t code = id[2];
    // The code is the power of two: 0x18 gives 1 << 24, which is 16 MiB.
    if (code >= 0x10 && code <= 0x1F) return 1u << code;
    // The numbering jumps here, so 6 is taken off: 0x20 gives 1 << 26 or 64 MiB, and 0x22 gives
    // 256 MiB.
    if (code >= 0x20 && code <= 0x22) return 1u << (code - 6);
    return 0;
}

// ---- description text ------------------------------------------------------

static bool parseNumber(const std::string& s, uint64_t& out)
{
    if (s.empty()) return false;
    std::string t = s;
    uint64_t mul = 1;
    // K, M and G aren't hexadecimal digits, so a suffix can't be confused with the number: "0x10K"
    // is 16 times 1024. The cast is needed because toupper is undefined for negative values.
    const char last = char(std::toupper(static_cast<unsigned char>(t.back())));
    if (last == 'K' || last == 'M' || last == 'G') {
        mul = last == 'K' ? 1024ull : last == 'M' ? 1024ull * 1024 : 1024ull * 1024 * 1024;
        t.pop_back();
    }
    if (t.empty()) return false;
    size_t used = 0;
    try {
        // Base 0 reads 0x as hexadecimal and a leading 0 as octal, so "010" is 8. stoull throws
        // when there are no digits or the value is too large, and that becomes false.
        out = std::stoull(t, &used, 0) * mul;
    } catch (...) {
        return false;
    }
    // Refuses trailing text, such as "12x", where stoull stops after two characters.
    return used == t.size();
}

bool parseChipDescription(const std::string& text, ChipParams& out, std::string* error)
{
    // Filled apart from out, so a failed parse leaves the caller's parameters alone. Only the text
    // is checked here; whether the sizes fit together is decided by Chip::refusal.
    ChipParams p;
    std::stringstream ss(text);
    std::string item;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    while (std::getline(ss, item, ',')) {
        if (item.empty()) continue;
        // Split at the first '=', so a name may hold further ones but no comma.
        const auto eq = item.find('=');
        if (eq == std::string::npos) return fail("chip description item without '=': " + item);
        const std::string key = item.substr(0, eq), val = item.substr(eq + 1);
        uint64_t n = 0;
        if (key == "kind") {
            if (val == "nor")
                p.kind = ChipKind::SpiNor;
            else if (val == "nand")
                p.kind = ChipKind::SpiNand;
            else if (val == "i2c")
                p.kind = ChipKind::I2cEeprom;
            else if (val == "mw")
                p.kind = ChipKind::MicrowireEeprom;
            else if (val == "mcu")
                p.kind = ChipKind::Mcu;
            else
                return fail("unknown chip kind: " + val);
        } else if (key == "name") {
            p.name = val;
        } else if (key == "bad") {
            std::stringstream bs(val);
            std::string b;
            // Numbers are parted by ':' because the comma ends the item: "bad=3:17" adds blocks 3
            // and 17. A repeated bad item adds to the list, while other keys keep their last
            // value.
            while (std::getline(bs, b, ':')) {
                if (!parseNumber(b, n) || n > 0xFFFFFFFFu) return fail("bad block number: " + b);
                p.badBlocks.push_back(uint32_t(n));
            }
        } else {
            if (!parseNumber(val, n)) return fail("not a number: " + item);
            // The unique ID has 64 bits, so it is taken before the 32-bit limit below.
            if (key == "uid") {
                p.uid = n;
                continue;
            }
            if (n > 0xFFFFFFFFu) return fail("number too large: " + item);
            // Byte-sized fields are capped at 255 below instead of being cut to their low byte:
            // sr=256 becomes 255, which refusal rejects, and not a valid 0.
            const uint32_t v = uint32_t(n);
            if (key == "id")
                p.id = v;
            else if (key == "id90")
                p.id90 = v;
            else if (key == "size")
                p.size = v;
            else if (key == "sec")
                p.secRegSize = v;
            else if (key == "sr")
                p.statusRegs = uint8_t(std::min<uint32_t>(v, 255));
            else if (key == "page")
                p.pageSize = v;
            else if (key == "spare")
                p.spareSize = v;
            else if (key == "block")
                p.blockSize = v;
            else if (key == "sector")
                p.sectorSize = v;
            else if (key == "volt")
                p.voltage = uint8_t(std::min<uint32_t>(v, 255));
            else if (key == "idcmd")
                p.idCommand = uint8_t(std::min<uint32_t>(v, 255));
            else if (key == "mute")
                p.mute = v != 0;
            else
                return fail("unknown chip description key: " + key);
        }
    }
    out = p;
    return true;
}

} // namespace emu
