// SPDX-License-Identifier: GPL-3.0-or-later
#include "emulator/umockdev/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace emu {

namespace {
// A line longer than this is refused rather than buffered without end.
constexpr size_t maxLine = 4096;
} // namespace

// What the channel's thread works on. open() fills it before the thread starts and close() joins
// the thread before clearing it, so the fields need no lock. An open channel uses either listenFd
// or fifoFd, not both.
struct ControlChannel::Impl {
    ReportingHandler handler;
    std::string path;
    int listenFd = -1; // socket mode
    int fifoFd = -1;   // FIFO mode
    int stopPipe[2] = {-1, -1};
    // Set only once bind() has made the path, so close() does not remove a file that was there
    // before.
    bool madeSocket = false;
    std::thread thread;
    // Keyed by descriptor and erased when the connection closes, because the system may give the
    // same number to the next client.
    std::map<int, std::string> pending; // partial lines per connection

    // A non-empty text is an error. A FIFO has no way back to the writer, so errors go to stderr
    // and success, with its report, stays silent.
    void reply(int fd, const std::string& text, const std::string& report = {})
    {
        if (fd == fifoFd) {
            if (!text.empty()) std::fprintf(stderr, "torva32-emulator: control: %s\n", text.c_str());
            return;
        }
        std::string line = !text.empty()    ? "error: " + text + "\n"
                           : report.empty() ? "ok\n"
                                            : "ok " + report + "\n";
        // Without MSG_NOSIGNAL a client that hangs up before its answer would end the process with
        // SIGPIPE.
        ssize_t r = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        (void)r;
    }

    // False when the connection is to be closed.
    bool readFrom(int fd)
    {
        char buf[1024];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        if (n == 0) return false;
        std::string& acc = pending[fd];
        acc.append(buf, size_t(n));
        size_t nl;
        // One read may bring several lines or end inside one: "insert\nrem" runs insert and keeps
        // "rem" for the next read. The handler runs on this thread, so commands go one at a time.
        while ((nl = acc.find('\n')) != std::string::npos) {
            std::string line = acc.substr(0, nl);
            acc.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Blank lines get no answer, so a client must not wait for one.
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            std::string report;
            std::string error = handler(line, report);
            reply(fd, error, report);
        }
        // Measured on the unfinished rest, after the complete lines were taken out. The connection
        // stays open.
        if (acc.size() > maxLine) {
            acc.clear();
            reply(fd, "line too long");
        }
        return true;
    }

    void run()
    {
        std::vector<int> conns;
        for (;;) {
            // Rebuilt on every turn and kept apart from conns, so connections can be added or
            // dropped while this list is walked.
            std::vector<pollfd> fds;
            fds.push_back({stopPipe[0], POLLIN, 0});
            if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
            if (fifoFd >= 0) fds.push_back({fifoFd, POLLIN, 0});
            for (int c : conns)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the other descriptors, so input that arrives together with the stop
            // signal is no longer run.
            if (fds[0].revents) break;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                int fd = fds[i].fd;
                if (fd == listenFd) {
                    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) conns.push_back(c);
                } else if (!readFrom(fd)) {
                    pending.erase(fd);
                    ::close(fd);
                    for (size_t k = 0; k < conns.size(); ++k)
                        if (conns[k] == fd) conns.erase(conns.begin() + long(k));
                }
            }
        }
        // Accepted connections belong to this thread; the listening socket and the FIFO are left
        // to close().
        for (int c : conns)
            ::close(c);
    }
};

static bool controlFifoIsPrivate(int fd, std::string& why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISFIFO(st.st_mode)) {
        why = "not a FIFO";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = "it belongs to user " + std::to_string(st.st_uid) + ", not to us (" +
              std::to_string(::geteuid()) + ")";
        return false;
    }
    // Only write permission counts: mode 0644 passes, 0620 is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = std::string("others may write to it (mode ") + mode + "); make it with mode 0600";
        return false;
    }
    return true;
}

ControlChannel::ControlChannel() : impl_(std::make_unique<Impl>()) {}
ControlChannel::~ControlChannel()
{
    // Destroying a std::thread that is still joinable would end the program, so it is stopped
    // here.
    close();
}

bool ControlChannel::open(const std::string& path, Handler handler, std::string* error)
{
    // Wraps the plain handler in one that leaves the report empty, so success is answered with a
    // bare "ok".
    return open(path, ReportingHandler([h = std::move(handler)](const std::string& line, std::string&) {
                    return h(line);
                }),
                error);
}

// Call it only on a closed channel: assigning over a running std::thread ends the program. The
// thread starts last, when nothing can fail any more but its own creation.
bool ControlChannel::open(const std::string& path, ReportingHandler handler, std::string* error)
{
    // Undoes whatever was opened so far. Callers build the message first, so errno is read before
    // close() can change it.
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        close();
        return false;
    };
    Impl& d = *impl_;
    d.handler = std::move(handler);
    d.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Held open for writing too, so the FIFO never reads as ended between writers.
        d.fifoFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (d.fifoFd < 0) return fail("cannot open the control FIFO " + path + ": " + std::strerror(errno));
        // Its lines drive the programmer: only a FIFO of our own that no one
        // else may write to is taken. Judged on what was opened, not on the
        // name, so a swap after the check above changes nothing.
        std::string why;
        if (!controlFifoIsPrivate(d.fifoFd, why)) return fail("control FIFO " + path + " refused: " + why);
    } else {
        // lstat looks at the name itself, so a symbolic link to a socket is refused. A socket left
        // at the path is removed, since bind() fails on an existing name.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                return fail("control path " + path + " exists and is neither a FIFO nor a socket");
            ::unlink(path.c_str());
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // A path of exactly the array's size is refused too, which leaves room for the terminator
        // from the zeroed struct.
        if (path.size() >= sizeof addr.sun_path) return fail("control path too long: " + path);
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        d.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (d.listenFd < 0)
            return fail(std::string("cannot make the control socket: ") + std::strerror(errno));
        if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return fail("cannot make the control socket " + path + ": " + std::strerror(errno));
        d.madeSocket = true;
        // The socket drives the programmer: only its owner may connect. No
        // one can connect before listen(), so there is no window.
        if (::chmod(path.c_str(), 0600) != 0 || ::listen(d.listenFd, 4) != 0)
            return fail("cannot listen on " + path + ": " + std::strerror(errno));
    }
    if (::pipe2(d.stopPipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    d.thread = std::thread([&d] { d.run(); });
    return true;
}

// Can be called again, or after a half-finished open(), because every step resets its own marker.
// Not to be called from a handler: that runs on the thread joined here.
void ControlChannel::close()
{
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        char c = 1;
        ssize_t r = ::write(d.stopPipe[1], &c, 1);
        (void)r;
        // The join has to come before the descriptors are closed, or the thread could poll numbers
        // already reused for something else.
        d.thread.join();
    }
    for (int* fd : {&d.listenFd, &d.fifoFd, &d.stopPipe[0], &d.stopPipe[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (d.madeSocket) ::unlink(d.path.c_str());
    d.madeSocket = false;
    d.pending.clear();
}

} // namespace emu
