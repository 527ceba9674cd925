// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A merging layout as a plain text file, so it can be saved, opened again
// and handed to the command line:
//
//   torva32-combination 1
//   fill FF
//   size 0x00400000
//   piece 0x00000000 all auto boot.bin
//   piece 0x00010000 0x8000 hex app.hex
//
// One setting or piece a line; '#' starts a comment line. size is optional
// (without it the result ends with its last piece). A piece line holds the
// offset (hexadecimal without blanks, a leading '-' allowed), the length used
// (hexadecimal or "all"), the format (auto, bin or hex) and the file, which
// takes the rest of the line and is relative to the project file's folder
// unless it starts with '/'.
#include "buffer/info_line.h"
#include "combination/layout.h"

#include <string>

inline constexpr char projectExtension[] = ".combination";

// folder: where relative files lie. False with a line-numbered reason.
bool parseProject(const std::string& text, const std::string& folder, Layout& out, InfoLine& error);
// Files inside folder are written relative to it.
std::string projectText(const Layout& layout, const std::string& folder);

bool loadProject(const std::string& path, Layout& out, InfoLine& error);
// Atomic: written under a temporary name and renamed into place.
bool saveProject(const std::string& path, const Layout& layout, InfoLine* error = nullptr);
