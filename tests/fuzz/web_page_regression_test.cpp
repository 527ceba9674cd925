// SPDX-License-Identifier: GPL-3.0-or-later
// The web page fuzz target over its kept inputs, so every build runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(WebPageFuzz, KeptInputsRunClean)
{
    const std::filesystem::path dir =
        std::filesystem::path(TORVA32_SOURCE_DIR) / "tests/fuzz/corpus/web_page";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // Exactly as large as the file: a read past its end is caught by ASan.
        std::vector<uint8_t> page(bytes);
        EXPECT_EQ(LLVMFuzzerTestOneInput(page.data(), page.size()), 0) << e.path();
        ++n;
    }
    EXPECT_GT(n, 0);
}
