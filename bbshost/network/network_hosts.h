// network_hosts.h - the hosts of a board network: each host's row in `hosts`
// (its board name, its heartbeat, how far its charge journal is folded) and
// the rule that one host id runs once.
//
// A running host holds a session-level advisory lock keyed by its host id on
// its own connection; a second host started with the same id cannot take it
// and is refused. The server drops the lock when the connection ends, so a
// host that was killed does not keep its id.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bbshost/network/pg_connection.h"

namespace bbshost {

// Adds HOST_ID to `hosts` (or updates its board name) and takes its lock on
// CONNECTION. Throws PgError naming the host id when another process holds
// it.
void claim_network_host(PgConnection &connection, const std::string &host_id, const std::string &board);

// Adds HOST_ID to `hosts` when it is not there yet; takes no lock (`network
// init` and `network join`).
void register_network_host(PgConnection &connection, const std::string &host_id, const std::string &board);

// The host's heartbeat: now, and its journal's newest sequence JOURNAL_END.
void beat_network_host(PgConnection &connection, const std::string &host_id, uint64_t journal_end);

struct NetworkHostStatus {
    std::string host_id;
    std::string board;
    std::string heartbeat;       // "YYYY-MM-DD HH:MM:SS" UTC, "" when it never beat
    int64_t heartbeat_age = -1;  // seconds since, -1 when it never beat
    uint64_t last_folded = 0;
    uint64_t journal_end = 0;
    int64_t sessions = 0;        // callers on it, as `sessions` holds
    bool joined = false;         // its host.db was moved in

    uint64_t unfolded() const { return journal_end > last_folded ? journal_end - last_folded : 0; }
};

// Every host, by host id.
std::vector<NetworkHostStatus> network_hosts(PgConnection &connection);

}  // namespace bbshost
