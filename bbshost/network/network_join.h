// network_join.h - moving a host's own accounts into the board network: its
// classes, accounts (with their balances and locks), ledger and audit
// journal go from host.db into the network database once, in one
// transaction, so that a join that fails leaves the network as it was.
//
// Refused, changing nothing: when the host joined before; when a user id of
// the host is on the network already (all such ids are named); when a class
// of the host is on the network with other flags (named). A class the
// network holds with the same flags is shared.
//
// Ledger rows made before the join carry no journal sequence: each gets the
// negative of its host.db row id as its sequence, so the (host id,
// sequence) key stays unique and never meets a journal sequence (1 up).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbshost/accounts/class_book.h"
#include "bbshost/network/pg_connection.h"

namespace bbshost {

struct JoinCounts {
    int64_t classes = 0;  // classes added (shared ones not counted)
    int64_t accounts = 0;
    int64_t ledger_rows = 0;
    int64_t audit_rows = 0;
};

// Moves HOST_DB's accounts, ledger and audit journal and CLASSES into the
// network database NETWORK, as host HOST_ID (added to `hosts` when it is not
// there). Throws std::runtime_error (PgError for the database) naming what
// stopped it; nothing is moved then.
JoinCounts join_network(PgConnection &network, sqlite3 *host_db, const std::vector<ClassInfo> &classes,
                        const std::string &host_id, const std::string &board);

}  // namespace bbshost
