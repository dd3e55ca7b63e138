// pg_error.h - what the PostgreSQL layer throws: a message naming what
// failed (the statement's purpose and the server's or libpq's words), and
// whether the connection itself is gone, so that a caller can tell a
// database it cannot reach from a statement the database refused.
#pragma once

#include <stdexcept>
#include <string>

namespace bbshost {

class PgError : public std::runtime_error {
public:
    PgError(const std::string &what, bool connection_lost, std::string sqlstate = {})
        : std::runtime_error(what), connection_lost_(connection_lost), sqlstate_(std::move(sqlstate)) {}

    // True when the connection failed or broke: the server cannot be reached,
    // it went away, or a timeout ran out. A new connection may succeed later.
    bool connection_lost() const { return connection_lost_; }
    // The server's five-character SQLSTATE of a refused statement, else empty.
    const std::string &sqlstate() const { return sqlstate_; }

private:
    bool connection_lost_;
    std::string sqlstate_;
};

}  // namespace bbshost
