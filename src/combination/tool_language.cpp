// SPDX-License-Identifier: GPL-3.0-or-later
#include "combination/tool_language.h"

#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"

#include <cstring>

// Settles the starting language by going through its sources in order and stopping at the first
// that answers. toolAppDirs builds the list of candidate directories that toolLanguage then walks.
// LoadDeviceFile takes no path, so the directory has to be set before each try, and the language
// is then read from the shared fhead record.
uint8_t toolLanguage(const char* envValue, const std::vector<std::string>& appDirs)
{
    // Only these exact texts count; "" or "10" falls through to the catalogues.
    if (envValue && (std::strcmp(envValue, "0") == 0 || std::strcmp(envValue, "1") == 0))
        return uint8_t(envValue[0] - '0');
    for (const std::string& dir : appDirs) {
        if (!work_set_appDir(dir)) continue;
        if (LoadDeviceFile() != 0) return fhead.languageFlag == 1 ? 1 : 0;
    }
    return 0;
}

std::vector<std::string> toolAppDirs(const std::string& executablePath, const std::string& currentDir)
{
    std::vector<std::string> dirs;
    size_t slash = executablePath.find_last_of('/');
    if (slash != std::string::npos) {
        std::string folder = executablePath.substr(0, slash);
        const std::string tools = "/Tools";
        // The folder must be longer than "/Tools", so an empty directory is never added.
        // "/opt/app/Tools/combination" gives "/opt/app".
        if (folder.size() > tools.size() &&
            folder.compare(folder.size() - tools.size(), tools.size(), tools) == 0)
            dirs.push_back(folder.substr(0, folder.size() - tools.size()));
    }
    if (!currentDir.empty()) dirs.push_back(currentDir);
    return dirs;
}
