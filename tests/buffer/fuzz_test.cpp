// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex_fuzz.h"

#include <gtest/gtest.h>

// Runs 3000 seeded fuzz cases; an empty result means success.
TEST(HexFuzz, MutatedAndTruncatedFilesNeverMisbehave)
{
    EXPECT_EQ(runHexFuzz(12345, 3000), "");
}
