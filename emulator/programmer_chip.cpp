// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/programmer.h"

#include "common/chip_type.h"
#include "common/serial_counter.h"
#include "common/wusb.h"
#include "emulator/nand_layout.h"
#include "emulator/programmer_internal.h"
#include "emulator/programmer_replies.h"
#include "link/protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace emu {

using namespace detail;

// ---- chip helpers ---------------------------------------------------------------

namespace {

// The bus a chip-family application drives: 1 SPI (NOR and NAND), 2 I2C,
// 3 MicroWire, 4 the MCU's own interface; 0 for no known chip type.
int busOf(uint8_t chipType)
{
    switch (chipType) {
    case chipTypeSpiNor:
    case chipTypeSpiNand:
        return 1;
    case chipTypeI2cEeprom:
        return 2;
    case chipTypeMicroWire:
        return 3;
    case chipTypeMcu:
        return 4;
    default:
        return 0;
    }
}

bool nandGeometryUsable(const wusb_def& w)
{
    const uint32_t page = w.nandPageSize, block = w.nandBlockSize;
    return (page == 2048 || page == 4096) && w.nandSpareSize != 0 && block != 0 && block % page == 0 &&
           w.chipSize % block == 0;
}

} // namespace

const wusb_def* Programmer::record() const
{
    return settings_.size() == usbSettingsLen ? &record_ : nullptr;
}

const char* Programmer::prepareRefusal() const
{
    const wusb_def* w = record();
    if (!w) return "no settings record";
    if (busOf(w->chipType) == 0) return "settings record names no chip type";
    if (w->chipSize == 0) return "settings record names no chip size";
    if (!chip_) return "no chip in the socket";
    // The application probes its own bus; a chip on another one never answers.
    if (busOf(w->chipType) != busOf(uint8_t(chip_->kind())))
        return "no chip answers on the bus of the settings";
    return nullptr;
}

uint8_t Programmer::supplyVoltage() const
{
    const uint8_t v = workVoltage_ ? workVoltage_ : record() ? record_.voltageCode : 0;
    switch (v) {
    case 15:
    case 18:
    case 20:
    case 25:
    case 30:
    case 33:
    case 35:
    case 40:
    case 45:
    case 50:
        return v;
    default:
        return defaultWorkVoltage; // the regulator's setting for any other code
    }
}

bool Programmer::chipAnswers() const
{
    if (!chip_ || chip_->params().mute) return false;
    // Under-powered the part stays in power-on reset; over-powered it is out
    // of its ratings and answers nothing sensible either.
    const int rated = chip_->params().voltage;
    return rated == 0 || 10 * std::abs(int(supplyVoltage()) - rated) <= rated;
}

const char* Programmer::chipRefusal() const
{
    const wusb_def* w = record();
    if (!prepared_ || !chip_ || !w) return "chip not prepared";
    // Every operation first waits for the part to be ready; one that does
    // not answer reads as busy for ever.
    if (!chipAnswers()) return "the chip does not answer";
    // SPI NOR and SPI NAND share the bus but not their commands.
    if (w->chipType != uint8_t(chip_->kind()))
        return "the chip does not understand the commands of its settings";
    if (chip_->kind() == ChipKind::SpiNand) {
        // The part answers its ID without them, but no page can be found
        // without the geometry.
        if (!nandGeometryUsable(*w)) return "settings record has no usable NAND geometry";
        const ChipParams& c = chip_->params();
        if (w->nandPageSize != c.pageSize || w->nandSpareSize != c.spareSize ||
            w->nandBlockSize != c.blockSize)
            return "NAND geometry of the settings is not the chip's";
        if (!nandLayout_) return nandLayoutWhy_ ? nandLayoutWhy_ : "no NAND layout";
    }
    return nullptr;
}

const char* Programmer::arrayRefusal() const
{
    if (const char* why = chipRefusal()) return why;
    // Before it works on the main array the application reads the SPI NOR
    // part's JEDEC ID, from which it takes the address width: a record that
    // claims more than the ID tells would address bytes the part does not
    // have. (The ID itself is read with any record: that is how a chip is
    // detected.) A part whose ID uses another numbering, or only knows the
    // older ID read, is taken at the record's word; its own address decoder
    // then wraps what lies beyond its end.
    if (chip_->kind() == ChipKind::SpiNor && chip_->params().idCommand != 0x90) {
        const uint32_t told = jedecCapacity(chip_->jedecId());
        if (told && record_.chipSize > told) return "settings record claims a larger chip than its ID tells";
    }
    return nullptr;
}

TimingModel Programmer::timing() const
{
    const wusb_def* w = record();
    return TimingModel(chip_ ? chip_->kind() : ChipKind::SpiNor, chip_ ? chip_->size() : 0,
                       w ? uint16_t(w->spiSpeedCode) : 0, w ? w->spiIoMode : 0);
}

void Programmer::takeTime(double ms)
{
    answerLater(cfg_.timeScale * ms);
}

uint8_t Programmer::chipType() const
{
    if (record() && record_.chipType) return record_.chipType;
    return chip_ ? uint8_t(chip_->kind()) : 1;
}

const NandLayout* Programmer::preparedNandLayout() const
{
    return prepared_ && nandLayout_ ? &*nandLayout_ : nullptr;
}

void Programmer::prepareNandLayout()
{
    nandLayout_.reset();
    nandLayoutWhy_ = nullptr;
    const wusb_def* w = record();
    if (!chip_ || chip_->kind() != ChipKind::SpiNand || !w) return;
    nandLayout_ = NandLayout::fromRecord(*w, *chip_, &nandLayoutWhy_);
}

void Programmer::readChipBlock(uint32_t start, uint8_t* out, size_t len) const
{
    if (chip_->kind() != ChipKind::SpiNand) {
        chip_->read(start, out, len);
        return;
    }
    // Without a prepared record (working alone) every block is one area.
    std::optional<NandLayout> whole;
    const NandLayout* layout = preparedNandLayout();
    if (!layout) layout = &whole.emplace(NandLayout::wholeChip(*chip_));
    const uint32_t bs = chip_->params().blockSize;
    for (size_t done = 0; done < len;) {
        const uint32_t a = uint32_t(start + done) % chip_->size();
        const size_t n = std::min<size_t>(len - done, bs - a % bs);
        uint32_t block = 0;
        if (layout->chipBlock(a / bs, block))
            chip_->read(block * bs + a % bs, out + done, n);
        else
            std::memset(out + done, 0xFF, n); // nothing programmed there
        done += n;
    }
}

bool Programmer::writeChipBlock(uint32_t start, const uint8_t* data, size_t len)
{
    if (chip_->kind() != ChipKind::SpiNand) return chip_->program(start, data, len);
    std::optional<NandLayout> whole;
    const NandLayout* layout = preparedNandLayout();
    if (!layout) layout = &whole.emplace(NandLayout::wholeChip(*chip_));
    const uint32_t bs = chip_->params().blockSize;
    bool ok = true;
    for (size_t done = 0; done < len;) {
        const uint32_t a = uint32_t(start + done) % chip_->size();
        const size_t n = std::min<size_t>(len - done, bs - a % bs);
        uint32_t block = 0;
        if (layout->chipBlock(a / bs, block))
            ok = chip_->program(block * bs + a % bs, data + done, n) && ok;
        else if (!uniform(data + done, n) || data[done] != 0xFF)
            ok = false; // data with no block to hold it
        done += n;
    }
    return ok;
}

int64_t Programmer::eraseNand(uint32_t start, uint32_t end, bool onlyNonBlank)
{
    // Blocks of the erase area the range touches; bad blocks are left out
    // unless the record wants them erased too, which the part refuses.
    auto& nand = static_cast<SpiNandChip&>(*chip_);
    const NandLayout* layout = preparedNandLayout();
    const uint32_t bs = chip_->params().blockSize;
    const uint32_t first = std::max(start / bs, layout->eraseFirst());
    const uint32_t last = std::min(uint32_t((uint64_t(end) + bs - 1) / bs), layout->eraseEnd());
    int64_t erased = 0;
    for (uint32_t b = first; b < last; ++b) {
        if (!nand.blockIsGood(b)) {
            if (layout->eraseBadBlocks()) return -1;
            continue;
        }
        const uint8_t* p = chip_->memory().data() + size_t(b) * bs;
        if (onlyNonBlank && uniform(p, bs) && p[0] == 0xFF) continue;
        nand.eraseBlock(b);
        erased += bs;
    }
    return erased;
}

int64_t Programmer::eraseWrapped(uint32_t start, uint32_t end)
{
    const uint32_t size = chip_->size();
    if (end <= start) return 0;
    // The upper address bits are not decoded: a range past the end lands at
    // the start again, and one of the whole size or more is all of it.
    if (end - start >= size) return chip_->eraseNonBlank(0, size);
    const uint32_t from = start % size;
    const uint64_t to = uint64_t(from) + (end - start);
    if (to <= size) return chip_->eraseNonBlank(from, uint32_t(to));
    const int64_t first = chip_->eraseNonBlank(from, size);
    const int64_t second = chip_->eraseNonBlank(0, uint32_t(to - size));
    return first < 0 || second < 0 ? -1 : first + second;
}

bool Programmer::blankNand(uint32_t start, uint32_t end, uint32_t& at) const
{
    const NandLayout* layout = preparedNandLayout();
    const uint32_t bs = chip_->params().blockSize;
    const uint32_t from = std::max(start, layout->eraseFirst() * bs);
    const uint32_t to = std::min<uint64_t>(end, uint64_t(layout->eraseEnd()) * bs);
    const auto& mem = chip_->memory();
    for (uint32_t a = from; a < to;) {
        const uint32_t blockEnd = uint32_t(std::min<uint64_t>((uint64_t(a / bs) + 1) * bs, to));
        if (chip_->blockIsGood(a / bs)) { // a bad block is not checked
            const auto first = mem.begin() + a, last = mem.begin() + blockEnd;
            const auto it = std::find_if(first, last, [](uint8_t b) { return b != 0xFF; });
            if (it != last) {
                at = uint32_t(it - mem.begin());
                return false;
            }
        }
        a = blockEnd;
    }
    at = std::max(from, to);
    return true;
}

// ---- serial numbering ------------------------------------------------------------

void Programmer::settingsReceived()
{
    std::memcpy(&record_, settings_.data(), sizeof record_);
    // The application takes up the new settings: a chip prepared with the
    // old ones must be prepared anew.
    prepared_ = false;
    aloneArmed_ = false;
    serialSync(record_);
}

void Programmer::serialSync(const wusb_def& w)
{
    const uint8_t width = uint8_t(serialNumberWidth(w.serialNumSize));
    // The counter restarts only when the numbering settings change. A record
    // sent between chips either repeats the settings or carries the number
    // the host counted to by the same rule, which is where this count is.
    std::vector<uint8_t> key;
    key.push_back(w.serialNumEnable);
    key.push_back(width);
    key.push_back(w.serialNumByteOrder);
    key.insert(key.end(), w.serialNumValue, w.serialNumValue + width);
    for (uint32_t v : {uint32_t(w.serialNumStep), uint32_t(w.serialNumAddr)})
        for (int i = 0; i < 4; ++i)
            key.push_back(uint8_t(v >> (8 * i)));
    serialOn_ = w.serialNumEnable == 1;
    serialAddr_ = w.serialNumAddr;
    serialStep_ = w.serialNumStep;
    serialMsbFirst_ = w.serialNumByteOrder == 1;
    if (key != serialKey_) {
        serialKey_ = key;
        serialValue_.assign(w.serialNumValue, w.serialNumValue + width);
        serialWritten_ = false;
        serialCount_ = 0;
    }
}

void Programmer::applySerial(uint32_t start, std::vector<uint8_t>& block)
{
    if (!serialOn_) return;
    for (size_t i = 0; i < serialValue_.size(); ++i) {
        const uint64_t a = uint64_t(serialAddr_) + i;
        if (a >= start && a < uint64_t(start) + block.size()) {
            block[size_t(a - start)] = serialValue_[i];
            serialWritten_ = true;
        }
    }
}

void Programmer::advanceSerial()
{
    // The host counts its copy with the same rule after every chip.
    serialNumberAdvance(serialValue_.data(), serialValue_.size(), serialStep_, serialMsbFirst_ ? 1 : 0);
    serialWritten_ = false;
    ++serialCount_;
}

} // namespace emu
