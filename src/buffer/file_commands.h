// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The File menu's load and save commands, after the window's file dialog has
// given a path: the fill, the reader, the sums and the program end, and the
// lines and box texts the window shows. The window only shows the outcome.
#include "buffer/data_file_error.h"
#include "buffer/info_line.h"

#include <cstdint>
#include <optional>
#include <string>

class RecentFiles;

// The file dialogs: one filter list for both (filters numbered 1 to 3),
// and their titles.
inline constexpr char dataFileDialogFilter[] =
    "Bin files (*.bin)|*.bin|Intel Hex files (*.hex)|*.hex|All files (*.*)|*.*";
inline constexpr char openDialogTitle[] = "open ";
inline constexpr char saveDialogTitle[] = "Save";

// The separate file-merging tool: Tools/combination beside the program's own
// executable, else in the application directory (work.appDir), else the
// installed torva32-combination beside the executable; the first of them
// that can be run, or the first when none can.
std::string fileMergingToolPath();

struct FileLoadOutcome {
    bool attempted = false; // false: empty path, nothing changed
    bool loaded = false;
    uint32_t size = 0;   // the reader's result
    bool hex = false;    // read as Intel HEX
    DataFileError fault; // why a load failed (never None then)
    InfoLines lines;     // in order, for the information window
    // New contents of the three boxes; empty optional = leave the box alone.
    std::optional<std::string> dataFileText;  // textDatafile
    std::optional<std::string> fileSumText;   // textFileSum
    std::optional<std::string> bufferSumText; // textBuffSum
    InfoBox box;                              // modal box after the lines, when not empty
    bool recentChanged = false;               // rebuild the recent drop-down
};

// The load every front end shares, once the file is chosen: the main area
// filled with 0xFF, the reader for filterIndex (1 bin, 2 hex, 3 by
// extension, else by content), the size line, the oversize warning, the
// checksums and the program end. The current file name and the recent list
// are the caller's.
FileLoadOutcome loadDataFile(const std::string& path, int filterIndex);

// The line shown when Program, Verify or the automatic run starts while the
// buffer holds a file larger than the chip: how many of its bytes lie past
// the chip and are not written. Nothing (false) when the file fits.
bool pastChipLine(InfoLine& line);

// After a chip read that failed having written chip bytes into the buffer
// (bufferPartialReadEnd): the buffer holds no file any more, so the file box
// is emptied, both sums are taken again over what it now holds, and one red
// line says how far the chip's bytes reach. attempted false when the failed
// read left the buffer as it was.
FileLoadOutcome partialReadOutcome();

// Load through the open dialog; filterIndex 1 bin, 2 hex, 3 all files.
FileLoadOutcome loadFileFromDialog(const std::string& path, int filterIndex, RecentFiles& recent);
// Load of a recent-list entry (the entry does not move to the top).
FileLoadOutcome loadFileFromRecent(const std::string& path, RecentFiles& recent);

struct FileSaveOutcome {
    bool attempted = false;
    bool saved = false;
    std::string path; // the name after completion
    uint32_t length = 0;
    InfoLines lines;
};

// Save through the save dialog; filterIndex 1 bin, 2 hex, 3 all files.
FileSaveOutcome saveFileFromDialog(const std::string& name, int filterIndex);

// The green line after a save of length bytes: the HEX saver's and the
// binary saver's own wording.
InfoLine saveSizeLine(bool hex, uint32_t length);

// Length the save writes: devi.chipSize, plus wusb.secRegSize when
// wusb.secRegArea is not 0.
uint32_t saveLength();
