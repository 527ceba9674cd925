// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application directory record. Every data file of the program (the
// catalogue, the programmer images, the register descriptions) lies below
// this folder, which is the current directory at start-up.
#include <cstddef>
#include <cstdint>
#include <string>

struct work_def {
    char appDir[576]; // zero-terminated byte path, no trailing separator
};
static_assert(sizeof(work_def) == 576);
static_assert(offsetof(work_def, appDir) == 0);

extern work_def work;

// Takes AppPath (feedback.h) into work.appDir. The bytes are kept as they are,
// so a folder name in any encoding the file system holds keeps working; one
// trailing '/' is dropped (the root stays "/"). False, with appDir left empty,
// when the path is empty, holds a zero byte or does not fit the record.
bool work_take_AppPath();
bool work_set_appDir(const std::string& path);

// work.appDir + "/" + folder + "/" + name, where name is a fixed-size record
// field (not necessarily terminated). "" when the name is empty or could
// leave the folder ('/' inside, "." or ".."), so no caller opens such a path.
// For reading: when work.appDir lacks the file and the installed data tree
// (AppDataFallback) holds it, that one.
std::string appDirFilePath(const char* folder, const char* nameField, size_t fieldSize);
// The same below work.appDir alone: where a file is written.
std::string appDirOwnFilePath(const char* folder, const char* nameField, size_t fieldSize);
