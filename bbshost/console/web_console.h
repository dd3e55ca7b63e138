// web_console.h - the sysop's web console: its pages and its JSON API
// under /api/v1/, on the running host. The HTTP layer hands each request
// over (handle) and writes the answer it is given; the console answers on
// the loop's thread, at once or (a login, a long read) a little later.
//
// Who may ask:
//   - the pages themselves (/, /rates, ..., their script and style) and
//     POST /api/v1/login: anybody;
//   - everything else under /api/v1/: a session (the cookie bbsc_session
//     set at login) or an API key ("Authorization: Bearer KEY",
//     api_keys.h); 401 otherwise. A read-only key may only GET (403).
//   - a write (POST) with a session must carry the session's CSRF token
//     in X-CSRF-Token (403 otherwise, nothing changed); a key needs none,
//     being no cookie a browser sends by itself.
//
// Login: a sysop account (the account's sysop right, or a user id listed
// in [web_console] sysops) with its password, checked with Argon2id on the
// password workers under the same throttle as callers' logins: a held
// address is refused (429), a held user id fails like a wrong password, a
// wrong password counts as a failure. A right password of an account that
// is no sysop's, or is locked, gets the same answer as a wrong one.
//
// Every write is in the audit journal with the sysop's user id
// (console_actions.h); "key NAME" for a script's key. No secret goes into
// a URL or the console log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bbshost/console/caller_rows.h"
#include "bbshost/console/console_request.h"
#include "bbshost/console/console_sessions.h"
#include "bbshost/runtime/web_console_config.h"

namespace bbshost {

class Host;
class LoginThrottle;
class PasswordWorker;
class ConsoleReader;
class ConsoleEvents;

// What the console uses of the host and its front end.
struct ConsoleServices {
    Host &host;
    LoginThrottle &throttle;
    PasswordWorker &worker;
    // The listener kind and idle time of a channel's caller.
    std::function<LineFacts(int16_t channel)> line;
    // Real milliseconds on a steady clock for the sessions; tests set their own.
    std::function<int64_t()> now_ms;
};

using ConsoleReply = std::function<void(ConsoleResponse)>;

class WebConsole {
public:
    static constexpr const char *kCookie = "bbsc_session";
    static constexpr std::size_t kMostBody = 16 * 1024;  // bytes of a request's body
    static constexpr int kMostLogins = 8;                // password checks of the console at once

    // Opens its reader of host.db and the API key table. Throws
    // std::runtime_error naming what failed.
    WebConsole(ConsoleServices services, WebConsoleConfig config);
    ~WebConsole();
    WebConsole(const WebConsole &) = delete;
    WebConsole &operator=(const WebConsole &) = delete;

    // Answers REQUEST through REPLY, once, on the loop's thread (perhaps
    // before this returns). An event stream's answer (/api/v1/events) comes
    // with event_stream set; its events then go to SEND until it answers
    // false (the client has gone).
    void handle(const ConsoleRequest &request, ConsoleReply reply,
                std::function<bool(const std::string &event)> send = {});

    // Who-is-on is read a slice per turn of the loop: pieces of
    // kPieceChannels channels until kSliceBudget has passed.
    static constexpr int kPieceChannels = 32;
    static constexpr std::chrono::microseconds kSliceBudget{300};

    // Who is on now as JSON (GET /api/v1/callers), read at once.
    std::string callers_json();
    // The rows behind it.
    std::vector<CallerRow> callers();
    // The same JSON as the console answers it: the session table read a
    // slice per turn of the loop (so that the loop is
    // never held long, however many callers), the JSON written on the
    // console's reader thread, then DONE on the loop (ERROR says what failed).
    void callers_json_later(std::function<void(std::string json, std::string error)> done);

    ConsoleSessions &sessions() { return sessions_; }
    ConsoleEvents &events() { return *events_; }
    const WebConsoleConfig &config() const { return config_; }

private:
    struct Caller;  // who asks: a session's sysop or a key (web_console.cpp)
    struct Gather;  // who-is-on being read slice by slice
    CallerSources caller_sources(const CivilTime &now);
    void collect_slice(CallerSources &sources, const CivilTime &now, int first, int end,
                       std::vector<CallerRow> &rows);
    void gather_slice(const std::shared_ptr<Gather> &gather);
    std::optional<Caller> caller_of(const ConsoleRequest &request, ConsoleResponse &refusal);
    void login(const ConsoleRequest &request, ConsoleReply reply);
    void api(const ConsoleRequest &request, const Caller &caller, ConsoleReply reply,
             std::function<bool(const std::string &)> send);
    void write_action(const ConsoleRequest &request, const Caller &caller, ConsoleReply reply);
    void rates(const ConsoleRequest &request, ConsoleReply reply);
    void account(const std::string &user_id, ConsoleReply reply);
    bool may_use_console(const std::string &user_id, bool sysop_right) const;

    ConsoleServices services_;
    WebConsoleConfig config_;
    ConsoleSessions sessions_;
    std::unique_ptr<ConsoleReader> reader_;
    std::unique_ptr<ConsoleEvents> events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int logins_running_ = 0;
};

}  // namespace bbshost
