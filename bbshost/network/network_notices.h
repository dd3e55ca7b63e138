// network_notices.h - what other hosts and commands announce to a host:
// balances changed other than by a fold (channel bbshost_balances) and calls
// a logon elsewhere asked to end (channel bbshost_sessions). A host listens
// on a connection of its own and reads the notices without waiting: poll()
// takes what the socket holds and returns at once, so a host's loop (or its
// commit thread) asks it every tick, or when socket() is readable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbshost/network/pg_connection.h"

namespace bbshost {

struct BalanceNotice {
    std::string user_key;  // network_user_key of the user id
    int64_t balance = 0;
};

struct EndNotice {
    std::string host_id;
    int channel = 0;
};

struct NetworkNotices {
    std::vector<BalanceNotice> balances;
    std::vector<EndNotice> ends;
};

class NetworkListener {
public:
    // Listens on CONNECTION, which the listener then uses alone.
    explicit NetworkListener(PgConnection connection);

    // The connection's socket, for a loop to watch for reading.
    int socket() const;

    // The notices received so far, without waiting. Throws PgError
    // (connection_lost) when the connection broke.
    NetworkNotices poll();

private:
    PgConnection connection_;
};

// Announces that the call on HOST_ID's CHANNEL is asked to end (sent when
// the caller's transaction commits).
void announce_end(PgConnection &connection, const std::string &host_id, int channel);

}  // namespace bbshost
