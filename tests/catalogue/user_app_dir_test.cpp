// SPDX-License-Identifier: GPL-3.0-or-later
// The application directory of a program started outside one: the user's
// data folder, filled once from the installed tree and then left to the user.
#include "catalogue/user_app_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Checks chooseAppDir against a throwaway tree that holds a small installed tree and an empty run
// folder. The tests call it through choose or directly, then compare the returned path and flags,
// and mostly also what did or did not land on disk. SetUp makes the parent directories first
// because write only opens a stream and cannot create them.
class UserAppDir : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's tree.
        // Within one process the name repeats, so remove_all has to clear what an earlier run
        // left.
        root_ = fs::temp_directory_path() / ("torva32-appdir-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "installed" / "device");
        fs::create_directories(root_ / "installed" / "Core");
        fs::create_directories(root_ / "cwd");
        write(root_ / "installed" / "device" / "torva32.dev", "shipped catalogue");
        write(root_ / "installed" / "Core" / "Main.core", "core");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& p, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the code under test looks for it.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    AppDirChoice choose(const std::string& xdg)
    {
        return chooseAppDir((root_ / "cwd").string(), xdg, (root_ / "home").string(),
                            (root_ / "installed").string());
    }

    fs::path root_;
};

} // namespace

TEST_F(UserAppDir, AFolderWithACatalogueIsUsedAsItIs)
{
    fs::create_directories(root_ / "cwd" / "device");
    write(root_ / "cwd" / "device" / "torva32.dev", "run folder");
    AppDirChoice c = choose((root_ / "xdg").string());
    EXPECT_EQ(c.path, (root_ / "cwd").string());
    EXPECT_FALSE(c.userDataDir);
    EXPECT_FALSE(fs::exists(root_ / "xdg")) << "nothing is seeded";
}

TEST_F(UserAppDir, TheFirstStartFillsTheDataFolderAndLaterStartsKeepTheUsersCatalogue)
{
    const fs::path data = root_ / "xdg" / "torva32";
    AppDirChoice first = choose((root_ / "xdg").string());
    EXPECT_EQ(first.path, data.string());
    EXPECT_TRUE(first.userDataDir);
    EXPECT_TRUE(first.seeded);
    EXPECT_EQ(read(data / "device" / "torva32.dev"), "shipped catalogue");
    EXPECT_EQ(read(data / "Core" / "Main.core"), "core");

    // The user's choices live in the catalogue; a newer installed tree must
    // not take them away.
    write(data / "device" / "torva32.dev", "user's catalogue");
    // All three texts now differ, so the last check tells whether the user's file survived or a
    // shipped one replaced it.
    write(root_ / "installed" / "device" / "torva32.dev", "newer shipped catalogue");
    AppDirChoice again = choose((root_ / "xdg").string());
    EXPECT_EQ(again.path, data.string());
    EXPECT_FALSE(again.seeded);
    EXPECT_EQ(read(data / "device" / "torva32.dev"), "user's catalogue");
}

TEST_F(UserAppDir, WithoutXdgDataHomeTheHomeFolderIsUsedAndFailuresKeepTheCurrentFolder)
{
    AppDirChoice home = choose("relative/xdg"); // not absolute: ignored
    EXPECT_EQ(home.path, (root_ / "home" / ".local" / "share" / "torva32").string());

    fs::remove_all(root_ / "installed");
    // With no home and no installed tree to copy from, the absolute xdg2 path is not enough: the
    // run folder comes back together with an error text.
    AppDirChoice none = chooseAppDir((root_ / "cwd").string(), (root_ / "xdg2").string(), "", "");
    EXPECT_EQ(none.path, (root_ / "cwd").string());
    EXPECT_FALSE(none.userDataDir);
    EXPECT_FALSE(none.error.empty());
}
