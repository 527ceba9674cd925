// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/diagnostics.h"

#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/log.h"
#include "common/routines.h"
#include "engine/usb_access.h"
#include "link/cusb.h"
#include "link/libusb_transport.h"
#include "link/usb_trace.h"

#include <zlib.h>

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Gathers what is needed to diagnose a problem into one gzip-compressed tar archive.
// diagnosticsProgramEnd keeps the log, the settings record and the USB trace of a run in the
// diagnostics folder; a later writeSupportBundle falls back on those copies when its caller and
// the running process have nothing newer. Small text builders describe versions, catalogue and
// device access, tarMember appends their output to a growing string, and gzip and writeWhole turn
// that string into the file. Log text passes through scrubPaths and withoutSecrets before it goes
// in.
constexpr const char* lastLogName = "last.log";
constexpr const char* lastTraceName = "last-trace.pcapng";
constexpr const char* lastSettingsName = "last-settings.bin";

std::string appDirText()
{
    // strnlen stops at the end of the array, so a path that fills it without a closing zero is
    // still read within bounds.
    return std::string(work.appDir, strnlen(work.appDir, sizeof work.appDir));
}

// Returns nullopt for a file that cannot be opened or is larger than limit, by default 256 MiB. An
// empty file gives an empty string, which is a success.
std::optional<std::string> readWhole(const std::string& path, size_t limit = size_t(256) << 20)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buf[65536];
    // The last block is normally shorter than the buffer, and read() then reports failure although
    // bytes arrived. The gcount() test keeps that tail; the next pass reads nothing and ends the
    // loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, size_t(in.gcount()));
        if (bytes.size() > limit) return std::nullopt;
    }
    return bytes;
}

// Writes to a ".part" file beside the target and renames it over the target only when complete, so
// a failed write leaves an earlier file at path as it was.
bool writeWhole(const std::string& path, const void* data, size_t len)
{
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(data, 1, len, f) == len;
    // Buffered data may reach the disk only in fclose, so a full disk can show up here first. The
    // handle is closed even after a short write.
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

std::string field(const char* p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

// Sixteen bytes per line after a hexadecimal offset: 20 bytes give a line at 0000 and a second at
// 0010 with four bytes. A full line takes 53 characters, well inside the buffer. No input gives no
// text.
std::string hexDump(const uint8_t* p, size_t n)
{
    std::string out;
    char line[96];
    for (size_t at = 0; at < n; at += 16) {
        int k = std::snprintf(line, sizeof line, "%04zx ", at);
        for (size_t i = at; i < at + 16 && i < n; ++i)
            k += std::snprintf(line + k, sizeof line - size_t(k), " %02x", p[i]);
        out += line;
        out += '\n';
    }
    return out;
}

// ---- the parts ----------------------------------------------------------------------

std::string osText()
{
    std::string text;
    utsname u{};
    if (uname(&u) == 0) text += std::string(u.sysname) + " " + u.release + " " + u.machine + "\n";
    if (auto release = readWhole("/etc/os-release", 1 << 16)) {
        std::istringstream lines(*release);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("PRETTY_NAME=", 0) == 0) {
                std::string v = l.substr(12);
                // The prefix is 12 characters long, and the value after it may be quoted. With an
                // opening quote the first and last characters are cut off, so "Linux 1" in quotes
                // becomes plain Linux 1.
                if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
                text += v + "\n";
            }
    }
    return text;
}

// The Qt a command-line program would find: it links none itself.
std::string installedQtVersion()
{
    void* lib = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return "not installed";
    // A library without this symbol gives a null pointer, reported as "unknown" rather than
    // called.
    auto version = reinterpret_cast<const char* (*)()>(dlsym(lib, "qVersion"));
    // The library stays loaded: unloading it would strand what its own
    // start-up allocated.
    return version ? std::string(version()) + " (installed; not used by this program)" : "unknown";
}

std::string versionsText(const SupportBundleInput& in)
{
    std::string t = "program: " + in.program + "\n";
    if (in.programmer) {
        const VersionsReply& v = *in.programmer;
        // A kind of 0 is written as '?', since a zero byte would otherwise end up inside the text
        // file.
        t += "programmer: firmware \"" + v.versionText + "\", kind " +
             std::string(1, v.hwKind ? v.hwKind : '?') + ", main core " + v.versionDigits + " (" +
             std::to_string(v.version) + "), application \"" + v.appName + "\", capacity " +
             std::to_string(v.capacity) + " bytes, identity \"" + v.infoText + "\"\n";
    } else {
        t += "programmer: not connected\n";
    }
    LibusbTransport probe;
    const std::string usb = probe.libraryVersion();
    t += "libusb: " + (usb.empty() ? std::string("not found (") + libusbLibraryName + ")" : usb) + "\n";
    // A caller that runs with Qt passes its version in; an empty string leads to the lookup of an
    // installed library.
    t += "Qt: " + (in.qtVersion.empty() ? installedQtVersion() : in.qtVersion) + "\n";
    t += "os: " + osText();
    return t;
}

std::string catalogueText(const std::string& appDir)
{
    std::string t;
    const std::string path = deviceFilePath();
    if (auto bytes = readWhole(path)) {
        // The inner call with Z_NULL yields zlib's starting value. The size fits uInt because
        // readWhole refuses more than 256 MiB.
        const uLong crc =
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes->data()), uInt(bytes->size()));
        // A plain sum of unsigned bytes that wraps at 32 bits.
        uint32_t sum = 0;
        for (unsigned char c : *bytes)
            sum += c;
        char line[160];
        std::snprintf(line, sizeof line, "file: %s\nsize: %zu bytes\ncrc32: %08lx\nbyte sum: %08x\n",
                      scrubPaths(path, appDir).c_str(), bytes->size(), (unsigned long)crc, sum);
        t += line;
    } else {
        t += "file: " + scrubPaths(path, appDir) + " cannot be read\n";
    }
    t += "\nchosen chip\n";
    t += "manufacturer: " + field(manuf.manufName, sizeof manuf.manufName) + "\n";
    t += "device: " + field(devi.deviceName, sizeof devi.deviceName) + "\n";
    char line[200];
    std::snprintf(line, sizeof line,
                  "type: %u\nsize: %u\nid: 0x%06x\nvoltage code: %u\nconfiguration registers: %u\n"
                  "security register bytes: %u\napplication: %s\nconfiguration file: %s\n",
                  unsigned(devi.chipType), unsigned(uint32_t(devi.chipSize)), unsigned(uint32_t(devi.chipId)),
                  unsigned(devi.voltageCode), unsigned(devi.configRegCount),
                  unsigned(uint32_t(devi.secRegSize)),
                  field(devi.appFileName, sizeof devi.appFileName).c_str(),
                  field(devi.configFileName, sizeof devi.configFileName).c_str());
    t += line;
    t += "\nrecord (" + std::to_string(sizeof devi) + " bytes)\n";
    // The raw bytes of the record follow the decoded fields, so values not listed above can still
    // be looked up.
    t += hexDump(reinterpret_cast<const uint8_t*>(&devi), sizeof devi);
    return t;
}

std::string accessText(const SupportBundleInput& in)
{
    std::string t;
    const UsbAccess a = usbAccessCheck(in.sysfsDevices, in.devRoot);
    t += std::string("programmer on the bus: ") + (a.found ? "yes" : "no") + "\n";
    if (a.found) {
        // The node by its bus and address only: /dev/bus/usb/BBB/DDD.
        unsigned bus = 0, address = 0;
        const size_t slash = a.node.rfind('/');
        if (slash != std::string::npos && slash > 3) {
            // For /dev/bus/usb/001/004 the last slash is at 16 and the one before it at 12, giving
            // address 4 and bus 1. Base 10 is given explicitly so that the leading zeros do not
            // mean octal, and strtoul stops at the next slash by itself. A node without this shape
            // leaves the numbers at 0.
            address = unsigned(std::strtoul(a.node.c_str() + slash + 1, nullptr, 10));
            const size_t before = a.node.rfind('/', slash - 1);
            if (before != std::string::npos)
                bus = unsigned(std::strtoul(a.node.c_str() + before + 1, nullptr, 10));
        }
        t += "device node: bus " + std::to_string(bus) + " address " + std::to_string(address) + "\n";
        struct stat st {};
        // The programmer may be unplugged between the check and this call; the mode and group
        // lines are then left out.
        if (!a.node.empty() && ::stat(a.node.c_str(), &st) == 0) {
            char mode[16];
            // The mask drops the file type and keeps the permission bits: a character device with
            // mode 020664 prints as 0664.
            std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
            const group* g = getgrgid(st.st_gid);
            t += std::string("node mode: ") + mode + ", owner " + (st.st_uid == 0 ? "root" : "not root") +
                 ", group " + (g ? g->gr_name : std::to_string(st.st_gid)) + "\n";
            // The effective group is compared separately because getgroups need not include it in
            // its list. If getgroups fails it returns -1, the loop does not run and this
            // comparison alone decides.
            bool member = getegid() == st.st_gid;
            gid_t groups[256];
            const int n = getgroups(256, groups);
            for (int i = 0; i < n; ++i)
                member = member || groups[i] == st.st_gid;
            t += std::string("this user in that group: ") + (member ? "yes" : "no") + "\n";
        }
        t += std::string("read and write access: ") + (a.accessible ? "yes" : "no") + "\n";
    }
    // With an error code, exists() does not throw; a folder that cannot be examined counts as
    // having no rule.
    std::error_code ec;
    const bool etc = std::filesystem::exists(usbRuleTarget, ec);
    const bool lib = std::filesystem::exists(std::string("/usr/lib/udev/rules.d/") + usbRuleFileName, ec) ||
                     std::filesystem::exists(std::string("/lib/udev/rules.d/") + usbRuleFileName, ec);
    t += std::string("udev rule ") + usbRuleFileName + ": " +
         (etc && lib ? "installed (local and package rules)"
          : etc      ? "installed (local rules)"
          : lib      ? "installed (package rules)"
                     : "not installed") +
         "\n";
    t += std::string("running as root: ") + (geteuid() == 0 ? "yes" : "no") + "\n";
    return t;
}

// The access word's setting must not leave even in its derived form.
std::string withoutSecrets(const std::string& text)
{
    std::istringstream lines(text);
    std::string out;
    for (std::string l; std::getline(lines, l);) {
        // The whole line is replaced rather than the matching part, so nothing next to the match
        // gets through, and the reader still sees that a line stood there.
        if (l.find("pbkdf2-sha256:") != std::string::npos || l.find("accessWord") != std::string::npos)
            l = "(a line naming the access word left out)";
        out += l + "\n";
    }
    return out;
}

// ---- tar and gzip --------------------------------------------------------------------

void tarMember(std::string& tar, const std::string& name, const std::string& bytes)
{
    // A ustar header is one 512-byte block of fixed fields. Starting from zeros leaves the unused
    // ones empty and ends the shorter strings. The name field takes 99 characters, folder prefix
    // included.
    char h[512] = {};
    std::snprintf(h, 100, "%s", ("torva32-support/" + name).c_str());
    std::snprintf(h + 100, 8, "%07o", 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Numbers are stored as octal text: a member of 1000 bytes gets the size 00000001750.
    std::snprintf(h + 124, 12, "%011llo", (unsigned long long)bytes.size());
    std::snprintf(h + 136, 12, "%011llo", (unsigned long long)std::time(nullptr));
    // The checksum is defined over the header with its own field filled with spaces, so this must
    // come before the summing loop, and the result is written only after it.
    std::memset(h + 148, ' ', 8);
    h[156] = '0';
    std::memcpy(h + 257, "ustar", 6);
    // The version field is two characters without a closing zero, so exactly two bytes are copied.
    std::memcpy(h + 263, "00", 2);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    // Six digits are enough, as 512 bytes of 255 add up to 130560, octal 377000. snprintf adds the
    // zero byte, and the last space from the fill stays behind it, as the format wants.
    std::snprintf(h + 148, 8, "%06o", sum);
    tar.append(h, 512);
    tar += bytes;
    // Content is padded to a full block: 1000 bytes get 24 zeros. The outer remainder makes it 0
    // instead of 512 when the size already fits, as with 1024.
    tar.append((512 - bytes.size() % 512) % 512, '\0');
}

bool gzip(const std::string& in, std::string& out)
{
    z_stream z{};
    // Adding 16 to the window size of 15 asks zlib for a gzip header and trailer instead of its
    // own wrapper.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound covers the worst case, so one deflate call with Z_FINISH can complete the
    // stream. Anything other than Z_STREAM_END is reported as failure.
    out.resize(deflateBound(&z, uLong(in.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

} // namespace

std::string diagnosticsDir()
{
    const std::string app = appDirText();
    // An empty result means there is no application folder; callers test for it before building a
    // path.
    return app.empty() ? "" : app + "/diagnostics";
}

void diagnosticsProgramEnd(bool asked)
{
    const std::string dir = diagnosticsDir();
    if (!asked || dir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        logWarning(LogLayer::program, "cannot keep the diagnostics in %s: %s", dir.c_str(),
                   ec.message().c_str());
        return;
    }
    // The log is kept as it comes. Paths and access word lines are taken out when
    // writeSupportBundle reads it back.
    const std::string log = recentLogText();
    writeWhole(dir + "/" + lastLogName, log.data(), log.size());
    const std::vector<uint8_t> settings = usbLastSettingsSent();
    // With no record sent in this run, the file of an earlier run stays. The trace below is
    // treated the same way, while the log is replaced each time.
    if (!settings.empty()) writeWhole(dir + "/" + lastSettingsName, settings.data(), settings.size());
    // Without the data phases: the bundle takes it from here, and no user data rides along.
    if (auto trace = usbTraceCurrent()) trace->save(dir + "/" + lastTraceName, nullptr, false);
}

std::string scrubPaths(const std::string& text, const std::string& appDir)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Tested before the general path rule, so files in the application folder keep their
        // relative part: with /opt/app, the text /opt/app/x becomes <app>/x. The character after
        // the match must not be a letter or digit, so /opt/app2 is not taken for the folder and
        // falls to the rule below.
        if (!appDir.empty() && text.compare(i, appDir.size(), appDir) == 0 &&
            (i + appDir.size() == text.size() || text[i + appDir.size()] == '/' ||
             !std::isalnum(static_cast<unsigned char>(text[i + appDir.size()])))) {
            out += "<app>";
            i += appDir.size();
            continue;
        }
        // A word starting with '/' at the start or after a separator is a path.
        const bool wordStart = i == 0 || std::strchr(" \t\"'(=:,", text[i - 1]) != nullptr;
        if (text[i] == '/' && wordStart) {
            // The path runs up to the next blank, quote or punctuation listed here: "open
            // /home/u/a.bin: denied" becomes "open <path>: denied". The slash in src/a.c follows a
            // letter and is left alone.
            size_t end = i;
            while (end < text.size() && !std::strchr(" \t\n\"'),:;", text[end]))
                ++end;
            out += "<path>";
            i = end;
            continue;
        }
        out += text[i++];
    }
    return out;
}

bool writeSupportBundle(const std::string& path, const SupportBundleInput& in, std::string& error,
                        std::vector<std::string>* members)
{
    const std::string app = appDirText();
    const std::string dir = diagnosticsDir();
    std::string tar;
    std::vector<std::string> names;
    // Both lists grow together, so names holds exactly the members in the archive, in their order.
    auto add = [&](const std::string& name, const std::string& bytes) {
        tarMember(tar, name, bytes);
        names.push_back(name);
    };
    add("README.txt",
        "torva32 support bundle\n\n"
        "versions.txt   program, programmer's firmware, libusb, Qt, system\n"
        "catalogue.txt  the catalogue's checksum and the chosen chip's record\n"
        "settings.bin   the settings record last sent to the programmer (settings.txt: its bytes)\n"
        "trace.pcapng   the last USB trace (Wireshark); data blocks keep their lengths, not their bytes\n"
        "log.txt        the last log\n"
        "access.txt     the programmer's device node and udev rule\n\n"
        "No data file, no access word and no path outside the application folder is included.\n");
    add("versions.txt", versionsText(in));
    add("catalogue.txt", catalogueText(app));

    // The caller's record comes first, then the last one sent by this process, then the saved
    // file. A saved file above 4096 bytes is ignored, and with no record both settings members are
    // left out.
    std::vector<uint8_t> settings = in.settings.empty() ? usbLastSettingsSent() : in.settings;
    if (settings.empty() && !dir.empty())
        if (auto bytes = readWhole(dir + "/" + lastSettingsName, 4096))
            settings.assign(bytes->begin(), bytes->end());
    if (!settings.empty()) {
        add("settings.bin", std::string(settings.begin(), settings.end()));
        add("settings.txt", hexDump(settings.data(), settings.size()));
    }

    if (in.trace) {
        // Encoded with false, the same choice as for the saved trace, so that either source gives
        // a trace without the data bytes.
        const std::vector<uint8_t> bytes = in.trace->encode(false);
        add("trace.pcapng", std::string(bytes.begin(), bytes.end()));
    } else if (!dir.empty()) {
        if (auto bytes = readWhole(dir + "/" + lastTraceName)) add("trace.pcapng", *bytes);
    }

    // An empty log handed in still counts as given; only an unset one leads to the saved file.
    std::optional<std::string> log = in.log;
    if (!log && !dir.empty()) log = readWhole(dir + "/" + lastLogName);
    if (log) add("log.txt", withoutSecrets(scrubPaths(*log, app)));
    add("access.txt", accessText(in));

    // Two zero blocks of 512 bytes mark the end of a tar archive, so they must follow the last
    // member.
    tar.append(1024, '\0');
    std::string gz;
    if (!gzip(tar, gz)) {
        error = "cannot compress the support bundle";
        return false;
    }
    if (!writeWhole(path, gz.data(), gz.size())) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Filled only after the file is in place, so on failure the caller's list is unchanged.
    if (members) *members = names;
    logInfo(LogLayer::program, "support bundle written: %zu bytes", gz.size());
    return true;
}
