// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// A cycle answers at once; this only bounds a hung or vanished emulator.
constexpr int answerTimeoutMs = 60000;
// Tested before a read is added, so pending_ can pass it by one buffer: 4096 bytes still take 512
// more, and at 4608 the next read gives up.
constexpr size_t maxAnswer = 4096;
} // namespace

EmulatorControl::~EmulatorControl()
{
    if (fd_ >= 0) ::close(fd_);
}

bool EmulatorControl::connect(const std::string& path, std::string& error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too: the zeroed byte after the copy has to end the
    // string.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        error = "the emulator's control socket path \"" + path + "\" is not usable";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The reason is built before close() so that errno is still that of the failed call. Putting
    // fd_ back to -1 lets send() report the missing connection and keeps the destructor from
    // closing it again.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "no emulated programmer answers at " + path + ": " + std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool EmulatorControl::send(const std::string& line, bool& ok, std::string& text)
{
    ok = false;
    if (fd_ < 0) {
        text = "not connected to the emulator";
        return false;
    }
    const std::string out = line + "\n";
    for (size_t done = 0; done < out.size();) {
        // A short send continues from done. MSG_NOSIGNAL makes a vanished emulator an error here
        // instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            text = std::string("the emulator's control socket failed: ") + std::strerror(errno);
            return false;
        }
        done += size_t(n);
    }
    size_t nl;
    while ((nl = pending_.find('\n')) == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        // The wait starts afresh for each read, so it bounds a silence and not the whole answer.
        int r = ::poll(&p, 1, answerTimeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            text = "the emulator did not answer \"" + line + "\"";
            return false;
        }
        char buf[512];
        ssize_t n = r < 0 ? -1 : ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || pending_.size() > maxAnswer) {
            text = "the emulator closed its control socket";
            return false;
        }
        pending_.append(buf, size_t(n));
    }
    std::string answer = pending_.substr(0, nl);
    // Bytes after the newline stay for the next call.
    pending_.erase(0, nl + 1);
    if (answer == "ok" || answer.rfind("ok ", 0) == 0) {
        ok = true;
        // "ok 5 chips" gives "5 chips"; a bare "ok" gives an empty report.
        text = answer.size() > 3 ? answer.substr(3) : "";
        return true;
    }
    // Any other line counts as an answer with ok false.
    text = answer.rfind("error: ", 0) == 0 ? answer.substr(7) : answer;
    return true;
}

std::string emulatorControlPath(const std::string& option)
{
    if (!option.empty()) return option;
    const char* env = std::getenv("TORVA32_EMULATOR_CONTROL");
    return env ? env : "";
}
