// SPDX-License-Identifier: GPL-3.0-or-later
// The production record on both back ends: SQLite in a file of the test's
// own, PostgreSQL on the server with_postgres.sh starts (TORVA32_TEST_PG;
// without it those cases are skipped).
#include "record/production_record.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

using namespace record;

namespace {

std::string pgTarget()
{
    const char* t = std::getenv("TORVA32_TEST_PG");
    return t ? t : "";
}

class RecordTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override
    {
        if (GetParam() == "postgresql") {
            target_ = pgTarget();
            if (target_.empty())
                GTEST_SKIP() << "TORVA32_TEST_PG is not set (ctest runs this under with_postgres.sh)";
            // A clean database for every case.
            std::string why;
            auto link = openSqlLink(target_, why);
            ASSERT_TRUE(link) << why;
            ASSERT_TRUE(
                link->run("DROP TABLE IF EXISTS chips, serials, runs, pools, torva32_schema", {}, nullptr))
                << link->error();
        } else {
            dir_ = std::filesystem::temp_directory_path() /
                   ("torva32-record-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            target_ = (dir_ / "line.db").string();
        }
    }
    void TearDown() override
    {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<ProductionRecord> open()
    {
        std::string why;
        auto r = ProductionRecord::open(target_, why);
        EXPECT_TRUE(r) << why;
        return r;
    }

    static PoolRange range(const std::string& name, Number first, Number last, uint64_t step = 1,
                           size_t width = 0, uint8_t order = 0)
    {
        PoolRange s;
        s.name = name;
        s.first = first;
        s.last = last;
        s.step = step;
        s.width = width;
        s.byteOrder = order;
        return s;
    }

    static RunInfo run(const std::string& pool, long pid = long(::getpid()))
    {
        RunInfo i;
        i.command = "mass";
        i.station = "station-1";
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        i.host = host;
        i.user = "tester";
        i.pid = pid;
        i.programmerPath = "1-1";
        i.chip = "Winbond/W25X05CL";
        i.dataFile = "image.bin";
        i.dataChecksum = "007F684C";
        i.items = "erase,program,verify";
        i.pool = pool;
        return i;
    }

    ChipRow chip(int64_t runId, uint64_t index, const Taken& t, ChipResult result,
                 const std::string& reason = "")
    {
        ChipRow c;
        c.run = runId;
        c.index = index;
        c.number = t;
        c.result = result;
        c.code = result == ChipResult::pass ? 0 : 4;
        c.reason = reason;
        c.seconds = 1.5;
        return c;
    }

    std::string target_;
    std::filesystem::path dir_;
};

TEST_P(RecordTest, SchemaIsCreatedOnceAndANewerOneIsRefused)
{
    {
        auto r = open();
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->createPool(range("A", 1, 9)));
    }
    // Opened again: the pool is still there, nothing created twice.
    auto r = open();
    ASSERT_TRUE(r);
    PoolState p;
    ASSERT_TRUE(r->pool("A", p)) << r->error();
    EXPECT_EQ(p.size, 9u);

    std::string why;
    auto link = openSqlLink(target_, why);
    ASSERT_TRUE(link) << why;
    ASSERT_TRUE(link->run("UPDATE torva32_schema SET version = 2", {}, nullptr));
    EXPECT_FALSE(ProductionRecord::open(target_, why));
    EXPECT_NE(why.find("schema version 2, newer than this program's 1"), std::string::npos) << why;
}

TEST_P(RecordTest, PoolsAreCheckedBeforeTheyAreCreated)
{
    auto r = open();
    ASSERT_TRUE(r);
    struct Case {
        PoolRange s;
        const char* why; // "" = accepted
    } cases[] = {
        {range("", 1, 2), "1 to 64 characters"},
        {range("down", 9, 1), "lies after its last"},
        {range("zero-step", 1, 9, 0), "at least 1"},
        {range("narrow", 0, 0x1FF, 1, 1), "does not fit 1 bytes"},
        {range("wide", 0, 1, 1, 17), "1 to 16 bytes"},
        {range("mac", 0x001122000000, 0x001122FFFFFF, 1, 6, 1), ""},
        {range("all16", 0, ~Number(0), 1, 16), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.name);
        const bool made = r->createPool(c.s);
        EXPECT_EQ(made, std::string(c.why).empty()) << r->error();
        if (!made) {
            EXPECT_NE(r->error().find(c.why), std::string::npos) << r->error();
        }
    }
    EXPECT_FALSE(r->createPool(range("mac", 1, 2)));
    EXPECT_NE(r->error().find("already has a pool mac"), std::string::npos);
    PoolState p;
    ASSERT_TRUE(r->pool("all16", p));
    EXPECT_EQ(p.size, uint64_t(INT64_MAX)); // more than a signed 64-bit count: capped
    ASSERT_TRUE(r->pool("mac", p));
    EXPECT_EQ(p.range.width, 6u);
    EXPECT_EQ(p.range.byteOrder, 1);
    EXPECT_FALSE(r->pool("none", p));
}

TEST_P(RecordTest, NumbersComeInOrderWithTheirBytesAndStopWhenThePoolIsEmpty)
{
    auto r = open();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->createPool(range("S", 0x12FFFE, 0x130004, 3, 4, 1)));
    int64_t runId = 0;
    ASSERT_TRUE(r->beginRun(run("S"), runId)) << r->error();
    std::vector<std::string> got;
    Taken t;
    while (r->take(runId, "S", false, t) == TakeOutcome::taken) {
        got.push_back(t.text());
        ASSERT_TRUE(r->recordChip(chip(runId, got.size(), t, ChipResult::pass))) << r->error();
    }
    EXPECT_EQ(got, (std::vector<std::string>{"0012FFFE", "00130001", "00130004"}));
    // The last number, most significant byte first in address order.
    EXPECT_EQ(t.bytes(), (std::vector<uint8_t>{0x00, 0x13, 0x00, 0x04}));
    Taken ls = t;
    ls.byteOrder = 0;
    EXPECT_EQ(ls.bytes(), (std::vector<uint8_t>{0x04, 0x00, 0x13, 0x00}));
    EXPECT_EQ(r->take(runId, "S", false, t), TakeOutcome::poolEmpty);
    EXPECT_EQ(r->take(runId, "nope", false, t), TakeOutcome::failed);
    PoolState p;
    ASSERT_TRUE(r->pool("S", p));
    EXPECT_EQ(p.given, 3u);
    EXPECT_EQ(p.used, 3u);
    EXPECT_EQ(p.left(), 0u);
}

TEST_P(RecordTest, FailedAndUnreportedNumbersAreSpoiledAndGivenAgainOnlyWhenAsked)
{
    auto r = open();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->createPool(range("S", 1, 100)));
    int64_t a = 0;
    ASSERT_TRUE(r->beginRun(run("S"), a));
    Taken n1, n2, n3;
    ASSERT_EQ(r->take(a, "S", false, n1), TakeOutcome::taken);
    ASSERT_TRUE(r->recordChip(chip(a, 1, n1, ChipResult::fail, "Verify Fail!")));
    ASSERT_EQ(r->take(a, "S", false, n2), TakeOutcome::taken);
    ASSERT_TRUE(r->recordChip(chip(a, 2, n2, ChipResult::pass)));
    ASSERT_EQ(r->take(a, "S", false, n3), TakeOutcome::taken); // never reported
    // A retried write of chip 2 (its commit's answer lost) keeps one row.
    ASSERT_TRUE(r->recordChip(chip(a, 2, n2, ChipResult::pass)));
    ASSERT_TRUE(r->endRun(a));
    PoolState p;
    ASSERT_TRUE(r->pool("S", p));
    EXPECT_EQ(p.used, 1u);
    EXPECT_EQ(p.spoiled, 2u);
    EXPECT_EQ(p.inFlight, 0u);

    int64_t b = 0;
    ASSERT_TRUE(r->beginRun(run("S"), b));
    Taken t;
    ASSERT_EQ(r->take(b, "S", false, t), TakeOutcome::taken);
    EXPECT_EQ(t.value, Number(4)); // by default spoiled numbers stay out
    ASSERT_TRUE(r->recordChip(chip(b, 1, t, ChipResult::pass)));
    std::vector<Number> again;
    for (uint64_t i = 0; i < 3; ++i) {
        ASSERT_EQ(r->take(b, "S", true, t), TakeOutcome::taken);
        again.push_back(t.value);
        ASSERT_TRUE(r->recordChip(chip(b, i + 2, t, ChipResult::pass)));
    }
    // Lowest spoiled first, each once; then the pool goes on.
    EXPECT_EQ(again, (std::vector<Number>{1, 3, 5}));
    ASSERT_TRUE(r->pool("S", p));
    EXPECT_EQ(p.spoiled, 0u);
    EXPECT_EQ(p.reissued, 2u);

    std::vector<HistoryRow> h;
    ASSERT_TRUE(r->history("0x01", h));
    ASSERT_EQ(h.size(), 2u); // failed in run a, passed in run b
    EXPECT_EQ(h[0].result, "fail");
    EXPECT_EQ(h[0].reason, "Verify Fail!");
    EXPECT_EQ(h[0].numberState, "reissued");
    EXPECT_EQ(h[1].result, "pass");
    EXPECT_EQ(h[1].run, b);
}

TEST_P(RecordTest, RunsOfProcessesThatAreGoneHaveTheirNumbersSpoiled)
{
    auto r = open();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->createPool(range("S", 1, 100)));
    // A process that is gone for certain: a child that has been waited for.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    int64_t dead = 0, alive = 0;
    ASSERT_TRUE(r->beginRun(run("S", long(child)), dead));
    ASSERT_TRUE(r->beginRun(run("S"), alive));
    Taken t;
    ASSERT_EQ(r->take(dead, "S", false, t), TakeOutcome::taken);
    ASSERT_EQ(r->take(alive, "S", false, t), TakeOutcome::taken);
    uint64_t spoiled = 0;
    ASSERT_TRUE(r->reclaim(&spoiled)) << r->error();
    EXPECT_EQ(spoiled, 1u);
    PoolState p;
    ASSERT_TRUE(r->pool("S", p));
    EXPECT_EQ(p.spoiled, 1u);
    EXPECT_EQ(p.inFlight, 1u); // the live run's number is its own still
    std::vector<HistoryRow> h;
    ASSERT_TRUE(r->history("1", h));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].numberState, "spoiled");
    EXPECT_EQ(h[0].result, "");
}

TEST_P(RecordTest, ProcessesTakingAtOnceNeverShareANumber)
{
    {
        auto r = open();
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->createPool(range("S", 0x100, 0xFFFF)));
    }
    constexpr int processes = 4, each = 40;
    std::vector<pid_t> kids;
    for (int k = 0; k < processes; ++k) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::string why;
            auto r = ProductionRecord::open(target_, why);
            int64_t runId = 0;
            if (!r || !r->beginRun(run("S"), runId)) ::_exit(2);
            for (int i = 1; i <= each; ++i) {
                Taken t;
                if (r->take(runId, "S", false, t) != TakeOutcome::taken) ::_exit(3);
                if (!r->recordChip(chip(runId, uint64_t(i), t, ChipResult::pass))) ::_exit(4);
            }
            ::_exit(r->endRun(runId) ? 0 : 5);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    }
    auto r = open();
    ASSERT_TRUE(r);
    PoolState p;
    ASSERT_TRUE(r->pool("S", p));
    EXPECT_EQ(p.given, uint64_t(processes * each));
    EXPECT_EQ(p.used, uint64_t(processes * each));
    std::vector<YieldRow> y;
    ASSERT_TRUE(r->yield("station", y));
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(y[0].chips, uint64_t(processes * each));
    // Every number once: the history of each shows exactly one chip.
    std::set<std::string> seen;
    for (int i = 0; i < processes * each; ++i) {
        std::vector<HistoryRow> h;
        ASSERT_TRUE(r->history(numberText(0x100 + i, 2), h));
        ASSERT_EQ(h.size(), 1u) << i;
        seen.insert(std::to_string(h[0].run) + ":" + std::to_string(h[0].index));
    }
    EXPECT_EQ(seen.size(), size_t(processes * each));
}

TEST_P(RecordTest, BlocksForStandAloneProgrammersAndYieldByReason)
{
    auto r = open();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->createPool(range("S", 0x10, 0x40, 2, 1)));
    int64_t a = 0;
    ASSERT_TRUE(r->beginRun(run("S"), a));
    Taken block, lost, next;
    ASSERT_EQ(r->takeBlock(a, "S", 10, block), TakeOutcome::taken);
    EXPECT_EQ(block.text(), "10");
    ASSERT_TRUE(r->blockStored(block));
    ASSERT_EQ(r->takeBlock(a, "S", 5, lost), TakeOutcome::taken); // its download failed
    EXPECT_EQ(r->takeBlock(a, "S", 20, next), TakeOutcome::poolEmpty);
    ASSERT_EQ(r->take(a, "S", false, next), TakeOutcome::taken);
    EXPECT_EQ(next.text(), "2E"); // 0x10 + 15 x 2
    ASSERT_TRUE(r->recordChip(chip(a, 1, next, ChipResult::fail, "Program Fail!")));
    ASSERT_TRUE(r->endRun(a));
    PoolState p;
    ASSERT_TRUE(r->pool("S", p));
    EXPECT_EQ(p.offline, 10u);
    EXPECT_EQ(p.spoiled, 6u);
    std::vector<HistoryRow> h;
    ASSERT_TRUE(r->history("22", h)); // inside the stored block
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].numberState, "offline");
    std::vector<YieldRow> y;
    ASSERT_TRUE(r->yield("reason", y));
    ASSERT_EQ(y.size(), 1u);
    EXPECT_EQ(y[0].group, "Program Fail!");
    EXPECT_EQ(y[0].failed, 1u);
    EXPECT_FALSE(r->yield("station; DROP TABLE chips", y));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, RecordTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(RecordTargets, PasswordsAreNeverShown)
{
    const std::pair<std::string, std::string> cases[] = {
        {"line.db", "line.db"},
        {"postgresql://line:s3cret@db.local:5432/prod", "postgresql://line:***@db.local:5432/prod"},
        {"postgres://line@db.local/prod?password=s3cret&sslmode=require",
         "postgres://line@db.local/prod?password=***&sslmode=require"},
        {"postgresql://db.local/prod", "postgresql://db.local/prod"},
    };
    for (const auto& [in, shown] : cases)
        EXPECT_EQ(displayTarget(in), shown);
    // A server that cannot be reached: the reason names it without the password.
    std::string why;
    EXPECT_FALSE(ProductionRecord::open("postgresql://line:s3cret@127.0.0.1:1/prod?connect_timeout=2", why));
    EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    EXPECT_NE(why.find("127.0.0.1"), std::string::npos) << why;
}

TEST(RecordTargets, AFileThatIsNoDatabaseIsRefused)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("torva32-not-a-db-" + std::to_string(::getpid()));
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("this is a text file, not a record\n", f);
        std::fclose(f);
    }
    std::string why;
    EXPECT_FALSE(ProductionRecord::open(path.string(), why));
    EXPECT_FALSE(why.empty());
    std::filesystem::remove(path);
}

TEST(RecordNumbers, HexadecimalTextOfUpTo16Bytes)
{
    Number n = 0;
    EXPECT_TRUE(parseNumber("0x0012A4", n));
    EXPECT_EQ(numberText(n, 3), "0012A4");
    EXPECT_TRUE(parseNumber("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", n));
    EXPECT_EQ(widthFor(n), 16u);
    EXPECT_TRUE(parseNumber("000000000000000000000000000000000001", n)); // leading zeros are no width
    EXPECT_EQ(n, Number(1));
    for (const char* bad : {"", "0x", "12G4", "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "-1"})
        EXPECT_FALSE(parseNumber(bad, n)) << bad;
}

} // namespace
