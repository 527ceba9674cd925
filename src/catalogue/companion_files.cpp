// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/companion_files.h"

#include "catalogue/app_dir.h"
#include "catalogue/records.h"
#include "common/routines.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

// Moves the current device's companion files between disk and the session's buffers. The load
// functions build a path and pass it to loadCompanionFile, which fills the buffer only after a
// successful read, while the save functions go through saveCompanion. Both directions give up
// early while work.appDir is empty. The loader returns only a byte count, so companionLoadReason
// works out the cause of a failure afterwards.
std::string appFilePath()
{
    return appDirFilePath("Core", devi.appFileName, sizeof devi.appFileName);
}

std::string mainCoreFilePath()
{
    static const char name[] = "Main.core";
    // sizeof counts the terminating zero, 10 bytes here, so the literal is passed like a name
    // field of a record.
    return appDirFilePath("Core", name, sizeof name);
}

std::string configFilePath()
{
    return appDirFilePath("Config", devi.configFileName, sizeof devi.configFileName);
}

uint32_t loadCompanionFile(const std::string& path, uint8_t* buff)
{
    if (path.empty() || work.appDir[0] == 0) return 0;
    // The vector starts zeroed, so a 40000-byte file is followed by 91072 zero bytes in the copy
    // below.
    std::vector<uint8_t> staging(companionBuffSize);
    uint32_t n = LoadFile(path.c_str(), staging.data(), staging.size());
    // The whole image, zeros behind the file as at program start: the app
    // area write sends 64 KiB whatever the file's length, and must not carry
    // the tail of the family loaded before.
    if (n) std::memcpy(buff, staging.data(), staging.size());
    return n;
}

// Repeats the loader's conditions against the file as it is now, from the missing folder down to
// the size. The last return takes whatever passes all these tests and still failed to load.
Bilingual companionLoadReason(const char* folder, const char* nameField, size_t fieldSize)
{
    const std::string name(nameField, strnlen(nameField, fieldSize));
    const std::string shown = std::string(folder) + "/" + name;
    auto reason = [&](const std::string& en, const std::string& zh) {
        return Bilingual{shown + ": " + en, shown + "：" + zh};
    };
    if (work.appDir[0] == 0) return reason("no application folder is set", "未设置程序目录");
    const std::string path = appDirFilePath(folder, nameField, fieldSize);
    if (path.empty()) return reason("the device record names no usable file", "器件记录中的文件名无效");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return reason("the file does not exist", "文件不存在");
        const std::string why = std::strerror(errno);
        return reason("the file cannot be read: " + why, "无法读取文件：" + why);
    }
    if (!S_ISREG(st.st_mode)) return reason("not a regular file", "不是普通文件");
    if (st.st_size == 0) return reason("the file is empty", "文件为空");
    // Exactly 131072 bytes is accepted; 131073 is the first size refused.
    if (uint64_t(st.st_size) > companionBuffSize)
        return reason("the file has " + std::to_string(st.st_size) + " bytes, more than 128 KiB",
                      "文件有 " + std::to_string(st.st_size) + " 字节，超过 128 KiB");
    return reason("the file cannot be read", "无法读取文件");
}

uint32_t LoadAppFile()
{
    return loadCompanionFile(appFilePath(), app_buff);
}
uint32_t LoadMainCoreFile()
{
    return loadCompanionFile(mainCoreFilePath(), mainCore_buff);
}

namespace {
uint32_t saveCompanion(const std::string& path, const uint8_t* buff, size_t len)
{
    // Reports failure in the same form as SaveFile, where nonzero means not written.
    if (path.empty() || work.appDir[0] == 0) return 1;
    return SaveFile(path.c_str(), buff, len);
}
} // namespace

// Written below the application directory itself, where the next load finds
// them first.
uint32_t SaveAppFile()
{
    // Writes the first 65536 bytes of the 131072-byte buffer.
    return saveCompanion(appDirOwnFilePath("Core", devi.appFileName, sizeof devi.appFileName), app_buff,
                         appImageSaveSize);
}
uint32_t SaveMainCoreFile()
{
    static const char name[] = "Main.core";
    return saveCompanion(appDirOwnFilePath("Core", name, sizeof name), mainCore_buff, companionBuffSize);
}

void companion_reset()
{
    std::memset(app_buff, 0, sizeof app_buff);
    std::memset(mainCore_buff, 0, sizeof mainCore_buff);
    std::memset(config_buff, 0, sizeof config_buff);
    // The length describes the text in config_buff, so it is cleared together with it.
    CfgFileLen = 0;
}
