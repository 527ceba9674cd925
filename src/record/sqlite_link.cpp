// SPDX-License-Identifier: GPL-3.0-or-later
// The production record in an SQLite file. Several processes on one host
// share it: write-ahead log, each writer waits up to lockWaitMs for the
// lock, and every commit reaches the disk before a number is used.
#include "record/sql_link.h"

#include <sqlite3.h>

namespace record {

namespace {

constexpr int lockWaitMs = 5000;

class SqliteLink : public SqlLink {
  public:
    explicit SqliteLink(std::string path) : path_(std::move(path)) {}
    ~SqliteLink() override
    {
        if (db_) sqlite3_close_v2(db_);
    }

    bool open()
    {
        const int rc =
            sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite can leave no handle at all when opening fails, and then only the return code
            // can be turned into text. A handle that does exist is closed by the destructor.
            error_ = "cannot open " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
            return false;
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, lockWaitMs);
        // A number that reached a chip is on the disk first: a power cut
        // must not give it out again.
        for (const char* pragma :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"})
            if (!run(pragma, {}, nullptr)) return false;
        return true;
    }

    SqlDialect dialect() const override { return SqlDialect::sqlite; }

    bool run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) override
    {
        sqlite3_stmt* st = nullptr;
        // A failed prepare leaves st null, which sqlite3_finalize in fail() accepts.
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK) return fail(st);
        for (size_t i = 0; i < params.size(); ++i) {
            const int rc = params[i] ? sqlite3_bind_text(st, int(i + 1), params[i]->c_str(),
                                                         int(params[i]->size()), SQLITE_TRANSIENT)
                                     : sqlite3_bind_null(st, int(i + 1));
            if (rc != SQLITE_OK) return fail(st);
        }
        if (rows) rows->clear();
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return fail(st);
            if (!rows) continue;
            SqlRow row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                row.push_back(text ? SqlValue(reinterpret_cast<const char*>(text)) : std::nullopt);
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return true;
    }

    bool reconnect() override { return true; }

    // A plain BEGIN would lock only at the first write, so two stations could read the same pool
    // position before either changed it.
    bool begin() override { return run("BEGIN IMMEDIATE", {}, nullptr); }

  private:
    bool fail(sqlite3_stmt* st)
    {
        // Code and message are read before the finalize, which may replace them. The mask keeps
        // the primary code: extended code 517 & 0xFF gives 5, SQLITE_BUSY.
        const int code = sqlite3_extended_errcode(db_);
        error_ = std::string(sqlite3_errmsg(db_));
        if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
            error_ +=
                " (another program held the lock for more than " + std::to_string(lockWaitMs / 1000) + " s)";
        sqlite3_finalize(st);
        return false;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
};

} // namespace

std::unique_ptr<SqlLink> openSqliteLink(const std::string& path, std::string& error)
{
    auto link = std::make_unique<SqliteLink>(path);
    if (!link->open()) {
        error = link->error();
        return nullptr;
    }
    return link;
}

} // namespace record
