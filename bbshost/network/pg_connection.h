// pg_connection.h - a small RAII layer over libpq: one connection, its
// results, its transactions. Every failure throws PgError naming what the
// caller was doing and what the server or libpq said; nothing here logs a
// connection string (it may carry a password).
//
// libpq itself (not libpqxx): the host needs libpq's own non-blocking calls
// (PQsocket, PQconsumeInput, PQsendQueryParams) to keep its loop free while
// the network database is slow, and text-array parameters for batch folds;
// a thin layer over the C API gives both without a second dependency.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/network/pg_error.h"

namespace bbshost {

// One statement parameter in text form; nullopt is SQL NULL.
using PgParam = std::optional<std::string>;

class PgResult {
public:
    explicit PgResult(PGresult *result) : result_(result, &PQclear) {}

    int rows() const { return PQntuples(result_.get()); }
    bool is_null(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    std::string_view text(int row, int column) const {
        return {PQgetvalue(result_.get(), row, column),
                static_cast<size_t>(PQgetlength(result_.get(), row, column))};
    }
    // The value at ROW, COLUMN as a whole number; throws PgError when it is
    // not one (or is NULL).
    int64_t integer(int row, int column) const;
    // Rows a command changed (INSERT, UPDATE, DELETE), from its status.
    int64_t affected() const;

private:
    std::unique_ptr<PGresult, void (*)(PGresult *)> result_;
};

class PgConnection {
public:
    // Connects with CONNINFO (a libpq connection string or URI), and
    // PASSWORD when given, waiting at most TIMEOUT. Throws PgError
    // (connection_lost) naming the server's answer, never the connection
    // string or the password.
    static PgConnection open(const std::string &conninfo,
                             std::chrono::seconds timeout = std::chrono::seconds(10),
                             const std::optional<std::string> &password = std::nullopt);

    PgConnection(PgConnection &&) noexcept = default;
    PgConnection &operator=(PgConnection &&) noexcept = default;

    // Runs SQL (one or more statements, no parameters). WHAT names the work
    // in an error ("create the schema").
    PgResult exec(std::string_view what, const std::string &sql);
    // Runs one statement with text parameters $1, $2, ...
    PgResult exec(std::string_view what, const std::string &sql, const std::vector<PgParam> &params);

    bool broken() const { return PQstatus(conn_.get()) != CONNECTION_OK; }
    PGconn *raw() const { return conn_.get(); }

private:
    explicit PgConnection(PGconn *conn) : conn_(conn, &PQfinish) {}
    PgResult checked(std::string_view what, PGresult *result);

    std::unique_ptr<PGconn, void (*)(PGconn *)> conn_;
};

// A transaction: BEGIN on construction, ROLLBACK on destruction unless
// commit() ran. A rollback on a broken connection is skipped silently (the
// server rolls back a transaction whose connection is gone).
class PgTransaction {
public:
    explicit PgTransaction(PgConnection &connection, std::string_view mode = "");
    ~PgTransaction();
    PgTransaction(const PgTransaction &) = delete;
    PgTransaction &operator=(const PgTransaction &) = delete;

    void commit();

private:
    PgConnection &connection_;
    bool open_ = true;
};

// A PostgreSQL array literal of TEXTS ("{\"a\",\"b\"}"), each quoted, for a
// text[] parameter.
std::string pg_text_array(const std::vector<std::string_view> &texts);

// A PostgreSQL array literal of whole numbers ("{1,2,3}").
std::string pg_integer_array(const std::vector<int64_t> &values);

}  // namespace bbshost
