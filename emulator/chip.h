// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chip models for the emulated programmer's socket. Each behaves like the
// silicon as far as the programmer can see it: flash erases to 0xFF and
// programming only clears bits, EEPROMs overwrite bytes and wrap their
// addresses at the chip size, every chip answers its identification, and SPI
// NOR parts carry status and security registers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace emu {

// Chip kinds, numbered as the settings record's chipType.
enum class ChipKind : uint8_t { SpiNor = 1, SpiNand = 2, I2cEeprom = 3, MicrowireEeprom = 4, Mcu = 5 };

// The security-register space the programmer moves as one block. Only the
// chip's own part of it (secRegSize) is real; the rest reads as 0xFF and
// ignores writes.
constexpr uint32_t securitySpaceSize = 8192;
// SPI NOR status register 1: BUSY and WEL are set by the part, not written.
constexpr uint8_t statusOwnBits = 0x03;

struct ChipParams {
    ChipKind kind = ChipKind::SpiNor;
    std::string name;        // for logs and the runner; not interpreted
    uint32_t id = 0;         // 0x9F answer, first byte returned in bits 0-7
    uint32_t id90 = 0;       // 0x90 answer (manufacturer, device) in bits 0-15; 0 = derived from id
    uint32_t size = 0;       // main array in bytes
    uint32_t secRegSize = 0; // real part of the security space, 0 = none
    uint8_t statusRegs = 0;  // 0..3 configuration (status) registers
    std::array<uint8_t, 3> statusInit{0, 0, 0};
    uint32_t sectorSize = 4096; // smallest erase unit of NOR and MCU flash
    // SPI NAND geometry and factory bad blocks (block numbers)
    uint32_t pageSize = 2048;
    uint32_t spareSize = 64;
    uint32_t blockSize = 131072;
    std::vector<uint32_t> badBlocks;
    uint64_t uid = 0; // unique ID for the 0x4B read; 0 = derived from id and size
    // Rated supply in tenths of a volt (18, 33, 50); the part answers within
    // a tenth of it either way. 0 = any supply.
    uint8_t voltage = 0;
    // 0x90: an older part that knows only the 0x90 ID read and leaves the
    // JEDEC read unanswered; any other value: it answers both.
    uint8_t idCommand = 0;
    bool mute = false; // the part answers nothing: dead, turned round or held in reset
};

class Chip {
  public:
    explicit Chip(ChipParams params);
    virtual ~Chip() = default;

    // A chip built from parameters; nullptr (and a message in error) when
    // they do not describe a chip the models know.
    static std::unique_ptr<Chip> create(const ChipParams& params, std::string* error = nullptr);
    // Why create would refuse the parameters; nullptr when it would not.
    static const char* refusal(const ChipParams& params);

    const ChipParams& params() const { return params_; }
    ChipKind kind() const { return params_.kind; }
    uint32_t size() const { return params_.size; }

    // Main array. Addresses wrap at the chip size, as the upper address bits
    // are not decoded by the silicon.
    void read(uint32_t addr, uint8_t* out, size_t len) const;
    // False when the chip refuses (a NAND bad block); what it took stays.
    virtual bool program(uint32_t addr, const uint8_t* data, size_t len);
    // Whole-chip erase; false when the chip has no erase command.
    virtual bool eraseAll();
    // Erases every erase unit in [start, end) that holds a non-0xFF byte;
    // returns the number of bytes erased, or -1 when the chip cannot erase.
    virtual int64_t eraseNonBlank(uint32_t start, uint32_t end);
    virtual bool canErase() const { return true; }

    // Identification bytes in the order the chip sends them.
    virtual std::array<uint8_t, 3> jedecId() const;
    virtual std::array<uint8_t, 2> manufDeviceId() const;
    std::array<uint8_t, 8> uniqueId() const;

    // Configuration (status) registers: index 0..2. Registers the chip does
    // not have read as 0 and ignore writes; the read-only bits of register 1
    // (statusOwnBits) keep their value.
    uint8_t statusReg(int index) const;
    void writeStatusRegs(const uint8_t values[3]);

    // Security space (8 KiB): read fills all of it, program only clears bits
    // of the real part, erase sets the real part to 0xFF.
    void readSecurity(uint8_t* out) const;
    void programSecurity(const uint8_t* data, size_t len);
    void eraseSecurity();

    // NAND blocks: false for a factory bad block. Other chips have none.
    virtual bool blockIsGood(uint32_t block) const;
    uint32_t blockCount() const;

    // Contents as a raw image file (main array only). A failed load leaves
    // the contents undefined, apart from an image larger than the chip,
    // which is refused before anything changes.
    bool loadImage(const std::string& path, std::string* error = nullptr);
    bool saveImage(const std::string& path) const;

    // Direct access for tests and the runner.
    std::vector<uint8_t>& memory() { return mem_; }
    const std::vector<uint8_t>& memory() const { return mem_; }
    const std::vector<uint8_t>& security() const { return sec_; }

  protected:
    ChipParams params_;
    std::vector<uint8_t> mem_;
    std::vector<uint8_t> sec_;
    std::array<uint8_t, 3> status_{0, 0, 0};
};

// Flash that programs by clearing bits: SPI NOR and MCU flash. An SPI NOR
// part honours its block-protect bits as the W25Q datasheets give them (BP0-2,
// TB and SEC in status register 1, CMP in register 2): a program or erase
// that touches the protected range leaves it as it was and reports failure;
// a chip erase is refused while any of it is protected.
class FlashChip : public Chip {
  public:
    using Chip::Chip;
    bool program(uint32_t addr, const uint8_t* data, size_t len) override;
    bool eraseAll() override;
    int64_t eraseNonBlank(uint32_t start, uint32_t end) override;
    // Whether the byte at addr lies in the range the status bits protect.
    bool isProtected(uint32_t addr) const;

  private:
    // The protected range [first, end) before CMP inverts it.
    void protectedRange(uint32_t& first, uint32_t& end) const;
    bool anyProtected() const;
};

class SpiNandChip : public Chip {
  public:
    explicit SpiNandChip(ChipParams params);
    bool program(uint32_t addr, const uint8_t* data, size_t len) override;
    bool eraseAll() override;
    int64_t eraseNonBlank(uint32_t start, uint32_t end) override;
    bool blockIsGood(uint32_t block) const override;
    std::array<uint8_t, 3> jedecId() const override;
    // One block erase; false for a factory bad block, which keeps its marker.
    bool eraseBlock(uint32_t block);

  private:
    std::vector<uint8_t> bad_; // 1 for a factory bad block
};

// 24xx: byte writes replace the old value; there is no erase command.
class I2cEepromChip : public Chip {
  public:
    using Chip::Chip;
    bool program(uint32_t addr, const uint8_t* data, size_t len) override;
    bool eraseAll() override { return false; }
    int64_t eraseNonBlank(uint32_t, uint32_t) override { return -1; }
    bool canErase() const override { return false; }
    std::array<uint8_t, 3> jedecId() const override { return {0xFF, 0xFF, 0xFF}; }
    std::array<uint8_t, 2> manufDeviceId() const override { return {0xFF, 0xFF}; }
};

// 93xx: writes replace the old value; ERAL erases the whole array.
class MicrowireEepromChip : public Chip {
  public:
    using Chip::Chip;
    bool program(uint32_t addr, const uint8_t* data, size_t len) override;
    std::array<uint8_t, 3> jedecId() const override { return {0xFF, 0xFF, 0xFF}; }
    std::array<uint8_t, 2> manufDeviceId() const override { return {0xFF, 0xFF}; }
};

// The size an SPI NOR part's JEDEC ID tells: for the makers that number so,
// the third byte is the capacity code, 2^code bytes for 0x10..0x1F (W25Q80
// 0x14 is 1 MiB, W25Q256 0x19 is 32 MiB) and 2^(code - 6) for 0x20..0x22
// (W25Q512 0x20 is 64 MiB, 0x22 is 256 MiB). 0 when the ID tells no size
// that way (SST, Atmel, older Spansion and Intel parts count otherwise).
uint32_t jedecCapacity(const std::array<uint8_t, 3>& id);

// Parses a chip description "kind=nor,id=0x1740EF,size=8M,sec=768,sr=3,bad=3:17"
// (keys: kind nor|nand|i2c|mw|mcu, name, id, id90, size, sec, sr, page,
// spare, block, bad, uid, volt, idcmd, mute; sizes take K and M suffixes). False with a message
// on a bad description.
bool parseChipDescription(const std::string& text, ChipParams& out, std::string* error);

} // namespace emu
