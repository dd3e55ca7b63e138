// pg_test_database.h - a database of its own for one test, on the PostgreSQL
// server the test run started (pg_server.sh, a ctest fixture). The server's
// folder is read from the file VELKO_PG_INFO names.
#pragma once

#include <string>

#include "bbshost/network/pg_connection.h"

namespace bbshost::testing {

// The connection string of the test server's database NAME.
std::string pg_test_conninfo(const std::string &name);

// Creates a fresh empty database named after the running test (dropped
// first when a run before left it), drops it on destruction.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    const std::string &conninfo() const { return conninfo_; }
    PgConnection connect() const { return PgConnection::open(conninfo_); }

private:
    std::string name_;
    std::string conninfo_;
};

}  // namespace bbshost::testing
