// SPDX-License-Identifier: GPL-3.0-or-later
// The application directory of a program started outside one: the user's
// data folder holds the user's own files, the installed tree the rest, and a
// newer installed chip list reaches the user's catalogue without taking the
// user's choices away.
#include "fixture.h"

#include "catalogue/catalogue_merge.h"
#include "catalogue/companion_files.h"
#include "catalogue/settings_merge.h"
#include "catalogue/user_app_dir.h"
#include "common/feedback.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using fixture::device;

namespace {

// Builds catalogue file bytes from a list of records. The default arguments give a list with no
// language or chip chosen, as the installed tree ships it; passing them makes a user's file whose
// choices a merge has to preserve.
std::vector<uint8_t> catalogue(const std::vector<CatalogueEntry>& entries, uint8_t language = 0,
                               const std::string& maker = "", const std::string& chip = "")
{
    CatalogueBuildInput in;
    in.entries = entries;
    in.header.languageFlag = language;
    in.currentManufacturer = maker;
    in.currentDevice = chip;
    return fixture::image(in);
}

// Gives each test its own directory tree with an installed program, an empty working folder and
// room for a data folder. A test acts out a series of program starts by calling choose()
// repeatedly and changing files on disk in between, so the order of those steps is the scenario
// itself.
class UserAppDir : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. A crashed run may
        // have left a tree under the same id, hence the removal before anything is created.
        root_ = fs::temp_directory_path() / ("torva32-appdir-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(installed() / "device");
        fs::create_directories(installed() / "Core");
        // Left without device/torva32.dev, so that a start from here has to look beyond the
        // working folder.
        fs::create_directories(root_ / "cwd");
        writeBytes(installed() / "device" / "torva32.dev", shippedV1());
        write(installed() / "Core" / "Main.core", "core v1");
        write(installed() / "torva32.ini", "[update]\n");
        ::chmod((installed() / "torva32.ini").c_str(), 0644);
    }
    void TearDown() override
    {
        // Both are globals that outlive the fixture. Left set, they would point later tests at a
        // tree that is deleted two lines below.
        AppPath.clear();
        AppDataFallback.clear();
        fs::remove_all(root_);
    }

    static std::vector<uint8_t> shippedV1()
    {
        return catalogue({{"Winbond", device("W25Q64JV")},
                          {"Winbond", device("W25Q128JV", chipTypeSpiNor, 16u << 20, 0x1870EF)},
                          {"ATMEL", device("AT24C02", chipTypeI2cEeprom, 256, 0)}});
    }
    fs::path installed() const { return root_ / "installed"; }
    // The place where the data folder is expected, below the directory that choose() passes as the
    // data home. SetUp does not create it, so the first choose() of a test sees a user without any
    // files.
    fs::path data() const { return root_ / "xdg" / "torva32"; }
    static void write(const fs::path& p, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the next step reads it. A missing parent folder goes unreported here, so create
        // it first.
        std::ofstream(p, std::ios::binary) << text;
    }
    static void writeBytes(const fs::path& p, const std::vector<uint8_t>& b)
    {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    static std::vector<uint8_t> readBytes(const fs::path& p)
    {
        // A file that cannot be opened yields an empty vector rather than an error, so comparisons
        // should expect non-empty content.
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    static std::string read(const fs::path& p)
    {
        auto b = readBytes(p);
        return {b.begin(), b.end()};
    }
    static unsigned mode(const fs::path& p)
    {
        // Zeroed first, so that a missing file reports mode 0 and fails the comparison instead of
        // returning garbage.
        struct stat st {};
        ::stat(p.c_str(), &st);
        // Drops the file type but keeps the set-id and sticky bits, so an expected 0700 also rules
        // those out.
        return st.st_mode & 07777;
    }
    // One program start. An empty cwd stands for the plain working folder; the other arguments are
    // the data home, the home folder and the installed tree, in that order.
    AppDirChoice choose(const std::string& cwd = "")
    {
        return chooseAppDir(cwd.empty() ? (root_ / "cwd").string() : cwd, (root_ / "xdg").string(),
                            (root_ / "home").string(), installed().string());
    }
    static CatalogueContents contents(const fs::path& p)
    {
        auto b = readBytes(p);
        CatalogueContents c;
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        // After a failure the caller still goes on with whatever was read.
        EXPECT_TRUE(readCatalogueContents(b.data(), b.size(), c, error)) << error;
        return c;
    }
    // The pointer refers into c and is valid only as long as c lives unchanged. The maker is not
    // compared, so the first record with the name wins; null means there is none.
    static const device_def* find(const CatalogueContents& c, const std::string& name)
    {
        for (const auto& e : c.entries)
            if (e.device.deviceName == name) return &e.device;
        return nullptr;
    }

    fs::path root_;
};

} // namespace

TEST_F(UserAppDir, AFolderWithACatalogueIsUsedAsItIs)
{
    fs::create_directories(root_ / "cwd" / "device");
    // The text is not a valid catalogue, yet the folder is chosen: the presence of the file
    // decides, not its content.
    write(root_ / "cwd" / "device" / "torva32.dev", "run folder");
    AppDirChoice c = choose();
    EXPECT_EQ(c.path, (root_ / "cwd").string());
    EXPECT_FALSE(c.userDataDir);
    EXPECT_TRUE(c.installedData.empty()) << "a whole tree reads nothing from elsewhere";
    EXPECT_FALSE(fs::exists(root_ / "xdg")) << "nothing is seeded";
}

TEST_F(UserAppDir, TheFirstStartCopiesOnlyTheUsersFilesWithTheUsersModes)
{
    ::chmod((installed() / "torva32.ini").c_str(), 0644);
    AppDirChoice first = choose();
    ASSERT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.path, data().string());
    EXPECT_TRUE(first.userDataDir);
    EXPECT_TRUE(first.seeded);
    EXPECT_EQ(first.installedData, installed().string());
    EXPECT_EQ(readBytes(data() / "device" / "torva32.dev"), shippedV1());
    EXPECT_FALSE(fs::exists(data() / "Core")) << "programmer images stay in the installed tree";
    // The installed file is 0644, so a copy that simply took over its mode would fail here.
    EXPECT_EQ(mode(data() / "torva32.ini"), 0600u) << "the settings file may hold the access word";
    EXPECT_EQ(mode(data()), 0700u);
    // Only the owner's read and write bits are checked; the user must be able to change the
    // catalogue, and the other bits are left open.
    EXPECT_EQ(mode(data() / "device" / "torva32.dev") & 0600u, 0600u);

    // Reads fall back to the installed tree; a file of the user's wins.
    AppPath = first.path;
    AppDataFallback = first.installedData;
    ASSERT_TRUE(work_take_AppPath());
    EXPECT_EQ(mainCoreFilePath(), (installed() / "Core" / "Main.core").string());
    EXPECT_EQ(appDataFile("Core/Main.core"), (installed() / "Core" / "Main.core").string());
    EXPECT_EQ(deviceFilePath(), (data() / "device" / "torva32.dev").string())
        << "written in the user's folder";
    fs::create_directories(data() / "Core");
    write(data() / "Core" / "Main.core", "user's own core");
    // The lookup is made afresh on each call: the same call gave the installed path a few lines
    // above, before this file existed.
    EXPECT_EQ(mainCoreFilePath(), (data() / "Core" / "Main.core").string());
    // A name found in neither tree resolves to the user's folder, not to the installed one.
    EXPECT_EQ(appDataFile("sound/ok.wav"), (data() / "sound" / "ok.wav").string()) << "missing everywhere";

    // Started again, and started inside the folder itself: the same folder,
    // nothing copied again.
    for (const std::string& cwd : {std::string(), data().string()}) {
        // In the second round the working folder is the data folder, which holds a catalogue. It
        // must still be recognised as the user's folder, because the rule for a whole tree would
        // leave installedData empty and cut off the programmer images.
        AppDirChoice again = choose(cwd);
        EXPECT_EQ(again.path, data().string());
        EXPECT_EQ(again.installedData, installed().string());
        EXPECT_FALSE(again.seeded);
        EXPECT_FALSE(again.merged);
    }
}

TEST_F(UserAppDir, ANewerInstalledChipListIsMergedKeepingTheUsersChoicesAndChips)
{
    // Has to come first: this start leaves the copy of the shipped list that later serves as the
    // base, against which both the user's edits and the installed changes are told apart.
    ASSERT_TRUE(choose().seeded);
    // The user: Chinese, AT24C02 chosen, W25Q128JV's record edited, one chip added.
    device_def edited = device("W25Q128JV", chipTypeSpiNor, 16u << 20, 0x1870EF);
    edited.voltageCode = 18;
    writeBytes(data() / "device" / "torva32.dev",
               catalogue({{"Winbond", device("W25Q64JV")},
                          {"Winbond", edited},
                          {"ATMEL", device("AT24C02", chipTypeI2cEeprom, 256, 0)},
                          {"Mine", device("MYCHIP", chipTypeSpiNor, 1u << 20, 0x1440EF)}},
                         1, "ATMEL", "AT24C02"));
    // The upgrade: W25Q64JV and W25Q128JV changed, one new chip.
    device_def w64 = device("W25Q64JV");
    w64.secRegSize = 768;
    device_def w128 = device("W25Q128JV", chipTypeSpiNor, 16u << 20, 0x1870EF);
    w128.secRegSize = 768;
    writeBytes(installed() / "device" / "torva32.dev",
               catalogue({{"Winbond", w64},
                          {"Winbond", w128},
                          {"Winbond", device("W25Q256JV", chipTypeSpiNor, 32u << 20, 0x1970EF)},
                          {"ATMEL", device("AT24C02", chipTypeI2cEeprom, 256, 0)}}));

    AppDirChoice up = choose();
    ASSERT_TRUE(up.error.empty()) << up.error;
    EXPECT_TRUE(up.merged);
    // The added chip is W25Q256JV and the updated one W25Q64JV, which the user had left as
    // shipped.
    EXPECT_EQ(up.merge.added, 1u);
    EXPECT_EQ(up.merge.updated, 1u);
    EXPECT_EQ(up.merge.kept, 2u);
    CatalogueContents c = contents(data() / "device" / "torva32.dev");
    EXPECT_EQ(c.header.languageFlag, 1);
    EXPECT_EQ(c.currentManufacturer, "ATMEL");
    EXPECT_EQ(c.currentDevice, "AT24C02");
    // The user's four records plus the one new chip.
    ASSERT_EQ(c.entries.size(), 5u);
    ASSERT_TRUE(find(c, "W25Q256JV"));
    EXPECT_EQ(uint32_t(find(c, "W25Q64JV")->secRegSize), 768u) << "the installed change arrives";
    EXPECT_EQ(find(c, "W25Q128JV")->voltageCode, 18) << "the user's edit stays";
    // A record is kept or replaced as a whole. The installed 768 does not slip into the edited
    // record, which keeps its own 0.
    EXPECT_EQ(uint32_t(find(c, "W25Q128JV")->secRegSize), 0u);
    ASSERT_TRUE(find(c, "MYCHIP"));

    // The same installed list again: nothing to do, nothing rewritten.
    const auto before = readBytes(data() / "device" / "torva32.dev");
    AppDirChoice again = choose();
    // The edited W25Q128JV still differs from the installed record, so a mere difference between
    // the two files must not start another merge.
    EXPECT_FALSE(again.merged);
    EXPECT_EQ(readBytes(data() / "device" / "torva32.dev"), before);
}

TEST_F(UserAppDir, AnEarlierVersionsWholeCopyIsMovedAsideAndTheCatalogueGetsTheNewChips)
{
    // What the earlier first start left: the whole tree, and no base.
    fs::create_directories(data() / "device");
    fs::create_directories(data() / "Core");
    fs::create_directories(data() / "Tools");
    writeBytes(data() / "device" / "torva32.dev", shippedV1());
    write(data() / "Core" / "Main.core", "old core");
    write(data() / "Tools" / "combination", "ELF");
    // W25Q128JV and AT24C02 are missing from this list on purpose. With a base that would look
    // like a removal by the new version; here there is none to prove it.
    writeBytes(installed() / "device" / "torva32.dev",
               catalogue({{"Winbond", device("W25Q64JV")},
                          {"Winbond", device("W25Q32JV", chipTypeSpiNor, 4u << 20, 0x1670EF)}}));

    AppDirChoice c = choose();
    ASSERT_TRUE(c.error.empty()) << c.error;
    EXPECT_EQ(c.movedAside, (data() / "earlier-copy").string());
    EXPECT_EQ(read(data() / "earlier-copy" / "Core" / "Main.core"), "old core") << "kept, not deleted";
    // A Core folder left here would win over the installed one in every lookup, and the program
    // would go on using the old image.
    EXPECT_FALSE(fs::exists(data() / "Core"));
    EXPECT_FALSE(fs::exists(data() / "Tools"));
    CatalogueContents merged = contents(data() / "device" / "torva32.dev");
    EXPECT_TRUE(find(merged, "W25Q32JV"));
    EXPECT_TRUE(find(merged, "AT24C02")) << "without a base no chip counts as removed";
    // Only W25Q32JV counts, since W25Q64JV is the same in both lists.
    EXPECT_EQ(c.merge.added, 1u);
}

TEST_F(UserAppDir, FailuresSayWhyAndStillFindTheInstalledTree)
{
    // Not absolute: ignored, the home folder's default is used.
    AppDirChoice home = chooseAppDir((root_ / "cwd").string(), "relative/xdg", (root_ / "home").string(),
                                     installed().string());
    EXPECT_EQ(home.path, (root_ / "home" / ".local" / "share" / "torva32").string());

    // The data folder's place is taken by a file: the installed tree, read only.
    fs::create_directories(root_ / "xdg");
    // A plain file under the folder's name makes it impossible to create the directory.
    write(root_ / "xdg" / "torva32", "in the way");
    AppDirChoice blocked = choose();
    EXPECT_NE(blocked.error.find("torva32"), std::string::npos) << blocked.error;
    EXPECT_EQ(blocked.path, installed().string());
    EXPECT_FALSE(blocked.userDataDir);

    fs::remove_all(installed());
    // The data home is usable this time, but with no installed tree there is nothing to seed it
    // from. The working folder is the last resort, and the error has to be set along with it.
    AppDirChoice none = chooseAppDir((root_ / "cwd").string(), (root_ / "xdg2").string(), "", "");
    EXPECT_EQ(none.path, (root_ / "cwd").string());
    EXPECT_FALSE(none.userDataDir);
    EXPECT_FALSE(none.error.empty());
}

TEST(SettingsMerge, KeysTheUserNeverChangedFollowTheInstalledFile)
{
    const std::string base =
        "; shipped\n[links]\nmakerPage=https://old.example/\nmailPage=https://mail.example/\n"
        "\n[update]\nsite=https://old.example\npublicKey=\n";
    // Against the base, the user has changed makerPage, removed mailPage and added a section of
    // their own.
    const std::string user =
        "; shipped\n[links]\nmakerPage=https://mine.example/\n"
        "\n[update]\nsite=https://old.example\npublicKey=\n\n[maker]\naccessWord=pbkdf2-sha256:1:AB:CD\n";
    const std::string installed =
        "; shipped\n[links]\nmakerPage=https://new.example/\nmailPage=https://mail.example/\n"
        "\n[update]\nsite=https://new.example\npublicKey=00FF\ndeadlineSeconds=90\n"
        "\n[log]\nlevel=warning\n";
    SettingsMergeCounts k;
    // The base goes in as a pointer because it may be absent; null selects the more cautious rules
    // tried further down.
    const std::string merged = mergeSettingsText(user, &base, installed, k);
    // The user's file sets the layout: a new key joins the end of its existing section, before the
    // blank line, and a new section goes after the user's last one.
    EXPECT_EQ(merged, "; shipped\n[links]\nmakerPage=https://mine.example/\n"
                      "\n[update]\nsite=https://new.example\npublicKey=00FF\ndeadlineSeconds=90\n"
                      "\n[maker]\naccessWord=pbkdf2-sha256:1:AB:CD\n\n[log]\nlevel=warning\n")
        << merged;
    EXPECT_EQ(k.updated, 2u) << "site and publicKey; the user's makerPage stays";
    EXPECT_EQ(k.added, 2u)
        << "deadlineSeconds and the new section; mailPage, removed by the user, stays away";

    // Without a base, only what the user's file leaves empty or lacks.
    SettingsMergeCounts n;
    const std::string legacy = mergeSettingsText(user, nullptr, installed, n);
    // The old address could be the user's own choice or just the earlier default. Without a base
    // the two look alike, so it stays.
    EXPECT_NE(legacy.find("site=https://old.example\n"), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("publicKey=00FF\n"), std::string::npos) << legacy;
    // For the same reason a removed key cannot be told from one the user's file never had, so
    // mailPage comes back here, unlike in the merge above.
    EXPECT_NE(legacy.find("mailPage=https://mail.example/\n"), std::string::npos) << legacy;
    // Only publicKey, which was empty; keys that were missing do not count as updated.
    EXPECT_EQ(n.updated, 1u);
}

TEST_F(UserAppDir, ANewerInstalledSettingsFileReachesTheUsersCopy)
{
    write(installed() / "torva32.ini", "[update]\npublicKey=\n");
    ASSERT_TRUE(choose().seeded);
    // Keeps the shipped empty publicKey and adds a section, so the merge has one value to fill in
    // and one to leave alone.
    write(data() / "torva32.ini", "[update]\npublicKey=\n[maker]\naccessWord=mine\n");
    write(installed() / "torva32.ini", "[update]\npublicKey=00FF\n");
    AppDirChoice up = choose();
    ASSERT_TRUE(up.error.empty()) << up.error;
    EXPECT_EQ(up.settings.updated, 1u);
    EXPECT_EQ(read(data() / "torva32.ini"), "[update]\npublicKey=00FF\n[maker]\naccessWord=mine\n");
    // Bringing the file up to date must not loosen the mode it was given at the first start.
    EXPECT_EQ(mode(data() / "torva32.ini"), 0600u);
    EXPECT_EQ(choose().settings.updated, 0u) << "brought up to date once";
}
