// SPDX-License-Identifier: GPL-3.0-or-later
// set-access-word: the maker's access word into torva32.ini, only ever as the
// slow salted derivation. The word comes from standard input, never from the
// command line, where other users' process lists would show it.
#include "catalogue/user_app_dir.h"
#include "commands.h"
#include "common/access_word.h"
#include "output.h"

#include <termios.h>
#include <unistd.h>

#include <filesystem>

std::string commandAppDir(CommandContext& c)
{
    const std::string chosen = c.opt.appDir.empty() ? chooseAppDirForUser().path : c.opt.appDir;
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(chosen, ec);
    if (chosen.empty() || ec || !std::filesystem::is_directory(dir, ec)) {
        c.printer.error("--app-dir " + chosen + " is not a folder");
        return {};
    }
    return dir.lexically_normal().string();
}

namespace {

// The first line of in; at a terminal it is not echoed.
bool readWord(FILE* in, FILE* err, std::string& word)
{
    const int fd = fileno(in);
    termios saved{};
    const bool tty = fd >= 0 && isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (tty) {
        std::fputs("Access word: ", err);
        std::fflush(err);
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    word.clear();
    int ch;
    while ((ch = std::fgetc(in)) != EOF && ch != '\n')
        word += char(ch);
    if (!word.empty() && word.back() == '\r') word.pop_back();
    if (tty) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        std::fputc('\n', err);
    }
    return !word.empty();
}

} // namespace

int cmdSetAccessWord(CommandContext& c)
{
    const std::string dir = commandAppDir(c);
    if (dir.empty()) return exitUsage;
    std::string word;
    if (!readWord(c.io.in, c.io.err, word)) {
        c.printer.error("no access word on the first line of the input");
        return exitUsage;
    }
    const std::string ini = (std::filesystem::path(dir) / "torva32.ini").string();
    const std::string setting = makeAccessWordSetting(word);
    if (!storeAccessWordSetting(ini, setting)) {
        c.printer.line("cannot store the access word in " + ini, 1, "accessWordFailed");
        return exitFailed;
    }
    c.printer.line("access word stored in " + ini + " (PBKDF2-HMAC-SHA256, " +
                       std::to_string(accessWordIterations) + " rounds, a salt of its own)",
                   0, "accessWordStored");
    return exitOk;
}
