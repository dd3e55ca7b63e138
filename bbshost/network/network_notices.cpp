// network_notices.cpp - LISTEN/NOTIFY of the network (network_notices.h).
#include "bbshost/network/network_notices.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>

namespace bbshost {
namespace {

constexpr std::string_view kBalances = "bbshost_balances";
constexpr std::string_view kSessions = "bbshost_sessions";

// "WORD NUMBER": the word and the number, or false when the text is not that.
bool split_notice(std::string_view text, std::string &word, int64_t &number) {
    const size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    std::string_view digits = text.substr(blank + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    word.assign(text.substr(0, blank));
    return true;
}

}  // namespace

NetworkListener::NetworkListener(PgConnection connection) : connection_(std::move(connection)) {
    connection_.exec("listen for the network's notices", "LISTEN bbshost_balances; LISTEN bbshost_sessions");
    if (PQsetnonblocking(connection_.raw(), 1) != 0)
        throw PgError("cannot make the notice connection non-blocking", true);
}

int NetworkListener::socket() const { return PQsocket(connection_.raw()); }

NetworkNotices NetworkListener::poll() {
    if (PQconsumeInput(connection_.raw()) != 1)
        throw PgError(fmt::format("the notice connection broke: {}", PQerrorMessage(connection_.raw())), true);
    NetworkNotices notices;
    while (PGnotify *raw = PQnotifies(connection_.raw())) {
        std::unique_ptr<PGnotify, void (*)(void *)> notify(raw, &PQfreemem);
        std::string word;
        int64_t number = 0;
        // A notice that does not read (sent by hand) is passed over.
        if (!split_notice(notify->extra ? notify->extra : "", word, number)) continue;
        if (notify->relname == kBalances) notices.balances.push_back({word, number});
        else if (notify->relname == kSessions) notices.ends.push_back({word, static_cast<int>(number)});
    }
    return notices;
}

void announce_end(PgConnection &connection, const std::string &host_id, int channel) {
    connection.exec("announce the end of a call", "SELECT pg_notify('bbshost_sessions', $1)",
                    {fmt::format("{} {}", host_id, channel)});
}

}  // namespace bbshost
