// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/feedback.h"

#include "common/gbk.h"
#include "common/wusb.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

// Finds the application's data files and passes sounds and messages to hooks a front end installs.
// One mutex guards both hooks, in the setters and in the calls that use them. A caller copies its
// hook under the lock and runs the copy after releasing it.
std::string AppPath;
std::string AppDataFallback;

std::string appDataFile(const std::string& relative)
{
    const std::string own = AppPath + "/" + relative;
    if (AppDataFallback.empty()) return own;
    struct stat st {};
    if (::stat(own.c_str(), &st) == 0) return own;
    const std::string installed = AppDataFallback + "/" + relative;
    return ::stat(installed.c_str(), &st) == 0 ? installed : own;
}

namespace {
std::mutex hookMutex;
SoundPlayer soundPlayer;
MessageBoxHook messageBoxHook;
} // namespace

void setSoundPlayer(SoundPlayer player)
{
    std::lock_guard lock(hookMutex);
    soundPlayer = std::move(player);
}

std::string soundFileFor(int number)
{
    static const char* files[] = {"ok.wav", "fail.wav", "login.wav", "msg.wav", "tan.wav"};
    // Numbers start at 1, so 3 picks files[2], "login.wav"; the check keeps the index inside the
    // table.
    if (number < 1 || number > 5) return {};
    return appDataFile(std::string("sound/") + files[number - 1]);
}

void spk(int number)
{
    if (wusb.soundEnabled != 1) return;
    std::string path = soundFileFor(number);
    if (path.empty()) return;
    SoundPlayer player;
    {
        // Calling the player with the lock held would deadlock if it called setSoundPlayer, as
        // std::mutex is not recursive.
        std::lock_guard lock(hookMutex);
        player = soundPlayer;
    }
    if (player) player(path);
}

void setMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard lock(hookMutex);
    messageBoxHook = std::move(hook);
}

uint8_t msgbox(const char* message, const char* caption, int /*buttons*/, int icon)
{
    std::string text = charTosys(message ? message : "");
    std::string title = charTosys(caption ? caption : "");
    MessageBoxHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = messageBoxHook;
    }
    if (hook)
        hook(text, title, icon);
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return 1;
}
