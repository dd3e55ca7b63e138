// console_sessions.cpp - the web console's login sessions (console_sessions.h).
#include "bbshost/console/console_sessions.h"

#include <strings.h>

#include "bbshost/console/console_tokens.h"

namespace bbshost {

bool ConsoleSessions::expired(const ConsoleSession &session, int64_t now) const {
    return now - session.last_used >= kIdleMs || now - session.started >= kLifetimeMs;
}

void ConsoleSessions::forget_expired(int64_t now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = expired(it->second, now) ? sessions_.erase(it) : std::next(it);
}

std::string ConsoleSessions::open(std::string_view user_id, int64_t now) {
    forget_expired(now);
    while (sessions_.size() >= kMostSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.started < oldest->second.started) oldest = it;
        sessions_.erase(oldest);
    }
    std::string token = new_token();
    sessions_[token_digest(token)] = ConsoleSession{std::string(user_id), new_token(), now, now};
    return token;
}

const ConsoleSession *ConsoleSessions::use(std::string_view token, int64_t now) {
    if (!token_shaped(token)) return nullptr;
    auto it = sessions_.find(token_digest(token));
    if (it == sessions_.end()) return nullptr;
    if (expired(it->second, now)) {
        sessions_.erase(it);
        return nullptr;
    }
    it->second.last_used = now;
    return &it->second;
}

bool ConsoleSessions::close(std::string_view token) {
    if (!token_shaped(token)) return false;
    return sessions_.erase(token_digest(token)) > 0;
}

std::size_t ConsoleSessions::close_user(std::string_view user_id) {
    std::size_t closed = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const std::string &user = it->second.user_id;
        if (user.size() == user_id.size() && strncasecmp(user.data(), user_id.data(), user.size()) == 0) {
            it = sessions_.erase(it);
            ++closed;
        } else {
            ++it;
        }
    }
    return closed;
}

}  // namespace bbshost
