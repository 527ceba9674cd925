// SPDX-License-Identifier: GPL-3.0-or-later
// gang: one mass production per programmer, side by side. Each programmer
// gets a torva32-cli mass of its own (the engine drives one programmer per
// process), with --device, --json and a log of its own; this process shows
// them together and gathers their log lines into the one log.
#include "commands.h"
#include "engine/event_lines.h"
#include "gang_plan.h"
#include "output.h"
#include "production_log.h"
#include "run_state.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Runs one child process per programmer and merges their output, log lines and results. cmdGang
// first settles the paths and arguments, then starts the children and loops until each one has
// been reaped. In a pass it drains the pipes into per-child buffers, cuts complete lines from
// them, folds the JSON events into the child's GangMember and copies new log lines across.
// GangScreen owns the redrawn block on the error stream, so other output has to go through it
// while children run. The totals and the exit status come from the folded members.
extern char** environ;

namespace {

// Serves as both the longest wait in poll() and the shortest time between two redraws.
constexpr auto viewPeriod = std::chrono::milliseconds(100);

// Lives from the planning to the final totals. A pipe end of -1 means closed or never opened, and
// the loop skips it. The pending strings hold the start of a line whose newline has not arrived
// yet.
struct Child {
    GangMember member;
    pid_t pid = -1;
    int out = -1, err = -1; // our ends of its standard output and error
    std::string outPending, errPending;
    std::string logPath;
    // How far the child's log has been read. The file is opened again for each look, so the
    // position has to be kept here.
    off_t logOffset = 0;
    std::string logPending;
};

// Starts the child with its standard output and error on pipes and its
// standard input on /dev/null. False with the reason.
bool spawnChild(Child& ch, const std::vector<std::string>& args, std::string& reason)
{
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    std::vector<std::string> argvText;
    argvText.push_back("torva32-cli");
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child goes when this process goes (mass.cpp reads the variable):
    // a programmer left running without its gang would hold its chip and
    // numbers with nobody watching.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, gangParentVariable, std::strlen(gangParentVariable)) != 0) envText.push_back(*e);
    envText.push_back(std::string(gangParentVariable) + "=" + std::to_string(::getpid()));
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The same program as this one, whatever PATH holds.
    const int rc = posix_spawn(&ch.pid, "/proc/self/exe", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        reason = std::strerror(rc);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ch.pid = -1;
        return false;
    }
    ch.out = outPipe[0];
    ch.err = errPipe[0];
    return true;
}

// Complete lines off the front of pending, after what was read.
std::vector<std::string> takeLines(std::string& pending, bool all)
{
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
        lines.push_back(pending.substr(start, nl - start));
        start = nl + 1;
    }
    pending.erase(0, start);
    // With "a\nb" pending, "a" is returned and "b" waits for its newline. With all set, "b" is
    // returned too, which is right only once no more text can follow.
    if (all && !pending.empty()) {
        lines.push_back(pending);
        pending.clear();
    }
    return lines;
}

// Reads what is there; false once the pipe is at its end.
bool drain(int fd, std::string& pending)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            pending.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Needs a non-blocking descriptor, or read() would wait here and hold up the other
        // children. EAGAIN means empty for now; the end of the pipe and any other error both
        // return false, and the caller then closes it.
        return n < 0 && errno == EAGAIN;
    }
}

size_t terminalWidth(FILE* f)
{
    winsize ws{};
    // One column is left free so that a full line does not wrap. A wrapped line would take two
    // rows and hide() would move up too few. Without a usable terminal size, 79 is taken.
    if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col - 1;
    return 79;
}

// The view of every programmer, redrawn in place on a terminal; the lines
// that stay are printed above it.
class GangScreen {
  public:
    GangScreen(const CliIo& io, Printer& printer, bool live) : io_(io), printer_(printer), live_(live) {}

    // The view is taken away first, or the line would be written below it and the next redraw
    // would erase the wrong rows. It comes back with the next draw().
    void permanent(const std::string& path, const std::string& rawJson, const std::string& text)
    {
        hide();
        // The child's opening brace is replaced, so {"event":"chip"} becomes
        // {"programmer":"1-2","event":"chip"}. An empty object, two characters long, gets no
        // comma.
        if (printer_.json()) {
            // The child's own object, with the programmer's bus path first.
            std::string tagged = "{" + jsonString("programmer") + ":" + jsonString(path) +
                                 (rawJson.size() > 2 ? "," : "") + rawJson.substr(1);
            std::fprintf(io_.out, "%s\n", tagged.c_str());
        } else if (!text.empty()) {
            std::fprintf(io_.out, "%s: %s\n", path.c_str(), text.c_str());
        }
        std::fflush(io_.out);
    }

    void errorLine(const std::string& path, const std::string& line)
    {
        hide();
        std::fprintf(io_.err, "%s: %s\n", path.c_str(), line.c_str());
        std::fflush(io_.err);
    }

    void draw(const std::vector<Child>& children)
    {
        if (!live_) return;
        std::vector<GangMember> members;
        for (const Child& c : children)
            members.push_back(c.member);
        hide();
        for (const std::string& l : gangViewLines(members, terminalWidth(io_.err)))
            std::fprintf(io_.err, "%s\n", l.c_str());
        // Counts rows on the screen, which holds because gangViewLines returns one line per
        // member, cut to the width.
        shown_ = members.size();
        std::fflush(io_.err);
    }

    void hide()
    {
        if (!shown_) return;
        // Moves up by the rows shown, returns to the first column and clears to the end of the
        // screen. With shown_ at zero a second call does nothing.
        std::fprintf(io_.err, "\033[%zuA\r\033[J", shown_);
        shown_ = 0;
    }

  private:
    const CliIo& io_;
    Printer& printer_;
    bool live_;
    size_t shown_ = 0;
};

// The child's log lines written since the last look go to the gang's log,
// each under the log's lock. False when the gang's log cannot be written.
bool gatherLog(Child& ch, FILE* log, bool all)
{
    if (!log || ch.logPath.empty()) return true;
    const int fd = ::open(ch.logPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true; // nothing logged yet
    char buf[4096];
    ssize_t n;
    // Reading goes on from logOffset until no bytes are left. Half a line at the end stays in
    // logPending, so the gang's log receives whole lines even when the child is in the middle of
    // writing one.
    while ((n = ::pread(fd, buf, sizeof buf, ch.logOffset)) > 0) {
        ch.logPending.append(buf, size_t(n));
        ch.logOffset += n;
    }
    ::close(fd);
    for (const std::string& line : takeLines(ch.logPending, all))
        if (!appendLogLine(log, gangLogLine(ch.member.path, line))) return false;
    return true;
}

// A child ended by a signal has no exit code of its own and counts as exitFailed.
int statusOfWait(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    return exitFailed;
}

} // namespace

// Everything that can be refused is checked before the first child starts, so an early return
// leaves no process behind. After that point a failure marks its member or the log, and the other
// programmers carry on.
int cmdGang(CommandContext& c)
{
    const std::string& file = c.opt.args[0];
    if (::access(file.c_str(), R_OK) != 0) {
        c.printer.error("cannot read " + file + ": " + std::strerror(errno));
        return exitUsage;
    }
    ProductionLog logFile;
    if (!openProductionLog(c, logFile)) return exitUsage;
    FILE* log = logFile.get();
    // The children's own logs, removed when the gang ends.
    struct Cleanup {
        std::string dir;
        ~Cleanup()
        {
            std::error_code ec;
            if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        }
    } cleanup;

    // Serials become bus paths here, one programmer after the other: a
    // child that looked for its serial would open its siblings' programmers.
    CliOptions plan = c.opt;
    for (std::string& path : plan.devicePaths)
        path = devicePathFor(path);
    // Compared after serials have become paths, so a programmer named once by serial and once by
    // bus path is caught as well.
    for (size_t k = 0; k < plan.devicePaths.size(); ++k)
        for (size_t j = 0; j < k; ++j)
            if (plan.devicePaths[j] == plan.devicePaths[k]) {
                c.printer.error("--devices names the programmer at " + plan.devicePaths[k] + " twice");
                return exitUsage;
            }
    std::vector<Child> children(plan.devicePaths.size());
    std::vector<std::vector<std::string>> childArgs(children.size());
    if (log) {
        std::string pattern = (std::filesystem::temp_directory_path() / "torva32-gang-XXXXXX").string();
        // mkdtemp puts the final name into pattern itself, so the folder is handed to cleanup only
        // after it succeeds.
        if (!mkdtemp(pattern.data())) {
            c.printer.error(std::string("cannot make a folder for the programmers' logs: ") +
                            std::strerror(errno));
            return exitFailed;
        }
        cleanup.dir = pattern;
    }
    for (size_t k = 0; k < children.size(); ++k) {
        children[k].member.path = plan.devicePaths[k];
        if (log) children[k].logPath = cleanup.dir + "/" + std::to_string(k + 1) + ".csv";
        std::string reason;
        // The arguments of all children are built in this loop, ahead of the starting loop. A
        // numbering that cannot be shared therefore stops the gang before any chip is touched.
        if (!gangChildArguments(plan, k, children[k].logPath, childArgs[k], reason)) {
            c.printer.error(reason);
            return exitUsage;
        }
    }

    GangScreen screen(c.io, c.printer, c.io.progressLine && !c.printer.json());
    size_t running = 0;
    for (size_t k = 0; k < children.size(); ++k) {
        std::string reason;
        if (!spawnChild(children[k], childArgs[k], reason)) {
            // The gang goes on without this one. Its pipes stay at -1 and running is false, so the
            // loop passes it by, while its status still counts in the final result.
            screen.errorLine(children[k].member.path, "cannot start the mass production: " + reason);
            children[k].member.running = false;
            children[k].member.status = exitFailed;
            continue;
        }
        // Set on our reading ends alone; the child's writing ends keep blocking as usual.
        fcntl(children[k].out, F_SETFL, O_NONBLOCK);
        fcntl(children[k].err, F_SETFL, O_NONBLOCK);
        ++running;
    }

    bool stopSent = false, logFailed = false;
    // Set one period back so that the first pass may draw at once.
    auto lastDraw = std::chrono::steady_clock::now() - viewPeriod;
    bool changed = true;
    while (running > 0) {
        if (cliStopRequested() && !stopSent) {
            // A terminal's ^C reached them already; a SIGTERM is passed on.
            for (Child& ch : children)
                if (ch.member.running) ::kill(ch.pid, SIGTERM);
            stopSent = true;
        }
        // The list is rebuilt in each pass because pipes close along the way. The result of poll()
        // is not needed: every open pipe is drained afterwards, and a timeout merely gives the
        // logs and a stop request their turn.
        std::vector<pollfd> fds;
        for (Child& ch : children) {
            if (ch.out >= 0) fds.push_back({ch.out, POLLIN, 0});
            if (ch.err >= 0) fds.push_back({ch.err, POLLIN, 0});
        }
        if (!fds.empty())
            ::poll(fds.data(), nfds_t(fds.size()), int(viewPeriod.count()));
        else
            ::usleep(useconds_t(viewPeriod.count() * 1000));

        for (Child& ch : children) {
            if (ch.out >= 0 && !drain(ch.out, ch.outPending)) {
                ::close(ch.out);
                ch.out = -1;
            }
            // Once the pipe has closed, a last line without a newline is taken too.
            for (const std::string& l : takeLines(ch.outPending, ch.out < 0)) {
                std::map<std::string, std::string> event;
                // Output that is not a flat JSON object is shown as an error line instead of being
                // dropped.
                if (!parseFlatJson(l, event)) {
                    screen.errorLine(ch.member.path, l);
                    continue;
                }
                const std::string text = foldGangEvent(ch.member, event);
                // As text, progress only changes the view. With --json every event is passed on,
                // progress included.
                if (c.printer.json() || event["event"] != "progress")
                    screen.permanent(ch.member.path, l, text);
                changed = true;
            }
            if (ch.err >= 0 && !drain(ch.err, ch.errPending)) {
                ::close(ch.err);
                ch.err = -1;
            }
            for (const std::string& l : takeLines(ch.errPending, ch.err < 0)) {
                screen.errorLine(ch.member.path, l);
                changed = true;
            }
            // The failure is reported once for the whole gang, not in every pass.
            if (!gatherLog(ch, log, false) && !logFailed) {
                screen.errorLine(ch.member.path,
                                 "cannot write the log " + c.opt.logPath + ": " + std::strerror(errno));
                logFailed = true;
            }
            // Waiting starts only after both pipes have ended, so no output is lost. Clearing
            // running afterwards also keeps a later SIGTERM from going to a process number that
            // has been given up.
            if (ch.member.running && ch.out < 0 && ch.err < 0) {
                int st = 0;
                while (::waitpid(ch.pid, &st, 0) < 0 && errno == EINTR) {
                }
                ch.member.running = false;
                ch.member.status = statusOfWait(st);
                --running;
                changed = true;
                // The child has exited and can log no more, so this last look also takes an
                // unfinished line.
                if (!gatherLog(ch, log, true) && !logFailed) {
                    screen.errorLine(ch.member.path,
                                     "cannot write the log " + c.opt.logPath + ": " + std::strerror(errno));
                    logFailed = true;
                }
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (changed && now - lastDraw >= viewPeriod) {
            screen.draw(children);
            lastDraw = now;
            changed = false;
        }
    }
    // Changes held back by the redraw period are shown here.
    screen.draw(children);

    uint32_t chips = 0, ok = 0, fail = 0;
    int status = exitOk;
    for (const Child& ch : children) {
        chips += ch.member.chips;
        ok += ch.member.ok;
        fail += ch.member.fail;
        // The highest exit status wins: children ending with 0, 3 and 1 give 3.
        status = std::max(status, ch.member.status);
    }
    if (logFailed) status = std::max(status, int(exitFailed));
    c.printer.record(JsonObject()
                         .add("event", "gang")
                         .add("programmers", int(children.size()))
                         .add("chips", chips)
                         .add("ok", ok)
                         .add("fail", fail),
                     "All programmers: Success: " + counterText(ok) + "  Fail: " + counterText(fail));
    return status;
}
