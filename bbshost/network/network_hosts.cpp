// network_hosts.cpp - the hosts table and one process per host id
// (network_hosts.h).
#include "bbshost/network/network_hosts.h"

#include <fmt/format.h>

namespace bbshost {
namespace {

// The first key of the host locks (any number, not used elsewhere); the
// second is the host id's hash.
constexpr const char *kTryHostLock = "SELECT pg_try_advisory_lock(7431502, hashtext($1))";

}  // namespace

void register_network_host(PgConnection &connection, const std::string &host_id, const std::string &board) {
    connection.exec("register the host",
                    "INSERT INTO hosts (host_id, board) VALUES ($1, $2) "
                    "ON CONFLICT (host_id) DO UPDATE SET board = excluded.board",
                    {host_id, board.empty() ? host_id : board});
}

void claim_network_host(PgConnection &connection, const std::string &host_id, const std::string &board) {
    PgResult locked = connection.exec("take the host's lock", kTryHostLock, {host_id});
    if (locked.text(0, 0) != "t")
        throw PgError(fmt::format("host id \"{}\" is in use by another running host on the network; give each "
                                  "host its own [network] host_id",
                                  host_id),
                      false);
    register_network_host(connection, host_id, board);
    connection.exec("record the host's start", "UPDATE hosts SET started = now(), heartbeat = now() WHERE host_id = $1",
                    {host_id});
}

void beat_network_host(PgConnection &connection, const std::string &host_id, uint64_t journal_end) {
    connection.exec("record the host's heartbeat",
                    "UPDATE hosts SET heartbeat = now(), journal_end = greatest(journal_end, $2) WHERE host_id = $1",
                    {host_id, std::to_string(journal_end)});
}

std::vector<NetworkHostStatus> network_hosts(PgConnection &connection) {
    PgResult rows = connection.exec(
        "read the hosts",
        "SELECT h.host_id, h.board, coalesce(to_char(h.heartbeat AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), ''), "
        "coalesce(floor(extract(epoch FROM now() - h.heartbeat))::bigint, -1), h.last_folded, h.journal_end, "
        "(SELECT count(*) FROM sessions s WHERE s.host_id = h.host_id), h.joined IS NOT NULL "
        "FROM hosts h ORDER BY h.host_id");
    std::vector<NetworkHostStatus> hosts;
    for (int r = 0; r < rows.rows(); ++r)
        hosts.push_back({std::string(rows.text(r, 0)), std::string(rows.text(r, 1)), std::string(rows.text(r, 2)),
                         rows.integer(r, 3), static_cast<uint64_t>(rows.integer(r, 4)),
                         static_cast<uint64_t>(rows.integer(r, 5)), rows.integer(r, 6), rows.text(r, 7) == "t"});
    return hosts;
}

}  // namespace bbshost
