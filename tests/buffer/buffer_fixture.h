// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A clean buffer, settings record and temporary folder for each test.
#include "buffer/user_buff.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/wusb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Gives each test that uses it reset globals and a private folder. SetUp clears the wusb,
// catalogue and buffer state, creates the folder and points XDG_DATA_HOME into it, so a recent
// list at its default path lands there too. Tests mostly call chip() next, because loads and saves
// go by the sizes it sets, then make input with file() and check UserBuff, wusb or slurp().
// TearDown deletes the folder and puts HOME back.
class BufferTest : public ::testing::Test {
  public:
    void SetUp() override
    {
        wusb_reset();
        catalogue_reset();
        buffer_reset();
        char tmpl[] = "/tmp/torva32-buffer-XXXXXX";
        // mkdtemp overwrites the X's in place, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const char* home = getenv("HOME");
        savedHome = home ? home : "";
        setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        buffer_reset();
        if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
    }

    // A chip as the catalogue would set it up, with the start-up fill.
    void chip(uint32_t size, uint8_t type = 1, uint32_t secReg = 0, uint8_t secRegArea = 0)
    {
        devi.chipSize = size;
        devi.secRegSize = secReg;
        wusb.chipSize = size;
        wusb.chipType = type;
        wusb.secRegSize = secReg;
        wusb.secRegArea = secRegArea;
        wusb.programEnd = size;
        fillBufferForChip();
    }

    std::string file(const std::string& name, const std::string& content) const
    {
        std::string p = dir + "/" + name;
        // The unnamed stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& content) const
    {
        return file(name, std::string(content.begin(), content.end()));
    }
    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
    {
        std::vector<uint8_t> v(n);
        // Adding 1 turns seed 0 into state 1; a zero state would stay zero through the shifts
        // below.
        uint32_t x = seed * 2654435761u + 1;
        for (auto& b : v) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        return v;
    }
    static bool allErased(size_t from, size_t to)
    {
        // The end is exclusive, and an empty range counts as erased.
        for (size_t i = from; i < to; ++i)
            if (UserBuff[i] != 0xFF) return false;
        return true;
    }

    std::string dir;
    std::string savedHome;
};
