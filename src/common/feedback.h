// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Feedback to the user that the core decides on and a front end carries out:
// the wave-file sounds and the plain message box. The window program installs
// the hooks; without one a sound is silently skipped and a message box is
// written to standard error.
#include <cstdint>
#include <functional>
#include <string>

// The application directory (the current directory at start-up), without a
// trailing separator. Paths of sounds, help pages and helper tools hang off it.
extern std::string AppPath;
// The installed data tree, read where AppPath lacks a file: set when AppPath
// is the user's data folder, which holds only the files the user changes.
// Empty when AppPath holds a whole tree of its own.
extern std::string AppDataFallback;
// AppPath + "/" + relative when that exists or there is no fallback, else the
// installed tree's file when that exists, else the AppPath one (for messages).
std::string appDataFile(const std::string& relative);

// Plays the file asynchronously; must return at once and never fail loudly.
using SoundPlayer = std::function<void(const std::string& wavPath)>;
void setSoundPlayer(SoundPlayer player);
// The file spk would play for this sound number (1-5), or "" for none.
std::string soundFileFor(int number);
// 1 ok, 2 fail, 3 login, 4 msg, 5 tan. Only when wusb.soundEnabled is 1.
void spk(int number);

// Shows a modal box with an OK button; icon 2 question, 3 information, other
// values warning. Narrow (GBK) message and caption. Returns 1.
using MessageBoxHook =
    std::function<void(const std::string& messageUtf8, const std::string& captionUtf8, int icon)>;
void setMessageBoxHook(MessageBoxHook hook);
uint8_t msgbox(const char* message, const char* caption, int buttons, int icon);
