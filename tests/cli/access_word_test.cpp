// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's access word: not in the shipped settings, and set only in the
// slow salted form.
#include "cli.h"
#include "common/access_word.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string fileText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The value of key in [section] of an INI text, "" when absent.
std::string iniValue(const std::string& text, const std::string& section, const std::string& key)
{
    std::istringstream in(text);
    bool inside = false;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty() && l[0] == '[')
            inside = l == "[" + section + "]";
        else if (inside && l.rfind(key + "=", 0) == 0)
            return l.substr(key.size() + 1);
    }
    return {};
}

TEST(AccessWordSetting, TheShippedSettingsHoldNone)
{
    for (const std::filesystem::path& p :
         {std::filesystem::path(TORVA32_SOURCE_DIR) / "data/settings/torva32.ini",
          std::filesystem::path(TORVA32_APPDIR) / "torva32.ini"}) {
        SCOPED_TRACE(p.string());
        const std::string text = fileText(p);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(iniValue(text, "maker", "accessWord"), "");
        EXPECT_FALSE(iniValue(text, "update", "site").empty()) << "the rest of the settings is there";
    }
}

TEST(AccessWordSetting, SettingOneStoresOnlyTheSlowForm)
{
    char tmpl[] = "/tmp/torva32-access-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::filesystem::path ini = dir / "torva32.ini";
    std::filesystem::copy_file(std::filesystem::path(TORVA32_SOURCE_DIR) / "data/settings/torva32.ini", ini);

    auto run = [&](const std::string& input) {
        FILE* in = std::tmpfile();
        FILE* out = std::tmpfile();
        std::fputs(input.c_str(), in);
        std::rewind(in);
        CliIo io;
        io.in = in;
        io.out = out;
        io.err = out;
        const std::string d = dir.string();
        const char* argv[] = {"torva32-cli", "--app-dir", d.c_str(), "set-access-word"};
        const int status = cli_main(4, argv, io);
        std::fclose(in);
        std::fclose(out);
        return status;
    };
    EXPECT_EQ(run(""), exitUsage);
    EXPECT_EQ(iniValue(fileText(ini), "maker", "accessWord"), "") << "nothing stored without a word";

    ASSERT_EQ(run("maker's word\nnext line\n"), exitOk);
    const std::string text = fileText(ini);
    const std::string setting = iniValue(text, "maker", "accessWord");
    EXPECT_EQ(setting.rfind("pbkdf2-sha256:" + std::to_string(accessWordIterations) + ":", 0), 0u) << setting;
    EXPECT_EQ(text.find("maker's word"), std::string::npos) << "never the word itself";
    EXPECT_EQ(matchAccessWord(setting, "maker's word"), AccessWordMatch::yes);
    EXPECT_EQ(matchAccessWord(setting, "next line"), AccessWordMatch::no);
    EXPECT_FALSE(iniValue(text, "update", "site").empty()) << "the other settings stay";
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove_all(dir);
}

} // namespace
