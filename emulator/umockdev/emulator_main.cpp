// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-emulator: runs a command against the emulated programmer, which
// sits on a umockdev test bed as USB device 0483:1499. See runnerHelp().
#include "catalogue/user_app_dir.h"
#include "common/log.h"
#include "emulator/chip_catalogue.h"
#include "emulator/programmer.h"
#include "emulator/socket_control.h"
#include "emulator/umockdev/control_channel.h"
#include "emulator/umockdev/one_cpu.h"
#include "emulator/umockdev/runner_options.h"
#include "emulator/umockdev/usbfs_device.h"
#include "engine/firmware_image.h"
#include "torva32_version.h"

#include <umockdev.h>

#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using namespace emu;

constexpr int exitSetupFailed = 125;
constexpr int exitCannotRun = 126;
constexpr int exitNotFound = 127;

volatile sig_atomic_t childPid = 0;

void forwardSignal(int sig)
{
    if (childPid > 0) ::kill(pid_t(childPid), sig);
}

// Digits of the installed main core, so that the host's firmware check finds
// the programmer up to date unless --core-version says otherwise.
bool installedCoreVersion(const std::string& appDir, int& version)
{
    std::ifstream f(appDir + "/Core/Main.core", std::ios::binary);
    if (!f) return false;
    std::vector<uint8_t> head(firmwareHeaderSize);
    if (!f.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()))) return false;
    firmware_header h;
    if (parse_firmware_header(head.data(), head.size(), h) != firmware_check::ok ||
        h.kind != firmwareKindCore)
        return false;
    version = h.versionNumber();
    return true;
}

// The library that turns the umockdev preload's usleep(0) into a yield,
// where the build or the installation put it beside this program; "" when
// it is not there (the command then only runs slower).
std::string clientYieldLibrary()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string dir(self, size_t(n));
    dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    const std::string path = dir + "/" TORVA32_CLIENT_YIELD;
    return ::access(path.c_str(), R_OK) == 0 ? path : "";
}

// The AddressSanitizer runtime this runner was built with, "" without one.
// A command built the same way (the tests' torva32-cli under make test-asan)
// needs it first in the initial library list, ahead of the umockdev preload.
std::string addressSanitizerRuntime()
{
    std::string path;
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libasan.so")) return 0;
            *static_cast<std::string*>(out) = info->dlpi_name;
            return 1;
        },
        &path);
#endif
    return path;
}

// Runs the command with the umockdev preload in front of its libraries and
// waits for it.
int runCommand(const std::vector<std::string>& command)
{
    std::vector<std::string> env;
    std::string callerPreload;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0) {
            callerPreload = *e + 11;
            continue;
        }
        env.push_back(*e);
    }
    const std::string asan = addressSanitizerRuntime();
    if (!asan.empty() && callerPreload.find("libasan.so") == std::string::npos)
        callerPreload = callerPreload.empty() ? asan : asan + ":" + callerPreload;
    env.push_back("LD_PRELOAD=" + commandPreload(callerPreload, clientYieldLibrary()));
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args(command);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // A terminal sends ^C and ^\ to the whole foreground group, the command
    // included: the emulator waits for the command to end instead of
    // sending it a second one. Termination requests meant for the emulator
    // are passed on.
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int sig : {SIGINT, SIGQUIT})
        sigaction(sig, &ign, nullptr);

    shortenClientSleeps();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "torva32-emulator: cannot run %s: %s\n", argv[0], std::strerror(rc));
        return rc == ENOENT ? exitNotFound : exitCannotRun;
    }
    childPid = pid;
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    childPid = 0;
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return exitCannotRun;
}

// One programmer on the bus with its socket, its chip image and its control
// channel.
struct Station {
    unsigned port;
    ProgrammerSetup setup;
    Programmer prog;
    SocketControl socket;
    std::unique_ptr<UsbfsDevice> device;
    ControlChannel control;

    Station(unsigned p, ProgrammerSetup s, const ProgrammerConfig& cfg, const std::string& appDir)
        : port(p), setup(std::move(s)), prog(cfg), socket(prog, appDir)
    {
    }

    // What this programmer's messages start with when there are several.
    std::string label(unsigned programmers) const
    {
        return programmers > 1 ? "programmer 1-" + std::to_string(port) + ": " : std::string();
    }

    bool prepare(const RunnerOptions& o, std::string* error)
    {
        if (!o.faults.empty() && !prog.setFaultScript(o.faults, error)) {
            *error = "--faults: " + *error;
            return false;
        }
        if (setup.chip.empty()) return true;
        ChipParams params;
        if (!chipFromCatalogue(o.appDir, setup.chip, params, error)) return false;
        std::unique_ptr<Chip> chip = Chip::create(params, error);
        if (!chip) {
            *error = setup.chip + ": " + *error;
            return false;
        }
        struct stat st {};
        const std::string& image = setup.image;
        if (!image.empty() && ::stat(image.c_str(), &st) == 0 && !chip->loadImage(image, error)) return false;
        if (image.empty())
            prog.insertChip(std::move(chip));
        else
            socket.insertImageChip(std::move(chip));
        return true;
    }
};

int run(const RunnerOptions& o)
{
    // Before any thread starts: the test bed's handler thread, the
    // programmer's timer and COMMAND all inherit it.
    if (o.pin && !pinningTurnedOffByEnvironment()) stayOnThisCpu();
    ProgrammerConfig cfg;
    cfg.hwKind = o.kind;
    int version = 0;
    if (o.coreVersion)
        version = *o.coreVersion;
    else if (!installedCoreVersion(o.appDir, version))
        version = firmwareDefaultVersion;
    cfg.coreDigits = {uint8_t(version / 100), uint8_t(version / 10 % 10), uint8_t(version % 10)};
    if (o.capacity) cfg.capacity = uint32_t(*o.capacity);
    cfg.timeScale = o.timeScale;
    cfg.initialApp = o.app;

    std::vector<std::unique_ptr<Station>> stations;
    std::string error;
    for (unsigned k = 1; k <= o.programmers; ++k) {
        // Each programmer has a serial of its own in its versions reply: EMU01, EMU02, ...
        char serial[16];
        std::snprintf(serial, sizeof serial, "EMU%02u", k);
        cfg.infoText = serial;
        stations.push_back(std::make_unique<Station>(k, programmerSetup(o, k), cfg, o.appDir));
        if (!stations.back()->prepare(o, &error)) {
            std::fprintf(stderr, "torva32-emulator: %s%s\n", stations.back()->label(o.programmers).c_str(),
                         error.c_str());
            return exitSetupFailed;
        }
    }

    // The test bed sets UMOCKDEV_DIR for this process, which the command inherits.
    UMockdevTestbed* testbed = umockdev_testbed_new();
    int status = exitSetupFailed;
    bool ready = true;
    for (auto& st : stations) {
        st->device = std::make_unique<UsbfsDevice>(st->prog, o.caps, st->port);
        if (!st->device->start(testbed, &error)) {
            std::fprintf(stderr, "torva32-emulator: %s%s\n", st->label(o.programmers).c_str(), error.c_str());
            ready = false;
            break;
        }
        SocketControl& socket = st->socket;
        if (!st->setup.control.empty() &&
            !st->control.open(
                st->setup.control,
                ControlChannel::ReportingHandler([&socket](const std::string& line, std::string& report) {
                    return socket.command(line, report);
                }),
                &error)) {
            std::fprintf(stderr, "torva32-emulator: %s\n", error.c_str());
            ready = false;
            break;
        }
    }
    // The command finds the first programmer's control socket here
    // (torva32-cli offline-run), as it finds that programmer first on the bus.
    if (!stations.empty() && !stations.front()->setup.control.empty())
        ::setenv("TORVA32_EMULATOR_CONTROL", stations.front()->setup.control.c_str(), 1);
    if (ready) status = runCommand(o.command);
    for (auto& st : stations) {
        st->control.close();
        st->device.reset();
    }
    g_object_unref(testbed);

    for (auto& st : stations) {
        const std::string label = st->label(o.programmers);
        if (o.verbose) {
            // What a bus analyser would flag: refusals, injected faults, bus events.
            for (const TransferLogEntry& e : st->prog.transferLog())
                if (e.kind == TransferLogEntry::Fault || e.kind == TransferLogEntry::Event ||
                    (e.kind == TransferLogEntry::Reply && !e.pass))
                    std::fprintf(stderr, "torva32-emulator: %sexchange %llu: %s%s\n", label.c_str(),
                                 (unsigned long long)e.exchange,
                                 e.kind == TransferLogEntry::Reply ? "refused " : "",
                                 e.note.empty() ? "(no detail)" : e.note.c_str());
        }
        if (!st->setup.image.empty() && !st->socket.save(st->setup.image, &error)) {
            std::fprintf(stderr, "torva32-emulator: %s%s\n", label.c_str(), error.c_str());
            if (status == 0) status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    RunnerOptions o;
    std::string error;
    // The log options of every program (before "--"); --trace is the
    // command's: the programs find it as TORVA32_TRACE.
    LogOptions logOptions;
    if (!takeLogOptions(argc, argv, logOptions, error) || !applyLogOptions(logOptions, error)) {
        std::fprintf(stderr, "torva32-emulator: %s\nTry torva32-emulator --help.\n", error.c_str());
        return exitSetupFailed;
    }
    if (!logOptions.trace.empty()) {
        char* full = ::realpath(".", nullptr);
        const std::string trace = logOptions.trace[0] == '/' || !full
                                      ? logOptions.trace
                                      : std::string(full) + "/" + logOptions.trace;
        std::free(full);
        ::setenv("TORVA32_TRACE", trace.c_str(), 1);
    }
    if (!parseRunnerOptions(argc, argv, o, &error)) {
        std::fprintf(stderr, "torva32-emulator: %s\nTry torva32-emulator --help.\n", error.c_str());
        return exitSetupFailed;
    }
    if (o.help) {
        std::fputs(runnerHelp().c_str(), stdout);
        std::fputs("\nLog and trace (the trace is COMMAND's, through TORVA32_TRACE):\n", stdout);
        std::fputs(logOptionsHelp(), stdout);
        return 0;
    }
    if (o.showVersion) {
        std::printf("torva32-emulator %s\n", torva32Version);
        return 0;
    }
    // Started outside an application directory (an installed emulator from
    // the home folder): the chips and the main core of the installed tree.
    std::error_code ec;
    if (!o.appDirGiven && !std::filesystem::is_regular_file(o.appDir + "/device/torva32.dev", ec)) {
        const std::string installed = installedDataDir();
        if (std::filesystem::is_regular_file(installed + "/device/torva32.dev", ec)) o.appDir = installed;
    }
    return run(o);
}
