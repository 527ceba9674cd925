// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/app_dir.h"

#include "common/feedback.h"

#include <sys/stat.h>

#include <cstring>

// Keeps the program's base folder and joins checked file names to it; until a setter succeeds the
// folder is empty and joined paths would start at the root.
work_def work;

bool work_set_appDir(const std::string& path)
{
    std::memset(&work, 0, sizeof work);
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    // At most 575 bytes fit, as one zero from the memset must remain.
    if (p.empty() || p.find('\0') != std::string::npos || p.size() >= sizeof work.appDir) return false;
    std::memcpy(work.appDir, p.data(), p.size());
    return true;
}

bool work_take_AppPath()
{
    return work_set_appDir(AppPath);
}

std::string appDirOwnFilePath(const char* folder, const char* nameField, size_t fieldSize)
{
    std::string name(nameField, strnlen(nameField, fieldSize));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    std::string dir(work.appDir, strnlen(work.appDir, sizeof work.appDir));
    if (dir == "/") dir.clear();
    return dir + "/" + folder + "/" + name;
}

std::string appDirFilePath(const char* folder, const char* nameField, size_t fieldSize)
{
    std::string own = appDirOwnFilePath(folder, nameField, fieldSize);
    if (own.empty() || AppDataFallback.empty()) return own;
    struct stat st {};
    if (::stat(own.c_str(), &st) == 0) return own;
    std::string installed = AppDataFallback + "/" + folder + "/" + own.substr(own.find_last_of('/') + 1);
    return ::stat(installed.c_str(), &st) == 0 ? installed : own;
}
