// network_sessions.h - one logon per user across the network. The sessions
// table is the truth: a user's row names the host and channel he is on, and
// the table's key (the user) lets one row in, however many hosts try at the
// same moment.
//
// A host that dies leaves its rows; they expire: a session whose host's last
// heartbeat is older than the grace is gone, and the next claim of its user
// (or of its host's channel) removes it.
//
// A logon on host B of a user on host A: B's claim fails and names A's board
// and channel; B asks the caller "You are on <board> channel N. Log that call
// off?" and on yes calls ask_end, which marks the row and announces it to A
// (network_notices.h); A ends the call, releases the row, and B claims again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/network/pg_connection.h"

namespace bbshost {

struct SessionHolder {
    std::string host_id;
    std::string board;
    int channel = 0;
};

struct SessionClaim {
    bool claimed = false;
    std::optional<SessionHolder> holder;  // who is on, when not claimed
};

// The question a caller is asked when HOLDER has his user id on.
std::string log_that_call_off_question(const SessionHolder &holder);

class NetworkSessions {
public:
    // The sessions of HOST_ID over CONNECTION; rows of hosts whose heartbeat
    // is older than GRACE are expired.
    NetworkSessions(PgConnection &connection, std::string host_id, std::chrono::seconds grace);

    // Claims USER_ID's logon for CHANNEL of this host, in one transaction.
    // A row this host left on CHANNEL (a call that ended unrecorded) and an
    // expired row of the user go first.
    SessionClaim claim(const std::string &user_id, int channel);

    // Asks the host USER_ID is on to end that call. False when the user is
    // not on (anymore).
    bool ask_end(const std::string &user_id);

    // The channels of this host whose calls another host asked to end.
    std::vector<int> ends_asked();

    // The call on CHANNEL of this host ended.
    void release(int channel);
    // Every row of this host (at start-up: the calls of before are gone).
    void release_all();

private:
    PgConnection &connection_;
    std::string host_id_;
    std::string grace_;  // an interval, "N seconds"
};

}  // namespace bbshost
