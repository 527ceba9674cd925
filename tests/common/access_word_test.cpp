// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/access_word.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

// Checks how an access word setting is made, matched and stored. A new setting holds the scheme,
// the round count, the salt and the derived key, separated by colons; matchAccessWord derives the
// key again from the word it is given and also accepts the older salt and hash form. The last test
// rewrites a real ini file in a temporary folder and compares its whole text and mode.
TEST(AccessWord, SlowFormMatchesOnlyTheWordAndEachSettingHasItsOwnSalt)
{
    const std::string a = makeAccessWordSetting("secret word", 1000);
    const std::string b = makeAccessWordSetting("secret word", 1000);
    ASSERT_EQ(a.rfind("pbkdf2-sha256:1000:", 0), 0u) << a;
    EXPECT_NE(a, b) << "two installs share a salt";
    EXPECT_EQ(matchAccessWord(a, "secret word"), AccessWordMatch::yes);
    // One character short, one too many, none at all and a change of case must each fail, so
    // neither a prefix nor a loose comparison will do.
    for (const char* wrong : {"secret wor", "secret word ", "", "Secret word"})
        EXPECT_EQ(matchAccessWord(a, wrong), AccessWordMatch::no) << wrong;
    // The standard PBKDF2-HMAC-SHA256 test vector (RFC 7914): the stored
    // key is what every implementation derives.
    EXPECT_EQ(makeAccessWordSettingWithSalt("passwd", "73616c74", 1).substr(0, 41),
              "pbkdf2-sha256:1:73616c74:55ac046e56e3089f");
}

TEST(AccessWord, OldOneRoundFormStillMatchesAndIsTold)
{
    // salt 00112233, SHA-256 of the salt bytes followed by "secret word".
    const std::string old = "00112233:fb0b53aab0f764116b0bdd80824a904801d2a858995312ff5df47cd96b381688";
    // The old form has its own result, so a caller can tell it from a match in the current form.
    EXPECT_EQ(matchAccessWord(old, "secret word"), AccessWordMatch::yesOldForm);
    EXPECT_EQ(matchAccessWord(old, "secret wor"), AccessWordMatch::no);
    const std::string shipped =
        "5f3c9a1e7b2d4c80:f9953b118572b897eb5e963c4f0a0d8131f31437ea6245e9a943651f71a3649a";
    EXPECT_EQ(matchAccessWord(shipped, "not the word"), AccessWordMatch::no);
}

TEST(AccessWord, MalformedSettingsNeverMatch)
{
    // The bad settings include a round count of zero or not a number, a missing or empty key, and
    // a key shorter than SHA-256 gives.
    for (const char* s : {"", ":", "zz:11", "pbkdf2-sha256:0:00:00", "pbkdf2-sha256:x:0011:",
                          "pbkdf2-sha256:10:0011", "pbkdf2-sha256:10:0011:00ff", "a:b:c"})
        EXPECT_EQ(matchAccessWord(s, ""), AccessWordMatch::no) << s;
}

TEST(AccessWord, StoringReplacesOnlyTheLineAndMakesTheFilePrivate)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("torva32-aw-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string ini = (dir / "torva32.ini").string();
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // setting is stored.
    std::ofstream(ini)
        << "; comment\n[links]\nmakerPage=https://x/\n\n[maker]\n; note\naccessWord=00:11\n\n[other]\nk=v\n";
    ::chmod(ini.c_str(), 0644);
    ASSERT_TRUE(storeAccessWordSetting(ini, "pbkdf2-sha256:1:00:11"));
    std::ifstream in(ini);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(
        text,
        "; comment\n[links]\nmakerPage=https://x/\n\n[maker]\n; note\naccessWord=pbkdf2-sha256:1:00:11\n\n"
        "[other]\nk=v\n");
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The file was set to 0644 above, so 0600 shows that storing tightened the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No [maker] section yet: it is added.
    std::ofstream(ini) << "[links]\nmakerPage=https://x/\n";
    ASSERT_TRUE(storeAccessWordSetting(ini, "S"));
    std::ifstream in2(ini);
    std::string text2((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(text2, "[links]\nmakerPage=https://x/\n[maker]\naccessWord=S\n");
    fs::remove_all(dir);
}
