// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/recent_files.h"

#include "common/routines.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Keeps a list of file paths in files_ and in a text file with one path per line. Adding and
// removing follow the same course: read the file again, change files_, write the whole list back.
// configPath_ must be set before that, which EnsureConfigInitialized does once; AddRecentFile does
// not call it, while SaveToHistoryFile and RemoveRecentFile do.
constexpr char bom[] = "\xEF\xBB\xBF";

bool makeFolders(const std::string& dir)
{
    if (dir.empty()) return false;
    size_t pos = 0;
    while (true) {
        // Starting at pos + 1 skips a leading '/': "/a/b" makes "/a", then "/a/b".
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    // mkdir also reports EEXIST for a plain file of that name, so only stat shows whether a folder
    // is there.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for an empty string as well.
bool isBlank(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}
} // namespace

RecentFiles::RecentFiles(std::string configPath) : configPath_(std::move(configPath)) {}

std::string RecentFiles::InitRecentFilesPath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over in favour of the home folder.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/share";
    }
    return base + "/Vendrel/Tools/RecentFiles.txt";
}

void RecentFiles::EnsureConfigInitialized()
{
    if (initialized_) return;
    // Set before the work, so a folder that cannot be made is not tried again on later calls.
    initialized_ = true;
    if (configPath_.empty()) configPath_ = InitRecentFilesPath();
    size_t slash = configPath_.find_last_of('/');
    // Without a slash, or with only the root's, there is no folder to create.
    if (slash != std::string::npos && slash > 0) makeFolders(configPath_.substr(0, slash));
    LoadRecentFiles();
}

void RecentFiles::LoadRecentFiles()
{
    // Cleared first, so a file that cannot be opened gives an empty list.
    files_.clear();
    std::ifstream in(configPath_, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.compare(0, 3, bom) == 0) text.erase(0, 3);
    size_t pos = 0;
    while (pos <= text.size()) {
        // Behind a final '\n' this finds one more, empty line, which isBlank drops.
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!isBlank(line)) files_.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
}

bool RecentFiles::SaveRecentFiles()
{
    if (configPath_.empty()) return false;
    std::string text = bom;
    for (const auto& f : files_)
        text += f + "\r\n";
    return replaceFileAtomically(configPath_, text.data(), text.size());
}

bool RecentFiles::AddRecentFile(const std::string& path)
{
    if (path.empty()) return false;
    LoadRecentFiles();
    // Removing the path first keeps it from appearing twice: adding C to A, B, C gives C, A, B.
    // Paths are compared as plain text.
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
    files_.insert(files_.begin(), path);
    if (files_.size() > maxEntries) files_.resize(maxEntries);
    return SaveRecentFiles();
}

bool RecentFiles::SaveToHistoryFile(const std::string& path)
{
    EnsureConfigInitialized();
    return AddRecentFile(path);
}

// The file is written even when path was not in the list.
bool RecentFiles::RemoveRecentFile(const std::string& path)
{
    EnsureConfigInitialized();
    LoadRecentFiles();
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
    return SaveRecentFiles();
}

std::vector<RecentMenuEntry> RecentFiles::UpdateRecentMenu() const
{
    std::vector<RecentMenuEntry> menu;
    if (!initialized_) return menu;
    if (files_.empty()) {
        menu.push_back({"(无历史记录)", "", false});
        return menu;
    }
    for (const auto& f : files_) {
        // The caption is the part behind the last slash, or the whole path when it has none.
        size_t slash = f.find_last_of('/');
        menu.push_back({slash == std::string::npos ? f : f.substr(slash + 1), f, true});
    }
    return menu;
}
