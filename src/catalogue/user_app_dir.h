// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an installed program finds its application directory. Started in a
// folder that holds a catalogue (a run folder, an unpacked tree, the build's
// appdir) it works there, as always. Started from the desktop menu, the
// current directory is the home folder and holds none: the program then
// works in the user's data folder, $XDG_DATA_HOME/torva32
// (~/.local/share/torva32), which holds only what the user changes: the
// catalogue (current chip, language, options, the user's own chips), the
// settings file and logs. Everything else (Core/, Config/, sound/, help/) is
// read from the installed data tree, a file in the user's folder taking
// precedence. When the installed chip list changed since the user's copy
// was last brought up to date, the new and changed chips are merged in.
#include "catalogue/catalogue_merge.h"
#include "catalogue/settings_merge.h"

#include <string>

struct AppDirChoice {
    std::string path;          // the application directory to use
    bool userDataDir = false;  // the user's data folder, not the current directory
    std::string installedData; // read where path lacks a file; "" when path is a whole tree
    bool seeded = false;       // the first start set the user's folder up now
    std::string seededFrom;    // ... from this installed tree
    bool merged = false;       // the installed chip list brought chips into the user's catalogue
    CatalogueMergeCounts merge;
    SettingsMergeCounts settings; // keys a newer installed settings file brought
    std::string movedAside;       // where the files an earlier version copied in were moved
    std::string error;            // why the user's folder could not be set up or updated
};

// currentDir, xdgDataHome and home as the environment gives them (the last
// two may be empty); installedData: the installed data tree, or "".
AppDirChoice chooseAppDir(const std::string& currentDir, const std::string& xdgDataHome,
                          const std::string& home, const std::string& installedData);

// The same for this process: the current directory, XDG_DATA_HOME, HOME and
// installedDataDir().
AppDirChoice chooseAppDirForUser();

// The installed data tree: <executable>/../share/torva32 when it holds a
// catalogue (a relocated install), else the first torva32 folder of
// $XDG_DATA_DIRS that holds one, else the folder the build configured. This
// is the one place that names the installed tree.
std::string installedDataDir();

// Names of the user's own files in the data folder.
inline constexpr char userCatalogueFile[] = "device/torva32.dev";
// The installed chip list the user's catalogue was last brought up to date
// with: what the next merge compares against.
inline constexpr char userCatalogueBaseFile[] = "device/installed.dev";
inline constexpr char settingsFile[] = "torva32.ini";
// The installed settings file the user's was last brought up to date with.
inline constexpr char userSettingsBaseFile[] = "device/installed.ini";
