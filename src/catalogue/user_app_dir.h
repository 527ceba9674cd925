// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an installed program finds its application directory. Started in a
// folder that holds a catalogue (a run folder, an unpacked tree) it works
// there, as always. Started from the desktop menu, the current directory is
// the home folder and holds none: the program then works in the user's data
// folder, $XDG_DATA_HOME/torva32 (~/.local/share/torva32), which the first
// start fills from the installed data tree. Files already there, the user's
// catalogue with the chosen chip and options above all, are never replaced.
#include <string>

struct AppDirChoice {
    std::string path;         // the application directory to use
    bool userDataDir = false; // the user's data folder, not the current directory
    bool seeded = false;      // the installed data tree was copied there now
    std::string seededFrom;   // ... from this folder
    std::string error;        // why seeding failed (path is then the current directory)
};

// currentDir, xdgDataHome and home as the environment gives them (the last
// two may be empty); installedData: the installed data tree, or "".
AppDirChoice chooseAppDir(const std::string& currentDir, const std::string& xdgDataHome,
                          const std::string& home, const std::string& installedData);

// The same for this process: the current directory, XDG_DATA_HOME, HOME and
// installedDataDir().
AppDirChoice chooseAppDirForUser();

// The installed data tree: <executable>/../share/torva32 when it holds a
// catalogue (a relocated install), else the folder the build configured.
std::string installedDataDir();
