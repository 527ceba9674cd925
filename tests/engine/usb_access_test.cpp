// SPDX-License-Identifier: GPL-3.0-or-later
// The driver step's commands: reload only when the package installed the
// rule; otherwise a copy of a rule only root could have written, or the
// compiled-in rule; never the user's folder, a symbolic link or a file
// someone else may write.
#include "engine/usb_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Checks the commands that usbRulePlan would run to install the USB rule, without running any of
// them. The fixture builds a throwaway tree with two package folders, an installed data folder, a
// home folder and a target folder, and points sources_ at it. A test then changes the tree or
// sources_, asks for a plan and compares its source, commands and refusals. Changes must come
// before the usbRulePlan call, and paths must be taken from the current root_.
class UsbRule : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/torva32-usbrule-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Resolves links in the temporary path itself, so a symbolic link met later is one that a
        // case has made.
        root_ = fs::canonical(tmpl);
        fs::create_directories(root_ / "packaged");
        fs::create_directories(root_ / "lib-packaged");
        fs::create_directories(root_ / "share/torva32/usb_driver");
        fs::create_directories(root_ / "home/.local/share/torva32/usb_driver");
        fs::create_directories(root_ / "etc");
        // Both package folders stay empty and the target file is not created, so an unchanged tree
        // leads to the installed rule.
        write(root_ / "share/torva32/usb_driver/60-torva32.rules", "# installed\n");
        write(root_ / "home/.local/share/torva32/usb_driver/60-torva32.rules", "RUN+=\"/tmp/x\"\n");
        // This test's user stands in for root: the files it makes are its own.
        sources_.packagedDirs = {(root_ / "packaged").string(), (root_ / "lib-packaged").string()};
        sources_.installedDataDir = (root_ / "share/torva32").string();
        sources_.trustedOwner = geteuid();
        sources_.target = (root_ / "etc/60-torva32.rules").string();
    }
    void TearDown() override { fs::remove_all(root_); }
    static void write(const fs::path& p, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the mode is set and the plan reads the file.
        std::ofstream(p, std::ios::binary) << text;
        // Set explicitly because the umask decides the mode of a new file: 002 would give 0664,
        // which the plan refuses as writable by others.
        fs::permissions(p, fs::perms(0644));
    }
    // Searches for a substring in the arguments only; program paths and the text fed to standard
    // input are not looked at.
    static bool mentions(const UsbRulePlan& plan, const std::string& what)
    {
        for (const PrivilegedCommand& c : plan.commands)
            for (const std::string& a : c.args)
                if (a.find(what) != std::string::npos) return true;
        return false;
    }
    static bool installs(const UsbRulePlan& plan)
    {
        for (const PrivilegedCommand& c : plan.commands)
            if (c.program == "/usr/bin/install") return true;
        return false;
    }
    // Every plan: fixed programs, the two udev steps last, no shell.
    static void expectUdevSteps(const UsbRulePlan& plan)
    {
        // Guards the index below: with fewer than two commands, size() - 2 would wrap around.
        ASSERT_GE(plan.commands.size(), 2u);
        for (const PrivilegedCommand& c : plan.commands)
            EXPECT_TRUE(c.program == "/usr/bin/install" || c.program == "/usr/bin/udevadm") << c.program;
        // The order matters: udev must have read the rules again before the trigger replays device
        // events against them.
        const auto& reload = plan.commands[plan.commands.size() - 2];
        const auto& trigger = plan.commands.back();
        EXPECT_EQ(reload.args, (std::vector<std::string>{"control", "--reload-rules"}));
        EXPECT_EQ(trigger.args.front(), "trigger");
    }
    void expectBuiltIn(const UsbRulePlan& plan)
    {
        EXPECT_EQ(plan.source, UsbRuleSource::builtIn);
        // Three commands are the install step and the two udev steps; the assertion also protects
        // commands[0] below.
        ASSERT_EQ(plan.commands.size(), 3u);
        // The rule has no source file here, so install reads it from standard input. -T makes the
        // target a file name even if a directory stands there, and -- ends the options.
        EXPECT_EQ(plan.commands[0].args,
                  (std::vector<std::string>{"-m", "0644", "-T", "--", "/dev/stdin", sources_.target}));
        EXPECT_EQ(plan.commands[0].input, usbRuleBuiltIn());
        EXPECT_FALSE(mentions(plan, root_.string() + "/share")) << "the refused file is not the source";
        EXPECT_FALSE(mentions(plan, root_.string() + "/home")) << "never the user's folder";
        expectUdevSteps(plan);
    }

    fs::path root_;
    UsbRuleSources sources_;
};

TEST_F(UsbRule, APackagedRuleIsOnlyReadAgain)
{
    // One folder at a time, so each of them is shown to be enough by itself.
    for (const char* dir : {"packaged", "lib-packaged"}) {
        SCOPED_TRACE(dir);
        const fs::path rule = root_ / dir / "60-torva32.rules";
        write(rule, "# packaged\n");
        const UsbRulePlan plan = usbRulePlan(sources_);
        EXPECT_EQ(plan.source, UsbRuleSource::packaged);
        EXPECT_EQ(plan.packagedRule, rule.string());
        EXPECT_FALSE(installs(plan));
        EXPECT_EQ(plan.commands.size(), 2u);
        EXPECT_FALSE(plan.targetShadows);
        expectUdevSteps(plan);
        // Without this the second round would still find the rule in the first folder.
        fs::remove(rule);
    }
    // An old copy in /etc overrides the packaged rule: said, not removed.
    write(root_ / "packaged/60-torva32.rules", "# packaged\n");
    write(sources_.target, "# old copy\n");
    const UsbRulePlan plan = usbRulePlan(sources_);
    EXPECT_TRUE(plan.targetShadows);
    EXPECT_FALSE(installs(plan));
}

TEST_F(UsbRule, WithoutAPackagedRuleTheInstalledTreeIsTheSource)
{
    const UsbRulePlan plan = usbRulePlan(sources_);
    EXPECT_EQ(plan.source, UsbRuleSource::installedTree);
    const std::string source = (root_ / "share/torva32/usb_driver/60-torva32.rules").string();
    EXPECT_EQ(plan.sourceFile, source);
    ASSERT_EQ(plan.commands.size(), 3u);
    EXPECT_EQ(plan.commands[0].program, "/usr/bin/install");
    EXPECT_EQ(plan.commands[0].args,
              (std::vector<std::string>{"-m", "0644", "-T", "--", source, sources_.target}));
    // install copies from the source path, so nothing is fed to it, unlike the built-in rule.
    EXPECT_TRUE(plan.commands[0].input.empty());
    expectUdevSteps(plan);
}

TEST_F(UsbRule, AnUntrustedSourceIsNeverCopied)
{
    // The paths below this case's fresh tree.
    auto rule = [this] { return root_ / "share/torva32/usb_driver/60-torva32.rules"; };
    // A lambda and not a stored path, because SetUp gives root_ a new name for each case.
    auto user = [this] { return root_ / "home/.local/share/torva32/usb_driver/60-torva32.rules"; };
    // A file of another user than root.
    auto notRoots = [this](const fs::path& p) {
        // Only root can give a file away. Any other user moves the expected owner instead: with
        // user ID 1000 the file stays at 1000 and the trusted owner becomes 1001.
        sources_.trustedOwner = geteuid() == 0 ? 0 : geteuid() + 1;
        if (geteuid() == 0) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        }
    };
    // make spoils the fresh tree in one way; why is text that the English refusal has to contain.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a symbolic link to the user's rule",
         [&] {
             fs::remove(rule());
             fs::create_symlink(user(), rule());
         },
         "a symbolic link"},
        {"a rule root does not own", [&] { notRoots(rule()); }, "not owned by root"},
        {"a rule others may write", [&] { fs::permissions(rule(), fs::perms(0664)); },
         "writable by others than root"},
        {"a folder others may write", [&] { fs::permissions(rule().parent_path(), fs::perms(0777)); },
         "is writable by others than root"},
        {"no rule in the installed tree", [&] { fs::remove(rule()); }, "not there"},
        {"a directory in its place",
         [&] {
             fs::remove(rule());
             fs::create_directory(rule());
         },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run by hand so that no case inherits the damage of the one before; SetUp also resets
        // trustedOwner, which notRoots may have changed.
        TearDown();
        SetUp();
        c.make();
        const UsbRulePlan plan = usbRulePlan(sources_);
        expectBuiltIn(plan);
        ASSERT_EQ(plan.refused.size(), 1u);
        EXPECT_NE(plan.refused[0].english.find(c.why), std::string::npos) << plan.refused[0].english;
        EXPECT_NE(plan.refused[0].chinese, plan.refused[0].english) << "the reason in the Chinese window";
    }
    // The user's folder as the installed tree (a copy unpacked below home
    // and owned by the user) is refused like any file root does not own.
    sources_.installedDataDir = (root_ / "home/.local/share/torva32").string();
    notRoots(user());
    expectBuiltIn(usbRulePlan(sources_));
    // And with no installed tree at all.
    sources_.installedDataDir.clear();
    // An empty folder name means there is no candidate, so nothing is refused; a named tree
    // without the rule gives one refusal.
    const UsbRulePlan none = usbRulePlan(sources_);
    expectBuiltIn(none);
    EXPECT_TRUE(none.refused.empty());
}

TEST(UsbRuleBuiltIn, IsTheShippedRule)
{
    std::ifstream in(std::string(TORVA32_SOURCE_DIR) + "/data/usb_driver/60-torva32.rules", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(usbRuleBuiltIn(), ss.str());
    // Also catches an unreadable file: the comparison above would pass if both texts were empty.
    EXPECT_NE(usbRuleBuiltIn().find("ATTR{idVendor}==\"0483\""), std::string::npos);
}

} // namespace
