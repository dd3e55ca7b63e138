// network_sessions.cpp - one logon per user across hosts (network_sessions.h).
#include "bbshost/network/network_sessions.h"

#include <fmt/format.h>

#include "bbshost/network/network_notices.h"
#include "bbshost/network/network_schema.h"

namespace bbshost {

std::string log_that_call_off_question(const SessionHolder &holder) {
    return fmt::format("You are on {} channel {}. Log that call off?", holder.board, holder.channel);
}

NetworkSessions::NetworkSessions(PgConnection &connection, std::string host_id, std::chrono::seconds grace)
    : connection_(connection), host_id_(std::move(host_id)), grace_(fmt::format("{} seconds", grace.count())) {}

SessionClaim NetworkSessions::claim(const std::string &user_id, int channel) {
    const std::string key = network_user_key(user_id);
    const std::string channel_text = std::to_string(channel);
    PgTransaction transaction(connection_);
    connection_.exec("clear the channel's old session", "DELETE FROM sessions WHERE host_id = $1 AND channel = $2",
                     {host_id_, channel_text});
    connection_.exec("expire the user's session of a silent host",
                     "DELETE FROM sessions s USING hosts h WHERE s.user_key = $1 AND h.host_id = s.host_id "
                     "AND (h.heartbeat IS NULL OR h.heartbeat < now() - $2::interval)",
                     {key, grace_});
    PgResult inserted = connection_.exec(
        "claim the user's logon",
        "INSERT INTO sessions (user_key, host_id, channel, user_id) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (user_key) DO NOTHING",
        {key, host_id_, channel_text, user_id});
    SessionClaim result;
    if (inserted.affected() == 1) {
        result.claimed = true;
    } else {
        PgResult holder = connection_.exec("read who is on",
                                           "SELECT s.host_id, h.board, s.channel FROM sessions s "
                                           "JOIN hosts h ON h.host_id = s.host_id WHERE s.user_key = $1",
                                           {key});
        if (holder.rows() == 1)
            result.holder = SessionHolder{std::string(holder.text(0, 0)), std::string(holder.text(0, 1)),
                                          static_cast<int>(holder.integer(0, 2))};
    }
    transaction.commit();
    return result;
}

bool NetworkSessions::ask_end(const std::string &user_id) {
    PgTransaction transaction(connection_);
    PgResult asked = connection_.exec("ask for the end of a call",
                                      "UPDATE sessions SET end_asked = true WHERE user_key = $1 "
                                      "RETURNING host_id, channel",
                                      {network_user_key(user_id)});
    if (asked.rows() == 1) announce_end(connection_, std::string(asked.text(0, 0)), static_cast<int>(asked.integer(0, 1)));
    transaction.commit();
    return asked.rows() == 1;
}

std::vector<int> NetworkSessions::ends_asked() {
    PgResult rows = connection_.exec("read the calls asked to end",
                                     "SELECT channel FROM sessions WHERE host_id = $1 AND end_asked ORDER BY channel",
                                     {host_id_});
    std::vector<int> channels;
    for (int r = 0; r < rows.rows(); ++r) channels.push_back(static_cast<int>(rows.integer(r, 0)));
    return channels;
}

void NetworkSessions::release(int channel) {
    connection_.exec("end a session", "DELETE FROM sessions WHERE host_id = $1 AND channel = $2",
                     {host_id_, std::to_string(channel)});
}

void NetworkSessions::release_all() {
    connection_.exec("end the host's sessions", "DELETE FROM sessions WHERE host_id = $1", {host_id_});
}

}  // namespace bbshost
