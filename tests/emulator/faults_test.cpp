// SPDX-License-Identifier: GPL-3.0-or-later
// Fault scripts: their syntax and their repeatability from the seed.
#include "emulator/faults.h"

#include <gtest/gtest.h>

using namespace emu;

TEST(FaultScript, ParsesEveryKindWithPositionsProbabilitiesAndArguments)
{
    FaultScript s;
    std::string err;
    // Here "@" gives the exchange a fault strikes, "%" a chance in percent, "=" an argument in
    // milliseconds, and the seed follows the colon.
    ASSERT_TRUE(s.parse("drop@5,corrupt@7,delay@9=800,nopass%10,stall@2,cut@20=500:seed=42", &err)) << err;
    EXPECT_EQ(s.seed(), 42u);
    ASSERT_EQ(s.rules().size(), 6u);
    EXPECT_EQ(s.rules()[0].kind, FaultKind::Drop);
    EXPECT_EQ(s.rules()[0].exchange, 5u);
    EXPECT_EQ(s.rules()[2].argMs, 800u);
    EXPECT_EQ(s.rules()[3].percent, 10u);
    // A percent rule has no position and keeps exchange 0, which no "@" rule can use because
    // drop@0 is refused.
    EXPECT_EQ(s.rules()[3].exchange, 0u);
    EXPECT_EQ(s.rules()[5].argMs, 500u);
    // Parsing again replaces the earlier rules, so rules()[0] is now the delay.
    ASSERT_TRUE(s.parse("delay@1"));
    EXPECT_EQ(s.rules()[0].argMs, FaultScript::defaultDelayMs) << "a bare delay outlasts every time-out";
    EXPECT_TRUE(s.parse("")) << "no faults";
    EXPECT_TRUE(s.empty());
}

TEST(FaultScript, RefusesMalformedScripts)
{
    for (const char* bad : {"drop", "drop@0", "explode@3", "drop@x", "nopass%0", "nopass%101", "drop@3:seed",
                            "drop@3:salt=1", "delay@2=abc"}) {
        FaultScript s;
        std::string err;
        EXPECT_FALSE(s.parse(bad, &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
        EXPECT_TRUE(s.empty()) << bad;
    }
}

TEST(FaultScript, ProbabilisticFaultsRepeatFromTheirSeed)
{
    // Packs each hit into one number, exchange * 10 + kind, so that whole runs compare as vectors.
    // A drop at exchange 5 becomes 50 plus the value of its kind.
    auto run = [](const std::string& script) {
        FaultScript s;
        EXPECT_TRUE(s.parse(script));
        std::vector<uint64_t> hits;
        for (uint64_t n = 1; n <= 200; ++n)
            for (const FaultHit& h : s.faultsFor(n))
                hits.push_back(n * 10 + uint64_t(h.kind));
        return hits;
    };
    const auto a = run("drop%20,corrupt%20:seed=7");
    EXPECT_EQ(a, run("drop%20,corrupt%20:seed=7"));
    EXPECT_NE(a, run("drop%20,corrupt%20:seed=8"));
    // Two rules at 20% over 200 exchanges give about 80 hits. The seed is fixed, so the count does
    // not vary between runs.
    EXPECT_GT(a.size(), 40u);
    EXPECT_LT(a.size(), 120u);
    const auto fixed = run("drop@5");
    EXPECT_EQ(fixed, (std::vector<uint64_t>{50 + uint64_t(FaultKind::Drop)}));
}
