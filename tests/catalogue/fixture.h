// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small catalogues built in the test, and a temporary application folder.
#include "catalogue/app_dir.h"
#include "catalogue/catalogue_writer.h"
#include "catalogue/device_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

// Builds device records and catalogue images in memory and provides a throwaway application
// folder. device() makes one record, smallInput() puts three under two makers, and image() turns
// such an input into bytes, so a test can change the input before building or patch the bytes
// afterwards. AppDir holds the files and makes its folder the current one.
inline device_def device(const std::string& name, uint8_t type = chipTypeSpiNor, uint32_t size = 8u << 20,
                         uint32_t id = 0x1770EF)
{
    device_def d{};
    // Copies at most one byte less than the field into a zeroed record, so a long name is cut but
    // still terminated.
    std::strncpy(d.deviceName, name.c_str(), sizeof d.deviceName - 1);
    static const char* const apps[] = {"SPI25", "SPI25", "SPINAND", "I2C24", "MW93", "MCU"};
    // The type is the index into apps. Types above 5 fall back to SPI25, which lets tests build
    // records with an invalid type such as 200.
    std::strcpy(d.appFileName, type <= 5 ? apps[type] : "SPI25");
    d.chipSize = size;
    d.chipId = id;
    d.chipType = type;
    d.voltageCode = 33;
    d.idCommand = type <= chipTypeSpiNand ? 0x9F : 0;
    d.opErase = d.opBlank = d.opProgram = d.opVerify = 1;
    return d;
}

// Two makers: "Winbond" with W25Q64JV, W25Q128JV; "Atmel" with AT24C02.
inline CatalogueBuildInput smallInput()
{
    CatalogueBuildInput in;
    in.entries.push_back({"Winbond", device("W25Q64JV")});
    in.entries.push_back({"Winbond", device("W25Q128JV", chipTypeSpiNor, 16u << 20, 0x1870EF)});
    in.entries.push_back({"ATMEL", device("AT24C02 [SOP8]", chipTypeI2cEeprom, 256, 0)});
    in.header.checkIdEnable = 1;
    in.header.soundEnabled = 1;
    return in;
}

inline std::vector<uint8_t> image(const CatalogueBuildInput& in)
{
    std::vector<uint8_t> out;
    std::string err;
    // A failed build gives an empty vector and drops the error text, so callers check for empty.
    if (!buildCatalogueImage(in, out, err)) out.clear();
    return out;
}

inline std::vector<uint8_t> smallImage()
{
    return image(smallInput());
}

// A fresh application folder with a device/ sub-folder, removed at the end.
class AppDir {
  public:
    AppDir()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/torva32-catalogue-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/device");
        std::filesystem::create_directories(root_ + "/Core");
        std::filesystem::create_directories(root_ + "/Config");
        work_set_appDir(root_);
    }
    ~AppDir() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }
    std::string catalogue() const { return root_ + "/device/torva32.dev"; }
    void write(const std::string& rel, const std::vector<uint8_t>& bytes) const
    {
        // Truncating matters when a test writes a shorter file over a longer one.
        std::ofstream f(root_ + "/" + rel, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> read(const std::string& rel) const
    {
        std::ifstream f(root_ + "/" + rel, std::ios::binary);
        // A file that cannot be opened reads as an empty vector, the same as an empty file.
        return {std::istreambuf_iterator<char>(f), {}};
    }

  private:
    std::string root_;
};

} // namespace fixture
