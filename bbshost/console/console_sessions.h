// console_sessions.h - the sysops logged in to the web console: one session
// per login, found by its cookie, ended by logging out, by 30 minutes
// without a request or 12 hours after the login, whichever comes first.
//
// The cookie is a random 256-bit token (console_tokens.h) handed out once;
// the book keeps only its digest. Each session has a CSRF token of its own,
// which every request that changes something must carry in its
// X-CSRF-Token header (the page reads it from /api/v1/session); a cross-site
// form can neither read it nor set the header.
//
// Times are real milliseconds given by the caller (a monotonic clock), so
// tests pass their own. Kept in memory: a restart logs everybody out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bbshost {

struct ConsoleSession {
    std::string user_id;    // the sysop, as the account spells it
    std::string csrf;       // the token writes must carry
    int64_t started = 0;    // ms
    int64_t last_used = 0;  // ms
};

class ConsoleSessions {
public:
    static constexpr int64_t kIdleMs = 30LL * 60 * 1000;
    static constexpr int64_t kLifetimeMs = 12LL * 60 * 60 * 1000;
    static constexpr std::size_t kMostSessions = 256;  // the oldest goes when more log in

    // A new session of USER_ID at NOW. Returns the cookie's token (shown
    // once: only its digest is kept).
    std::string open(std::string_view user_id, int64_t now);
    // The session of cookie TOKEN, its idle time restarted at NOW; null when
    // there is none, or it has expired (it is forgotten then).
    const ConsoleSession *use(std::string_view token, int64_t now);
    // Ends the session of TOKEN; false when there was none.
    bool close(std::string_view token);
    // Ends every session of USER_ID (the account was locked); how many.
    std::size_t close_user(std::string_view user_id);
    std::size_t size() const { return sessions_.size(); }

private:
    bool expired(const ConsoleSession &session, int64_t now) const;
    void forget_expired(int64_t now);

    std::unordered_map<std::string, ConsoleSession> sessions_;  // by the digest of the cookie
};

}  // namespace bbshost
