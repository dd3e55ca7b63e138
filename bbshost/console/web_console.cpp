// web_console.cpp - the web console's dispatch: who asks, the login, the
// API's reads and writes (web_console.h). The pages are console_pages.cpp;
// the reads of host.db that can be long run on the console's reader.
#include "bbshost/console/web_console.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/password.h"
#include "bbshost/accounts/user_id.h"
#include "bbshost/charging/credit_scan.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/console/api_keys.h"
#include "bbshost/console/console_actions.h"
#include "bbshost/console/console_events.h"
#include "bbshost/console/console_pages.h"
#include "bbshost/console/console_reads.h"
#include "bbshost/console/console_reader.h"
#include "bbshost/console/console_tokens.h"
#include "bbshost/console/json_writer.h"
#include "bbshost/core/host_core.h"
#include "bbshost/net/login_throttle.h"
#include "bbshost/net/password_worker.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/records/database.h"
#include "bbshost/runtime/host.h"
#include "bbshost/sessions/channels.h"
#include "bbshost/tools/module_tools_service.h"

namespace bbshost {

struct WebConsole::Caller {
    std::string who;         // for the audit journal
    bool read_only = false;
    std::string csrf;        // a session's token; empty for a key
    std::string session;     // the cookie, for logout
};

namespace {

constexpr std::size_t kMostUserId = 64;
constexpr std::size_t kMostPassword = 256;

std::string now_moment() { return format_moment(host_clock().time_of_day()); }

ConsoleResponse not_found(const std::string &path) {
    return problem(404, "Not Found", fmt::format("nothing at {}", path));
}

// The JSON body of a write, an object; nothing when it is not one.
std::optional<nlohmann::json> body_object(const ConsoleRequest &request) {
    if (request.body.empty()) return nlohmann::json::object();
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// The string member NAME of BODY, at most MOST bytes; nothing when absent or not a string.
std::optional<std::string> text_member(const nlohmann::json &body, const char *name, std::size_t most) {
    auto found = body.find(name);
    if (found == body.end() || !found->is_string()) return std::nullopt;
    std::string text = found->get<std::string>();
    if (text.size() > most) return std::nullopt;
    return text;
}

// "/api/v1/accounts/Anna/credit" -> {"accounts", "Anna", "credit"}, each
// part decoded after the split (a user id may hold a '/'); nothing for a
// path outside the API or with an empty part.
std::optional<std::vector<std::string>> api_parts(const ConsoleRequest &request) {
    constexpr std::string_view prefix = "/api/v1/";
    const std::string &path = request.raw_path.empty() ? request.path : request.raw_path;
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::vector<std::string> parts;
    std::string_view rest = std::string_view(path).substr(prefix.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        std::optional<std::string> part = percent_decoded(rest.substr(0, slash), false);
        if (!part || part->empty()) return std::nullopt;
        parts.push_back(std::move(*part));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    return parts;
}

ConsoleResponse action_answer(const ActionResult &result, const std::function<void(JsonWriter &)> &extra) {
    if (result.outcome == ActionOutcome::not_found) return problem(404, "Not Found", result.detail);
    if (result.outcome == ActionOutcome::refused) return problem(409, "Conflict", result.detail);
    JsonWriter json;
    json.begin_object().member("ok", true);
    if (!result.user_id.empty()) json.member("user", result.user_id);
    if (result.balance) json.member("balance", *result.balance);
    if (extra) extra(json);
    json.end_object();
    return json_answer(json.take());
}

}  // namespace

WebConsole::WebConsole(ConsoleServices services, WebConsoleConfig config)
    : services_(std::move(services)), config_(std::move(config)) {
    if (!services_.now_ms) throw std::invalid_argument("web console: no clock");
    ensure_api_key_table(services_.host.database().handle());
    reader_ = std::make_unique<ConsoleReader>(services_.host.config().data_folder, services_.host.loop());
    // A build starts on the turn after the look for a change that asked for
    // it (the signature's pass and read are a turn's work of their own).
    events_ = std::make_unique<ConsoleEvents>([this](ConsoleEvents::Done done) {
                                                  services_.host.loop().post([this, alive = alive_, done] {
                                                      if (!*alive) return;
                                                      callers_json_later([done](std::string json, std::string error) {
                                                          if (!error.empty()) json.clear();
                                                          done(std::move(json));  // megabytes: moved, not copied
                                                      });
                                                  });
                                              },
                                              [this] {
                                                  ContextScope in(services_.host.context());
                                                  return sessions_signature(newest_ledger_row(
                                                      services_.host.database().handle()));
                                              });
}

WebConsole::~WebConsole() { *alive_ = false; }

bool WebConsole::may_use_console(const std::string &user_id, bool sysop_right) const {
    if (sysop_right) return true;
    return std::any_of(config_.sysops.begin(), config_.sysops.end(),
                       [&](const std::string &sysop) { return same_user_id(sysop, user_id); });
}

CallerSources WebConsole::caller_sources(const CivilTime &now) {
    Host &host = services_.host;
    CallerSources sources;
    sources.line = services_.line;
    sources.balance = [&host](const std::string &user) -> std::optional<int64_t> {
        return host.accounts().balance_of(user);
    };
    // The module is asked once per (group, class) and the class file once
    // per class, however many slices the table is read in.
    const std::vector<int16_t> modules = modules_with_tariffs();
    if (!modules.empty()) {
        auto prices = std::make_shared<std::map<std::pair<int16_t, std::string>, std::optional<TariffPrice>>>();
        sources.tariff_price = [module = modules.front(), now, prices](
                                   int16_t group, const std::string &class_name) -> std::optional<TariffPrice> {
            auto key = std::make_pair(group, class_name);
            if (auto found = prices->find(key); found != prices->end()) return found->second;
            std::optional<Tariff> tariff = ask_tariff(module, group, class_name);
            std::optional<TariffPrice> price;
            if (tariff) price = tariff->at(tariff->plan().minute_of(now)).price;
            return (*prices)[key] = price;
        };
    }
    const CivilTime plan_now = plan_clock_now();
    sources.line_price = [plan_now](int16_t channel) -> std::optional<int32_t> {
        if (const PricePlan *plan = price_plan_book().plan_of(channel)) return plan->figure_at(plan->minute_of(plan_now));
        if (std::optional<int32_t> charge = last_charge(channel)) return *charge * 4;
        return std::nullopt;
    };
    auto post_paid = std::make_shared<std::map<std::string, bool>>();
    sources.post_paid = [&host, post_paid](const std::string &class_name) {
        if (auto found = post_paid->find(class_name); found != post_paid->end()) return found->second;
        std::optional<ClassInfo> info = host.classes().find(class_name);
        return (*post_paid)[class_name] = info && info->post_paid();
    };
    return sources;
}

void WebConsole::collect_slice(CallerSources &sources, const CivilTime &now, int first, int end,
                               std::vector<CallerRow> &rows) {
    Database &db = services_.host.database();
    // The prices and classes first: the module's routine is a transaction
    // of its own.
    for (int16_t channel = static_cast<int16_t>(first); channel < std::min<int>(end, channel_count); ++channel) {
        if (!is_logged_on(session_of(channel).status)) continue;
        const AccountRecord &account = account_record_of(channel);
        const std::string class_name(account.class_name, strnlen(account.class_name, sizeof account.class_name));
        if (sources.tariff_price) sources.tariff_price(session_of(channel).group, class_name);
        sources.post_paid(class_name);
    }
    // One read transaction for every lookup of the slice: a statement on its
    // own would take and give back the file's lock (and look for a journal)
    // each time.
    RoutineTransaction reading(db);
    sources.logged_on_since = sessions_since(db.handle(), first, end);
    collect_callers(sources, now, first, end, rows);
    reading.commit();
}

std::vector<CallerRow> WebConsole::callers() {
    ContextScope in(services_.host.context());
    const CivilTime now = host_clock().time_of_day();
    CallerSources sources = caller_sources(now);
    std::vector<CallerRow> rows;
    collect_slice(sources, now, 0, channel_count, rows);
    return rows;
}

namespace {

std::string rows_json(const std::string &time, const std::vector<CallerRow> &rows) {
    JsonWriter json;
    json.reserve(rows.size() * 260 + 64);
    json.begin_object().member("time", time).member("count", int64_t(rows.size()));
    json.key("callers");
    write_caller_rows(json, rows);
    json.end_object();
    return json.take();
}

}  // namespace

std::string WebConsole::callers_json() { return rows_json(now_moment(), callers()); }

struct WebConsole::Gather {
    CivilTime now;
    CallerSources sources;
    int next = 0;
    std::vector<CallerRow> rows;
    std::function<void(std::string json, std::string error)> done;
};

void WebConsole::callers_json_later(std::function<void(std::string json, std::string error)> done) {
    ContextScope in(services_.host.context());
    auto gather = std::make_shared<Gather>();
    gather->now = host_clock().time_of_day();
    gather->sources = caller_sources(gather->now);
    gather->done = std::move(done);
    // Room for every row at once: a vector grown by doubling would move
    // every row gathered so far inside one turn of the loop.
    int on = 0;
    for (int16_t channel = 0; channel < channel_count; ++channel) on += is_logged_on(session_of(channel).status);
    gather->rows.reserve(std::size_t(on) + kPieceChannels);
    // The first slice on the next turn too: this one may have done more
    // (a request's check, the live page's look for a change).
    services_.host.loop().post([this, alive = alive_, gather] {
        if (*alive) gather_slice(gather);
    });
}

void WebConsole::gather_slice(const std::shared_ptr<Gather> &gather) {
    ContextScope in(services_.host.context());
    try {
        // Pieces of kPieceChannels until the turn's budget is spent: what a
        // caller costs (a balance read from host.db or from memory, a new
        // class's price asked of the module) varies, the time held does not.
        const auto started = std::chrono::steady_clock::now();
        do {
            const int end = std::min<int>(gather->next + kPieceChannels, channel_count);
            collect_slice(gather->sources, gather->now, gather->next, end, gather->rows);
            gather->next = end;
        } while (gather->next < channel_count && std::chrono::steady_clock::now() - started < kSliceBudget);
    } catch (const std::exception &e) {
        return gather->done({}, e.what());
    }
    if (gather->next < channel_count) {
        // The next slice on the loop's next turn: callers and ticks between.
        services_.host.loop().post([this, alive = alive_, gather] {
            if (*alive) gather_slice(gather);
        });
        return;
    }
    // The rows are plain values now: written as JSON off the loop.
    reader_->read<std::string>([gather](sqlite3 *) { return rows_json(format_moment(gather->now), gather->rows); },
                               [gather](std::string json, std::string error) { gather->done(std::move(json), error); });
}

std::optional<WebConsole::Caller> WebConsole::caller_of(const ConsoleRequest &request, ConsoleResponse &refusal) {
    if (std::optional<std::string> authorization = request.header("authorization")) {
        constexpr std::string_view bearer = "Bearer ";
        std::optional<ApiKey> key;
        if (authorization->compare(0, bearer.size(), bearer) == 0)
            key = find_api_key(services_.host.database().handle(), std::string_view(*authorization).substr(bearer.size()));
        if (!key) {
            refusal = problem(401, "Unauthorized", "unknown API key");
            return std::nullopt;
        }
        return Caller{fmt::format("key {}", key->name), key->read_only, {}, {}};
    }
    std::optional<std::string> cookie = request.cookie(kCookie);
    const ConsoleSession *session = cookie ? sessions_.use(*cookie, services_.now_ms()) : nullptr;
    if (!session) {
        refusal = problem(401, "Unauthorized", cookie ? "the session has ended; log in again" : "log in first");
        refusal.headers.emplace_back("Set-Cookie", fmt::format("{}=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict", kCookie));
        return std::nullopt;
    }
    return Caller{session->user_id, false, session->csrf, *cookie};
}

void WebConsole::handle(const ConsoleRequest &request, ConsoleReply reply,
                        std::function<bool(const std::string &event)> send) {
    ContextScope in(services_.host.context());
    if (request.body.size() > kMostBody) return reply(problem(413, "Content Too Large", "the body is too long"));
    if (std::optional<ConsoleResponse> page = console_page(request)) return reply(std::move(*page));
    if (request.path.compare(0, 8, "/api/v1/") != 0 && request.path != "/api/v1")
        return reply(not_found(request.path));
    if (request.path == "/api/v1/login") {
        if (request.method != "POST") return reply(problem(405, "Method Not Allowed", "log in with POST"));
        return login(request, std::move(reply));
    }
    ConsoleResponse refusal;
    std::optional<Caller> caller = caller_of(request, refusal);
    if (!caller) return reply(std::move(refusal));
    if (request.method != "GET" && request.method != "HEAD") {
        if (caller->read_only) return reply(problem(403, "Forbidden", "this API key may only read"));
        if (caller->session.size()) {
            std::optional<std::string> token = request.header("x-csrf-token");
            if (!token || !same_secret(*token, caller->csrf))
                return reply(problem(403, "Forbidden", "missing or wrong CSRF token (X-CSRF-Token)"));
        }
    }
    api(request, *caller, std::move(reply), std::move(send));
}

void WebConsole::login(const ConsoleRequest &request, ConsoleReply reply) {
    std::optional<nlohmann::json> body = body_object(request);
    std::optional<std::string> user = body ? text_member(*body, "user", kMostUserId) : std::nullopt;
    std::optional<std::string> password = body ? text_member(*body, "password", kMostPassword) : std::nullopt;
    if (!user || !password || user->empty())
        return reply(problem(400, "Bad Request", "expected {\"user\": \"...\", \"password\": \"...\"}"));
    // The throttle counts on the callers' clock, which it shares with them.
    const int64_t now = RealTimers::now_ms();
    if (services_.throttle.address_held(request.peer, now))
        return reply(problem(429, "Too Many Requests", "too many failed logins from this address; try again later"));
    if (logins_running_ >= kMostLogins)
        return reply(problem(503, "Service Unavailable", "too many logins at once; try again"));
    const bool held = services_.throttle.user_held(*user, now);
    std::string hash = held ? dummy_password_hash() : services_.host.accounts().login_hash(*user);
    services_.throttle.begin_check(*user);
    ++logins_running_;
    const bool tls = request.tls;
    services_.worker.check(std::move(hash), std::move(*password),
                           [this, alive = alive_, user = *user, peer = request.peer, held, tls, reply](bool matched) {
                               if (!*alive) return;
                               ContextScope in(services_.host.context());
                               --logins_running_;
                               services_.throttle.end_check(user);
                               const ConsoleResponse refused =
                                   problem(401, "Unauthorized", "user id or password incorrect, or no sysop's");
                               if (!matched || held) {
                                   if (!matched) services_.throttle.record_failure(user, peer, RealTimers::now_ms());
                                   return reply(refused);
                               }
                               services_.throttle.record_success(user);
                               std::optional<Account> account = services_.host.accounts().find(user);
                               if (!account || !may_use_console(account->user_id, account->sysop) ||
                                   services_.host.accounts().lock_of(account->user_id))
                                   return reply(refused);
                               const std::string token = sessions_.open(account->user_id, services_.now_ms());
                               const ConsoleSession *session = sessions_.use(token, services_.now_ms());
                               JsonWriter json;
                               json.begin_object().member("user", account->user_id).member("csrf", session->csrf)
                                   .end_object();
                               ConsoleResponse answer = json_answer(json.take());
                               answer.headers.emplace_back(
                                   "Set-Cookie",
                                   fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Strict{}", kCookie, token,
                                               ConsoleSessions::kLifetimeMs / 1000, tls ? "; Secure" : ""));
                               host_log(fmt::format("web console: {} logged in", account->user_id));
                               reply(std::move(answer));
                           });
}

void WebConsole::api(const ConsoleRequest &request, const Caller &caller, ConsoleReply reply,
                     std::function<bool(const std::string &)> send) {
    std::optional<std::vector<std::string>> parts = api_parts(request);
    if (!parts || parts->empty()) return reply(not_found(request.path));
    const std::string &what = parts->front();
    if (request.method == "POST") return write_action(request, caller, std::move(reply));
    if (request.method != "GET") return reply(problem(405, "Method Not Allowed", "GET or POST"));
    if (parts->size() == 1 && what == "session") {
        JsonWriter json;
        json.begin_object().member("user", caller.who).member("read_only", caller.read_only);
        if (!caller.csrf.empty()) json.member("csrf", caller.csrf);
        json.end_object();
        return reply(json_answer(json.take()));
    }
    if (parts->size() == 1 && what == "callers")
        return callers_json_later([reply](std::string json, std::string error) {
            if (!error.empty()) return reply(problem(500, "Internal Server Error", error));
            reply(json_answer(std::move(json)));
        });
    if (parts->size() == 1 && what == "events") {
        if (!send) return reply(problem(400, "Bad Request", "server-sent events need a streaming connection"));
        ConsoleResponse head;
        head.content_type = "text/event-stream";
        head.event_stream = true;
        head.headers.emplace_back("Cache-Control", "no-store");
        reply(std::move(head));
        if (!events_->add(std::move(send))) host_log("web console: too many live pages open; one more refused");
        return;
    }
    if (what == "rates" && (parts->size() == 1 || (parts->size() == 2 && (*parts)[1] == "grid.svg")))
        return rates(request, std::move(reply));
    if (what == "accounts" && parts->size() == 2) return account((*parts)[1], std::move(reply));
    if (parts->size() > 2) return reply(not_found(request.path));
    // The reads of host.db that can be long: on the reader.
    std::optional<ConsoleRead> read = console_read(request, *parts, host_clock().time_of_day());
    if (!read) return reply(not_found(request.path));
    if (!read->fault.empty()) return reply(problem(400, "Bad Request", read->fault));
    reader_->read<ConsoleResponse>(std::move(read->work), [reply](ConsoleResponse answer, std::string error) {
        if (!error.empty()) return reply(problem(500, "Internal Server Error", error));
        reply(std::move(answer));
    });
}

void WebConsole::rates(const ConsoleRequest &request, ConsoleReply reply) {
    const CivilTime now = host_clock().time_of_day();
    RatesView view = rates_view(services_.host, now);
    if (request.path.size() > 8 && request.path.ends_with("grid.svg")) {
        ConsoleResponse answer;
        answer.content_type = "image/svg+xml";
        answer.body = view.svg;
        return reply(std::move(answer));
    }
    reply(json_answer(std::move(view.json)));
}

void WebConsole::account(const std::string &user_id, ConsoleReply reply) {
    if (user_id.size() > kMostUserId) return reply(problem(400, "Bad Request", "user id too long"));
    reader_->read<std::string>(
        [user_id](sqlite3 *db) { return recent_calls_json(db, user_id); },
        [this, alive = alive_, user_id, reply](std::string calls, std::string error) {
            if (!*alive) return;
            ContextScope in(services_.host.context());
            if (!error.empty()) return reply(problem(500, "Internal Server Error", error));
            std::optional<Account> account = services_.host.accounts().find(user_id);
            if (!account) return reply(problem(404, "Not Found", fmt::format("no account {}", json_string(user_id))));
            const std::optional<AccountLock> lock = services_.host.accounts().lock_of(account->user_id);
            std::optional<int16_t> on = services_.host.accounts().channel_on(account->user_id);
            JsonWriter json;
            json.begin_object()
                .member("user", account->user_id)
                .member("class", account->class_name)
                .member("balance", account->balance)
                .member("sysop", account->sysop)
                .member("created", account->created)
                .member("channel", on);
            json.key("lock");
            if (lock)
                json.begin_object().member("reason", lock->reason).member("since", lock->since).end_object();
            else
                json.null();
            std::string text = json.take();
            text += ",\"recent_calls\":" + calls + "}";
            reply(json_answer(std::move(text)));
        });
}

void WebConsole::write_action(const ConsoleRequest &request, const Caller &caller, ConsoleReply reply) {
    const std::vector<std::string> parts = *api_parts(request);
    std::optional<nlohmann::json> body = body_object(request);
    if (!body) return reply(problem(400, "Bad Request", "expected a JSON object"));
    if (parts.size() == 1 && parts[0] == "logout") {
        sessions_.close(caller.session);
        ConsoleResponse answer = json_answer("{\"ok\":true}");
        answer.headers.emplace_back("Set-Cookie",
                                    fmt::format("{}=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict", kCookie));
        return reply(std::move(answer));
    }
    Host &host = services_.host;
    const ActionContext context{host.database(), host.accounts(), caller.who, now_moment()};
    try {
        if (parts.size() == 3 && parts[0] == "callers" && parts[2] == "logoff") {
            int channel = -1;
            if (parts[1].size() > 5 || parts[1].find_first_not_of("0123456789") != std::string::npos ||
                (channel = std::stoi(parts[1])) > 32767)
                return reply(problem(400, "Bad Request", "expected a channel number"));
            const std::string message = text_member(*body, "message", kMostMessage).value_or("");
            const ActionResult result = log_caller_off(context, static_cast<int16_t>(channel), message);
            if (result.outcome == ActionOutcome::done)
                host_log(fmt::format("web console: {} logged off channel {}", caller.who, channel));
            return reply(action_answer(result, {}));
        }
        if (parts.size() != 3 || parts[0] != "accounts") return reply(not_found(request.path));
        const std::string &user = parts[1];
        const std::string &verb = parts[2];
        if (verb == "credit") {
            auto amount = body->find("amount");
            if (amount == body->end() || !amount->is_number_integer() || amount->get<int64_t>() == 0 ||
                std::llabs(amount->get<int64_t>()) > 1000000000LL)
                return reply(problem(400, "Bad Request", "expected {\"amount\": N}, N a whole number, not 0, "
                                                          "at most 1000000000 either way"));
            return reply(action_answer(credit_account(context, user, amount->get<int64_t>()), {}));
        }
        if (verb == "lock") {
            const std::string reason = text_member(*body, "reason", kMostMessage).value_or("locked from the web console");
            ActionResult result = lock_account(context, user, reason);
            if (result.outcome == ActionOutcome::done) sessions_.close_user(result.user_id);
            return reply(action_answer(result, {}));
        }
        if (verb == "unlock") return reply(action_answer(unlock_account(context, user), {}));
        if (verb == "password") {
            if (!host.accounts().find(user))
                return reply(problem(404, "Not Found", fmt::format("no account {}", json_string(user))));
            // The Argon2id hash takes tens of milliseconds: made on the reader
            // thread, stored back on the loop.
            const std::string password = generate_password();
            return reader_->read<std::string>(
                [password](sqlite3 *) { return hash_password(password); },
                [this, alive = alive_, user, password, who = caller.who, reply](std::string hash, std::string error) {
                    if (!*alive) return;
                    ContextScope in(services_.host.context());
                    if (!error.empty()) return reply(problem(500, "Internal Server Error", error));
                    Host &host = services_.host;
                    try {
                        const ActionContext later{host.database(), host.accounts(), who, now_moment()};
                        ActionResult result = reset_password(later, user, password, hash);
                        reply(action_answer(result, [&](JsonWriter &json) { json.member("password", result.password); }));
                    } catch (const std::exception &e) {
                        reply(problem(500, "Internal Server Error", e.what()));
                    }
                });
        }
        return reply(not_found(request.path));
    } catch (const std::exception &e) {
        host_log(fmt::format("web console: {} {}: {}", request.method, request.path, e.what()));
        return reply(problem(500, "Internal Server Error", e.what()));
    }
}

}  // namespace bbshost
