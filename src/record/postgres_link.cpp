// SPDX-License-Identifier: GPL-3.0-or-later
// The production record on a PostgreSQL server, through libpq: the record a
// line of stations shares. A lost connection is taken up again by
// reconnect(); the connection string's password is never shown.
#include "record/sql_link.h"

#include <libpq-fe.h>

namespace record {

namespace {

// ? placeholders become $1, $2, ... (the statements hold no ? in literals).
std::string numbered(const std::string& sql)
{
    std::string out;
    int n = 0;
    for (char ch : sql) {
        if (ch == '?')
            out += "$" + std::to_string(++n);
        else
            out += ch;
    }
    return out;
}

std::string firstLine(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    const size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

class PostgresLink : public SqlLink {
  public:
    explicit PostgresLink(std::string target) : target_(std::move(target)) {}
    ~PostgresLink() override
    {
        if (conn_) PQfinish(conn_);
    }

    bool open()
    {
        // The string's own settings win over these defaults.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"5", "torva32", target_.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            error_ = "cannot connect to " + displayTarget(target_) + ": " + firstLine(PQerrorMessage(conn_));
            return false;
        }
        return quiet();
    }

    SqlDialect dialect() const override { return SqlDialect::postgresql; }

    bool run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) override
    {
        std::vector<const char*> values;
        for (const SqlValue& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        PGresult* res = PQexecParams(conn_, numbered(sql).c_str(), int(values.size()), nullptr,
                                     values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
        const ExecStatusType st = PQresultStatus(res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            error_ = firstLine(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
            if (error_.empty()) error_ = firstLine(PQerrorMessage(conn_));
            if (PQstatus(conn_) != CONNECTION_OK) error_ = "lost the connection to the record: " + error_;
            PQclear(res);
            return false;
        }
        if (rows) {
            rows->clear();
            for (int r = 0; r < PQntuples(res); ++r) {
                SqlRow row;
                for (int c = 0; c < PQnfields(res); ++c)
                    row.push_back(PQgetisnull(res, r, c) ? std::nullopt : SqlValue(PQgetvalue(res, r, c)));
                rows->push_back(std::move(row));
            }
        }
        PQclear(res);
        return true;
    }

    bool reconnect() override
    {
        if (PQstatus(conn_) == CONNECTION_OK) return true;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            error_ = "cannot connect to " + displayTarget(target_) + ": " + firstLine(PQerrorMessage(conn_));
            return false;
        }
        return quiet();
    }

    bool begin() override
    {
        // Read committed: a row a writer updates is locked until it commits,
        // and the next writer sees the committed value.
        return run("BEGIN", {}, nullptr);
    }

  private:
    // Notices (a table that exists already) are not the program's output.
    bool quiet()
    {
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return run("SET client_min_messages TO warning", {}, nullptr);
    }

    std::string target_;
    PGconn* conn_ = nullptr;
};

} // namespace

std::unique_ptr<SqlLink> openPostgresLink(const std::string& target, std::string& error)
{
    auto link = std::make_unique<PostgresLink>(target);
    if (!link->open()) {
        error = link->error();
        return nullptr;
    }
    return link;
}

} // namespace record
