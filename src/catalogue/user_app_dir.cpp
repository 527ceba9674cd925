// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/user_app_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Finds the directory the program works in, accepting one only if it holds the catalogue file. The
// current directory comes first, then the user's data directory, which is filled from the
// installed tree when it has no catalogue. chooseAppDirForUser collects the environment and paths,
// and chooseAppDir decides from its arguments and the file system.
bool holdsCatalogue(const std::string& dir)
{
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(fs::path(dir) / "device" / "torva32.dev", ec);
}

// A std::string must not be built from a null pointer, so an unset variable becomes an empty
// string and is treated like one set to nothing.
std::string envOrEmpty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

} // namespace

AppDirChoice chooseAppDir(const std::string& currentDir, const std::string& xdgDataHome,
                          const std::string& home, const std::string& installedData)
{
    AppDirChoice out;
    // Set first, so path still names the current directory whenever an error is returned.
    out.path = currentDir;
    if (holdsCatalogue(currentDir)) return out;

    // An XDG_DATA_HOME that is not absolute is to be ignored.
    fs::path base;
    if (!xdgDataHome.empty() && xdgDataHome[0] == '/')
        base = xdgDataHome;
    else if (!home.empty())
        base = fs::path(home) / ".local" / "share";
    else {
        out.error = "neither XDG_DATA_HOME nor HOME is set";
        return out;
    }
    const fs::path target = base / "torva32";
    if (!holdsCatalogue(target.string())) {
        if (!holdsCatalogue(installedData)) {
            out.error = "no installed data tree with a catalogue (" +
                        (installedData.empty() ? std::string("none found") : installedData) + ")";
            return out;
        }
        std::error_code ec;
        fs::create_directories(target, ec);
        // skip_existing keeps files the user already has, so a partly filled directory is
        // completed rather than overwritten.
        if (!ec)
            fs::copy(installedData, target, fs::copy_options::recursive | fs::copy_options::skip_existing,
                     ec);
        // Checked again because a copy can finish without an error and still bring no catalogue.
        if (ec || !holdsCatalogue(target.string())) {
            out.error = "cannot fill " + target.string() + ": " + (ec ? ec.message() : "no catalogue copied");
            return out;
        }
        out.seeded = true;
        out.seededFrom = installedData;
    }
    out.path = target.string();
    out.userDataDir = true;
    return out;
}

std::string installedDataDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two levels up from the program, then into share: /opt/x/bin/prog gives
        // /opt/x/share/torva32.
        const fs::path beside = exe.parent_path().parent_path() / "share" / "torva32";
        if (holdsCatalogue(beside.string())) return beside.string();
    }
    // Returned without a check here; chooseAppDir tests it before copying.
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
