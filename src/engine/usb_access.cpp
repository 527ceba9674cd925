// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/usb_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// An attribute that is missing or cannot be read gives an empty string, which the callers treat as
// no match. The trailing newline of a sysfs attribute is dropped by getline, so the values compare
// as plain text.
std::string firstLine(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

} // namespace

// Checks the file first and then each folder up to the root, stopping at the first failure.
// canonical is written only on success, why only on failure.
bool usbTrustedFile(const std::string& path, uid_t trustedOwner, std::string& canonical, Bilingual& why)
{
    auto trusted = [trustedOwner](const struct stat& st) {
        return st.st_uid == 0 || st.st_uid == trustedOwner;
    };
    struct stat st {};
    // lstat looks at the link itself where stat would follow it; the symbolic link test below
    // depends on that.
    if (::lstat(path.c_str(), &st) != 0) {
        why = {"not there", "不存在"};
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        why = {"a symbolic link", "是符号链接"};
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = {"not a regular file", "不是普通文件"};
        return false;
    }
    if (!trusted(st)) {
        why = {"not owned by root", "所有者不是root"};
        return false;
    }
    // Mode 0644 passes; 0664 has the group write bit set and is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = {"writable by others than root", "root以外的用户可写"};
        return false;
    }
    // Each folder above it: nobody but root may rename or replace what is in it.
    std::error_code ec;
    // Only the folder part is resolved, since the file is already known not to be a link. The walk
    // below then sees the real folders.
    const std::filesystem::path folder =
        std::filesystem::canonical(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        why = {"its folder cannot be resolved", "无法解析其所在文件夹"};
        return false;
    }
    for (std::filesystem::path f = folder;; f = f.parent_path()) {
        struct stat d {};
        if (::stat(f.c_str(), &d) != 0 || !S_ISDIR(d.st_mode)) {
            why = {"its folder " + f.string() + " cannot be read",
                   "其所在文件夹 " + f.string() + " 无法读取"};
            return false;
        }
        if (!trusted(d)) {
            why = {"its folder " + f.string() + " is not owned by root",
                   "其所在文件夹 " + f.string() + " 的所有者不是root"};
            return false;
        }
        // In a folder with the sticky bit, users cannot rename or remove entries that belong to
        // someone else, so mode 1777 passes where 0777 is refused.
        if ((d.st_mode & (S_IWGRP | S_IWOTH)) && !(d.st_mode & S_ISVTX)) {
            why = {"its folder " + f.string() + " is writable by others than root",
                   "其所在文件夹 " + f.string() + " root以外的用户可写"};
            return false;
        }
        // Tested at the end of the pass so that the root folder is checked too.
        if (f == f.root_path() || f.parent_path() == f) break;
    }
    canonical = (folder / std::filesystem::path(path).filename()).string();
    return true;
}

// Only builds the plan and runs nothing. The sources are tried in a fixed order, packaged,
// installed tree, built in, and the first usable one decides the commands.
UsbRulePlan usbRulePlan(const UsbRuleSources& s)
{
    UsbRulePlan plan;
    // Reload has to come before trigger: the replayed "add" event applies the new rule to a
    // programmer that is already plugged in, but only if udev has read the rule by then.
    const PrivilegedCommand reload{"/usr/bin/udevadm", {"control", "--reload-rules"}, {}};
    const PrivilegedCommand trigger{"/usr/bin/udevadm",
                                    {"trigger", "--action=add", "--subsystem-match=usb",
                                     "--attr-match=idVendor=0483", "--attr-match=idProduct=1499"},
                                    {}};
    std::error_code ec;
    for (const std::string& dir : s.packagedDirs) {
        const std::filesystem::path rule = std::filesystem::path(dir) / usbRuleFileName;
        if (std::filesystem::exists(rule, ec)) {
            plan.source = UsbRuleSource::packaged;
            plan.packagedRule = rule.string();
            plan.targetShadows = std::filesystem::exists(s.target, ec);
            plan.commands = {reload, trigger};
            return plan;
        }
    }
    if (!s.installedDataDir.empty()) {
        const std::string rule = s.installedDataDir + "/usb_driver/" + usbRuleFileName;
        std::string canonical;
        Bilingual why;
        if (usbTrustedFile(rule, s.trustedOwner, canonical, why)) {
            plan.source = UsbRuleSource::installedTree;
            // The resolved path goes to install, not the one put together above, so the copy reads
            // from the folders that were checked.
            plan.sourceFile = canonical;
            plan.commands = {
                {"/usr/bin/install", {"-m", "0644", "-T", "--", canonical, s.target}, {}}, reload, trigger};
            return plan;
        }
        // A refused file does not end the planning: the reason is kept for the caller and the
        // built-in rule is used instead.
        plan.refused.push_back({rule + ": " + why.english, rule + ": " + why.chinese});
    }
    plan.source = UsbRuleSource::builtIn;
    plan.commands = {
        {"/usr/bin/install", {"-m", "0644", "-T", "--", "/dev/stdin", s.target}, usbRuleBuiltIn()},
        reload,
        trigger};
    return plan;
}

// With several matching devices the first accessible one is reported; if none is accessible, the
// last one seen is.
UsbAccess usbAccessCheck(const std::string& sysfsDevices, const std::string& devRoot)
{
    UsbAccess out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sysfsDevices, ec)) {
        const auto dir = e.path();
        // Entries for USB interfaces have no idVendor, so they read as empty and are skipped here.
        if (firstLine(dir / "idVendor") != "0483" || firstLine(dir / "idProduct") != "1499") continue;
        int bus = 0, dev = 0;
        if (std::sscanf(firstLine(dir / "busnum").c_str(), "%d", &bus) != 1 ||
            std::sscanf(firstLine(dir / "devnum").c_str(), "%d", &dev) != 1)
            continue;
        char node[64];
        // Node names are padded to three digits: bus 1, device 12 gives "/001/012".
        std::snprintf(node, sizeof node, "/%03d/%03d", bus, dev);
        out.found = true;
        out.node = devRoot + node;
        out.accessible = ::access(out.node.c_str(), R_OK | W_OK) == 0;
        if (out.accessible) break;
    }
    return out;
}
