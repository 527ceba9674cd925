#include "catalogue/companion_files.h"

#include "catalogue/app_dir.h"
#include "catalogue/records.h"
#include "common/routines.h"

#include <cstring>
#include <vector>

uint8_t app_buff[companionBuffSize];
uint8_t mainCore_buff[companionBuffSize];
uint8_t config_buff[companionBuffSize];
uint32_t CfgFileLen;

std::string appFilePath() { return appDirFilePath("Core", devi.appFileName, sizeof devi.appFileName); }

std::string mainCoreFilePath()
{
    static const char name[] = "Main.core";
    return appDirFilePath("Core", name, sizeof name);
}

std::string configFilePath() { return appDirFilePath("Config", devi.configFileName, sizeof devi.configFileName); }

uint32_t loadCompanionFile(const std::string& path, uint8_t* buff)
{
    if (path.empty() || work.appDir[0] == 0) return 0;
    std::vector<uint8_t> staging(companionBuffSize);
    uint32_t n = LoadFile(path.c_str(), staging.data(), staging.size());
    // The whole image, zeros behind the file as at program start: the app
    // area write sends 64 KiB whatever the file's length, and must not carry
    // the tail of the family loaded before.
    if (n) std::memcpy(buff, staging.data(), staging.size());
    return n;
}

uint32_t LoadAppFile() { return loadCompanionFile(appFilePath(), app_buff); }
uint32_t LoadMainCoreFile() { return loadCompanionFile(mainCoreFilePath(), mainCore_buff); }

namespace {
uint32_t saveCompanion(const std::string& path, const uint8_t* buff, size_t len)
{
    if (path.empty() || work.appDir[0] == 0) return 1;
    return SaveFile(path.c_str(), buff, len);
}
} // namespace

uint32_t SaveAppFile() { return saveCompanion(appFilePath(), app_buff, appImageSaveSize); }
uint32_t SaveMainCoreFile() { return saveCompanion(mainCoreFilePath(), mainCore_buff, companionBuffSize); }

void companion_reset()
{
    std::memset(app_buff, 0, sizeof app_buff);
    std::memset(mainCore_buff, 0, sizeof mainCore_buff);
    std::memset(config_buff, 0, sizeof config_buff);
    CfgFileLen = 0;
}
