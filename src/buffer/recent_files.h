// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list of recently loaded data files: up to 10 full paths, most recent
// first, kept in memory by the main window and in "RecentFiles.txt" (UTF-8
// with a byte-order mark, CR LF lines) in Vendrel/Tools below the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share).
#include <string>
#include <vector>

struct RecentMenuEntry {
    std::string caption; // file name without its folder
    std::string path;    // empty for the disabled "(无历史记录)" entry
    bool enabled = true;
};

class RecentFiles {
  public:
    static constexpr size_t maxEntries = 10;

    // configPath empty: computed on first use from the environment.
    explicit RecentFiles(std::string configPath = {});

    // Full path of RecentFiles.txt below the user's data folder.
    static std::string InitRecentFilesPath();
    // First use: compute the path, create the folder, load the list.
    void EnsureConfigInitialized();
    bool initialized() const { return initialized_; }
    const std::string& configPath() const { return configPath_; }

    void LoadRecentFiles();
    // Written under a temporary name and renamed, so a crash never leaves
    // half a list. False when it could not be written.
    bool SaveRecentFiles();
    // Reloads (another running copy may have added entries), moves or
    // inserts path at the top, keeps 10, writes the file.
    bool AddRecentFile(const std::string& path);
    bool SaveToHistoryFile(const std::string& path);
    // Drops path and writes the file (an entry whose file has vanished).
    bool RemoveRecentFile(const std::string& path);

    const std::vector<std::string>& files() const { return files_; }
    // The drop-down entries; before first use the drop-down is empty.
    std::vector<RecentMenuEntry> UpdateRecentMenu() const;

  private:
    std::string configPath_;
    bool initialized_ = false;
    std::vector<std::string> files_;
};
