// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/user_app_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool holdsCatalogue(const std::string& dir)
{
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(fs::path(dir) / userCatalogueFile, ec);
}

// A std::string must not be built from a null pointer, so an unset variable becomes an empty
// string and is treated like one set to nothing.
std::string envOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool readWhole(const fs::path& path, std::vector<uint8_t>& out, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad()) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

// Through a temporary name in the same folder, so a failed write leaves the
// old file. mode is asked for at creation; the umask still applies.
bool writeWhole(const fs::path& path, const std::vector<uint8_t>& bytes, mode_t mode, std::string& error)
{
    const fs::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + tmp.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(ok ? errno : writeErrno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool copyAs(const fs::path& from, const fs::path& to, mode_t mode, std::string& error)
{
    std::vector<uint8_t> bytes;
    return readWhole(from, bytes, error) && writeWhole(to, bytes, mode, error);
}

// An earlier version copied the whole installed tree into the user's folder
// at first start; those copies would now hide every newer installed file.
// The tree's program files (the merging tool above all, which a user never
// puts there) mark such a folder; its shipped folders are kept, moved aside.
std::string moveEarlierCopyAside(const fs::path& target, std::string& error)
{
    std::error_code ec;
    if (!fs::exists(target / "Tools" / "combination", ec)) return {};
    fs::path aside = target / "earlier-copy";
    for (int i = 2; fs::exists(aside, ec); ++i)
        aside = target / ("earlier-copy-" + std::to_string(i));
    fs::create_directory(aside, ec);
    if (ec) {
        error = "cannot create " + aside.string() + ": " + ec.message();
        return {};
    }
    for (const char* folder : {"Core", "Config", "sound", "help", "Tools", "usb_driver"}) {
        if (!fs::exists(target / folder, ec)) continue;
        fs::rename(target / folder, aside / folder, ec);
        if (ec) {
            error = "cannot move " + (target / folder).string() + " aside: " + ec.message();
            return aside.string();
        }
    }
    return aside.string();
}

// The user's catalogue against the installed one: merged when the installed
// list differs from the one the user's copy was last brought up to date with.
void bringCatalogueUpToDate(const fs::path& target, const fs::path& installed, AppDirChoice& out)
{
    std::vector<uint8_t> shipped, base, user;
    std::string error;
    if (!readWhole(installed / userCatalogueFile, shipped, error)) {
        out.error = error;
        return;
    }
    std::error_code ec;
    const bool haveBase = fs::exists(target / userCatalogueBaseFile, ec) &&
                          readWhole(target / userCatalogueBaseFile, base, error);
    if (haveBase && base == shipped) return;
    if (!readWhole(target / userCatalogueFile, user, error)) {
        out.error = error;
        return;
    }
    std::vector<uint8_t> merged;
    CatalogueMergeCounts counts;
    if (!mergeCatalogues(user, haveBase ? &base : nullptr, shipped, merged, counts, error)) {
        out.error = "the installed chip list was not merged: " + error;
        return;
    }
    if (merged != user && !writeWhole(target / userCatalogueFile, merged, 0644, error)) {
        out.error = "the installed chip list was not merged: " + error;
        return;
    }
    if (!writeWhole(target / userCatalogueBaseFile, shipped, 0644, error)) {
        out.error = error;
        return;
    }
    out.merge = counts;
    out.merged = counts.added + counts.updated > 0;
}

// The same for the settings file, key by key.
void bringSettingsUpToDate(const fs::path& target, const fs::path& installed, AppDirChoice& out)
{
    std::error_code ec;
    if (!fs::exists(installed / settingsFile, ec)) return;
    std::vector<uint8_t> shipped, base, user;
    std::string error;
    const bool haveBase = fs::exists(target / userSettingsBaseFile, ec) &&
                          readWhole(target / userSettingsBaseFile, base, error);
    if (!readWhole(installed / settingsFile, shipped, error) || (haveBase && base == shipped) ||
        !readWhole(target / settingsFile, user, error)) {
        if (!error.empty() && out.error.empty()) out.error = error;
        return;
    }
    const std::string baseText(base.begin(), base.end());
    SettingsMergeCounts counts;
    const std::string merged =
        mergeSettingsText(std::string(user.begin(), user.end()), haveBase ? &baseText : nullptr,
                          std::string(shipped.begin(), shipped.end()), counts);
    if ((counts.added || counts.updated) &&
        !writeWhole(target / settingsFile, std::vector<uint8_t>(merged.begin(), merged.end()), 0600, error)) {
        if (out.error.empty()) out.error = "the installed settings were not merged: " + error;
        return;
    }
    if (!writeWhole(target / userSettingsBaseFile, shipped, 0644, error)) {
        if (out.error.empty()) out.error = error;
        return;
    }
    out.settings = counts;
}

} // namespace

AppDirChoice chooseAppDir(const std::string& currentDir, const std::string& xdgDataHome,
                          const std::string& home, const std::string& installedData)
{
    AppDirChoice out;
    out.path = currentDir;
    // An XDG_DATA_HOME that is not absolute is to be ignored.
    fs::path base;
    if (!xdgDataHome.empty() && xdgDataHome[0] == '/')
        base = xdgDataHome;
    else if (!home.empty())
        base = fs::path(home) / ".local" / "share";
    const fs::path target = base.empty() ? fs::path() : base / "torva32";
    std::error_code ec;
    // Started inside the user's data folder, it is still that folder.
    if (holdsCatalogue(currentDir) && (target.empty() || !fs::equivalent(currentDir, target, ec))) return out;
    if (target.empty()) {
        out.error = "neither XDG_DATA_HOME nor HOME is set";
        if (holdsCatalogue(installedData)) out.path = installedData;
        return out;
    }
    const bool installed = holdsCatalogue(installedData);
    if (!installed) {
        // A whole tree the user keeps there works without an installed one.
        if (holdsCatalogue(target.string())) {
            out.path = target.string();
            out.userDataDir = true;
            return out;
        }
        out.error = "no installed data tree with a catalogue (" +
                    (installedData.empty() ? std::string("none found") : installedData) + ")";
        return out;
    }

    // Without a folder of its own the program still starts, on the
    // installed tree (the chosen chip is then not kept).
    auto fail = [&](const std::string& why) {
        out.error = why;
        out.path = installedData;
        out.userDataDir = false;
        out.installedData.clear();
        return out;
    };
    if (!fs::is_directory(target, ec)) {
        fs::create_directories(target, ec);
        if (ec) return fail("cannot create " + target.string() + ": " + ec.message());
        // The settings file may hold an access word: the folder is the user's alone.
        ::chmod(target.c_str(), 0700);
    }
    std::string error;
    out.movedAside = moveEarlierCopyAside(target, error);
    if (!error.empty()) return fail(error);

    const fs::path from(installedData);
    if (!holdsCatalogue(target.string())) {
        fs::create_directories(target / "device", ec);
        if (ec) return fail("cannot create " + (target / "device").string() + ": " + ec.message());
        if (!copyAs(from / userCatalogueFile, target / userCatalogueBaseFile, 0644, error) ||
            !copyAs(from / userCatalogueFile, target / userCatalogueFile, 0644, error))
            return fail(error);
        out.seeded = true;
        out.seededFrom = installedData;
    }
    if (fs::exists(from / settingsFile, ec) && !fs::exists(target / settingsFile, ec) &&
        (!copyAs(from / settingsFile, target / settingsFile, 0600, error) ||
         !copyAs(from / settingsFile, target / userSettingsBaseFile, 0644, error)))
        return fail(error);

    out.path = target.string();
    out.userDataDir = true;
    out.installedData = installedData;
    if (!out.seeded) {
        bringCatalogueUpToDate(target, from, out);
        bringSettingsUpToDate(target, from, out);
    }
    return out;
}

std::string installedDataDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = exe.parent_path().parent_path() / "share" / "torva32";
        if (holdsCatalogue(beside.string())) return beside.string();
    }
    // The XDG search path of installed data, default /usr/local/share:/usr/share.
    std::string dirs = envOrEmpty("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/' && holdsCatalogue(dir + "/torva32")) return dir + "/torva32";
        start = end + 1;
    }
    return TORVA32_INSTALLED_DATADIR;
}

AppDirChoice chooseAppDirForUser()
{
    std::error_code ec;
    // On failure current_path returns an empty path, which holdsCatalogue rejects, so the choice
    // moves on to the user directory.
    const std::string cwd = fs::current_path(ec).string();
    return chooseAppDir(cwd, envOrEmpty("XDG_DATA_HOME"), envOrEmpty("HOME"), installedDataDir());
}
