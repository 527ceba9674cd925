// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one thing the production record needs from a database: statements
// with bound parameters, answered with rows of text. Two back ends, SQLite
// (a file) and PostgreSQL (a connection string, through libpq). Statements
// are written with ? for each parameter; values never become SQL text.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace record {

using SqlValue = std::optional<std::string>; // nullopt is NULL
using SqlRow = std::vector<SqlValue>;

enum class SqlDialect { sqlite, postgresql };

class SqlLink {
  public:
    virtual ~SqlLink() = default;
    virtual SqlDialect dialect() const = 0;
    // Runs one statement; rows receives what it returns. False with the
    // database's reason in error(): the record is then unavailable (gone,
    // full, locked too long) or the statement was refused.
    virtual bool run(const std::string& sql, const std::vector<SqlValue>& params,
                     std::vector<SqlRow>* rows) = 0;
    // Gets the connection back after a failure, when the back end has one
    // to lose. False while the database cannot be reached.
    virtual bool reconnect() = 0;
    // Opens a transaction that takes the write lock at once (one writer at
    // a time: a number is taken by exactly one of them).
    virtual bool begin() = 0;
    bool commit() { return run("COMMIT", {}, nullptr); }
    // Ends a failed transaction; a lost connection has ended it already.
    void rollback()
    {
        const std::string why = error_;
        run("ROLLBACK", {}, nullptr);
        error_ = why;
    }
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// A file path opens (and creates) an SQLite database; a postgresql:// or
// postgres:// URI a PostgreSQL connection. nullptr with the reason.
std::unique_ptr<SqlLink> openSqlLink(const std::string& db, std::string& error);
// Whether db names a PostgreSQL connection rather than a file.
bool isPostgresTarget(const std::string& db);
// db fit to show: a password in it is replaced by ***.
std::string displayTarget(const std::string& db);

} // namespace record
