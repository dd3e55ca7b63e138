// console_reads.cpp - the console's reads (console_reads.h).
#include "bbshost/console/console_reads.h"

#include <fmt/format.h>
#include <strings.h>
#include <unistd.h>

#include <set>

#include "bbshost/accounts/ledger.h"
#include "bbshost/accounts/ledger_csv.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/audit/audit_report.h"
#include "bbshost/console/earnings.h"
#include "bbshost/console/json_writer.h"
#include "bbshost/console/week_grid_svg.h"
#include "bbshost/runtime/host.h"
#include "bbshost/tools/module_tools_service.h"
#include "bbshost/tools/week_grid.h"

namespace bbshost {
namespace {

constexpr std::size_t kMostFilter = 64;

// Why VALUE may not be a filter: too long.
std::string filter_fault(const ConsoleRequest &request, const char *name) {
    std::optional<std::string> value = request.param(name);
    if (value && value->size() > kMostFilter) return fmt::format("{}: at most {} characters", name, kMostFilter);
    return {};
}

ConsoleResponse svg_answer(std::string svg) {
    ConsoleResponse answer;
    answer.content_type = "image/svg+xml";
    answer.body = std::move(svg);
    return answer;
}

std::optional<ConsoleRead> ledger_read(const ConsoleRequest &request) {
    LedgerFilter filter;
    filter.user_id = request.param("user");
    for (const char *name : {"user", "kind"})
        if (std::string fault = filter_fault(request, name); !fault.empty()) return ConsoleRead{{}, fault};
    if (std::optional<std::string> since = request.param("since")) {
        filter.since = ledger_bound(*since, false);
        if (!filter.since) return ConsoleRead{{}, "since: expected \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\""};
    }
    if (std::optional<std::string> until = request.param("until")) {
        filter.until = ledger_bound(*until, true);
        if (!filter.until) return ConsoleRead{{}, "until: expected \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\""};
    }
    const std::optional<std::string> kind = request.param("kind");
    const bool csv = request.param("format") == std::optional<std::string>("csv");
    return ConsoleRead{[filter, kind, csv](sqlite3 *db) {
                           std::vector<LedgerRow> rows = read_ledger(db, filter);
                           if (kind) std::erase_if(rows, [&](const LedgerRow &r) { return ledger_row_kind(r) != *kind; });
                           if (csv) {
                               ConsoleResponse answer;
                               answer.content_type = "text/csv; charset=utf-8";
                               answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"ledger.csv\"");
                               answer.body = ledger_csv_header();
                               for (const LedgerRow &r : rows) answer.body += ledger_csv_line(r);
                               return answer;
                           }
                           int64_t credits = 0, debits = 0;
                           for (const LedgerRow &r : rows) (ledger_change(r) >= 0 ? credits : debits) += ledger_change(r);
                           JsonWriter json;
                           json.begin_object()
                               .member("count", int64_t(rows.size()))
                               .member("credits", credits)
                               .member("debits", debits)
                               .member("net", credits + debits)
                               .member("shown", int64_t(std::min(rows.size(), kMostRowsShown)));
                           json.key("rows").begin_array();
                           const std::size_t first = rows.size() > kMostRowsShown ? rows.size() - kMostRowsShown : 0;
                           for (std::size_t i = first; i < rows.size(); ++i) {
                               const LedgerRow &r = rows[i];
                               json.begin_object()
                                   .member("id", r.id)
                                   .member("time", r.time)
                                   .member("channel", r.channel)
                                   .member("group", r.channel_group)
                                   .member("user", r.user_id)
                                   .member("class", r.class_name)
                                   .member("kind", ledger_row_kind(r))
                                   .member("amount", ledger_change(r))
                                   .member("balance", r.balance)
                                   .end_object();
                           }
                           json.end_array().end_object();
                           return json_answer(json.take());
                       },
                       {}};
}

std::optional<ConsoleRead> audit_read(const ConsoleRequest &request) {
    for (const char *name : {"who", "file"})
        if (std::string fault = filter_fault(request, name); !fault.empty()) return ConsoleRead{{}, fault};
    std::optional<std::string> since, until;
    if (std::optional<std::string> text = request.param("since"))
        if (!(since = audit_bound(*text, false))) return ConsoleRead{{}, "since: expected \"YYYY-MM-DD[ HH:MM[:SS]]\""};
    if (std::optional<std::string> text = request.param("until"))
        if (!(until = audit_bound(*text, true))) return ConsoleRead{{}, "until: expected \"YYYY-MM-DD[ HH:MM[:SS]]\""};
    const std::optional<std::string> who = request.param("who"), file = request.param("file");
    return ConsoleRead{[since, until, who, file](sqlite3 *db) {
                           std::vector<AuditRow> rows = read_audit_rows(db, since, until);
                           std::erase_if(rows, [&](const AuditRow &r) {
                               return (who && strcasecmp(r.who.c_str(), who->c_str()) != 0) ||
                                      (file && strcasecmp(r.file.c_str(), file->c_str()) != 0);
                           });
                           JsonWriter json;
                           json.begin_object().member("count", int64_t(rows.size()));
                           json.key("rows").begin_array();
                           // The newest first.
                           const std::size_t shown = std::min(rows.size(), kMostRowsShown);
                           for (std::size_t k = 0; k < shown; ++k) {
                               const AuditRow &r = rows[rows.size() - 1 - k];
                               json.begin_object()
                                   .member("id", r.id)
                                   .member("time", r.time)
                                   .member("who", r.who)
                                   .member("channel", r.channel)
                                   .member("file", r.file)
                                   .member("record", r.record)
                                   .member("action", r.action)
                                   .member("old", r.old_value)
                                   .member("new", r.new_value)
                                   .end_object();
                           }
                           json.end_array().end_object();
                           return json_answer(json.take());
                       },
                       {}};
}

std::optional<ConsoleRead> earnings_read(const std::vector<std::string> &parts, const CivilTime &now) {
    if (parts.size() == 1)
        return ConsoleRead{[now](sqlite3 *db) {
                               JsonWriter json;
                               write_earnings(json, read_earnings(db, now));
                               return json_answer(json.take());
                           },
                           {}};
    static const std::map<std::string, std::pair<bool, bool>> kPlots = {
        {"hourly-by-group.svg", {true, true}},
        {"hourly-by-class.svg", {true, false}},
        {"daily-by-group.svg", {false, true}},
        {"daily-by-class.svg", {false, false}},
    };
    auto plot = kPlots.find(parts[1]);
    if (parts.size() != 2 || plot == kPlots.end()) return std::nullopt;
    const bool hourly = plot->second.first, by_group = plot->second.second;
    return ConsoleRead{[now, hourly, by_group](sqlite3 *db) {
                           return svg_answer(earnings_svg(read_earnings(db, now), hourly, by_group));
                       },
                       {}};
}

std::optional<ConsoleRead> accounts_read(const ConsoleRequest &request) {
    if (std::string fault = filter_fault(request, "q"); !fault.empty()) return ConsoleRead{{}, fault};
    const std::string q = request.param("q").value_or("");
    return ConsoleRead{[q](sqlite3 *db) {
                           // LIKE with its wildcards taken as plain characters.
                           std::string pattern = "%";
                           for (char c : q) {
                               if (c == '%' || c == '_' || c == '\\') pattern += '\\';
                               pattern += c;
                           }
                           pattern += '%';
                           sql::Statement query(db,
                                                "SELECT a.user_id, a.class_name, a.balance, a.sysop, l.reason IS NOT NULL "
                                                "FROM accounts a LEFT JOIN account_locks l ON l.user_id = a.user_id "
                                                "WHERE a.user_id LIKE ?1 ESCAPE '\\' ORDER BY a.user_id COLLATE NOCASE "
                                                "LIMIT ?2");
                           query.bind(1, pattern).bind(2, int64_t(kMostRowsShown));
                           JsonWriter json;
                           json.begin_object().key("accounts").begin_array();
                           int64_t count = 0;
                           while (query.step()) {
                               ++count;
                               json.begin_object()
                                   .member("user", query.text(0))
                                   .member("class", query.text(1))
                                   .member("balance", query.integer(2))
                                   .member("sysop", query.integer(3) != 0)
                                   .member("locked", query.integer(4) != 0)
                                   .end_object();
                           }
                           json.end_array().member("count", count).end_object();
                           return json_answer(json.take());
                       },
                       {}};
}

std::string minute_text(const CivilTime &t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace

std::optional<ConsoleRead> console_read(const ConsoleRequest &request, const std::vector<std::string> &parts,
                                        const CivilTime &now) {
    const std::string &what = parts.front();
    if (what == "ledger" && parts.size() == 1) return ledger_read(request);
    if (what == "audit" && parts.size() == 1) return audit_read(request);
    if (what == "earnings") return earnings_read(parts, now);
    if (what == "accounts" && parts.size() == 1) return accounts_read(request);
    return std::nullopt;
}

std::string recent_calls_json(sqlite3 *db, const std::string &user_id) {
    sql::Statement query(db, fmt::format("SELECT time, channel, channel_group, charged FROM ledger "
                                         "WHERE user_id = ?1 COLLATE NOCASE AND kind <> {} ORDER BY id DESC LIMIT 5000",
                                         LEDGER_CREDIT));
    query.bind(1, user_id);
    struct Call {
        std::string from, to;
        int64_t channel = 0, group = 0, charged = 0;
    };
    std::vector<Call> calls;
    int64_t earlier = 0;  // seconds of the row before (the newer one)
    while (query.step() && calls.size() <= 10) {
        const std::string time = query.text(0);
        const std::optional<CivilTime> at = parse_moment(time);
        if (!at) continue;
        const int64_t seconds = civil_seconds(*at);
        const int64_t channel = query.integer(1);
        if (calls.empty() || calls.back().channel != channel || earlier - seconds > 120) {
            calls.push_back({time, time, channel, query.integer(2), 0});
        }
        calls.back().from = time;
        calls.back().charged += query.integer(3);
        earlier = seconds;
    }
    if (calls.size() > 10) calls.resize(10);
    JsonWriter json;
    json.begin_array();
    for (const Call &c : calls)
        json.begin_object()
            .member("channel", c.channel)
            .member("group", c.group)
            .member("from", c.from)
            .member("to", c.to)
            .member("charged", c.charged)
            .end_object();
    json.end_array();
    return json.take();
}

std::map<int16_t, std::string> sessions_since(sqlite3 *db, int first, int end) {
    std::map<int16_t, std::string> since;
    sql::Statement query(db, "SELECT channel, since FROM sessions_on WHERE host_pid = ?1 AND channel >= ?2 AND channel < ?3");
    query.bind(1, int64_t(getpid())).bind(2, int64_t(first)).bind(3, int64_t(end));
    while (query.step()) since[static_cast<int16_t>(query.integer(0))] = query.text(1);
    return since;
}

RatesView rates_view(Host &host, const CivilTime &now) {
    const std::vector<int16_t> served = channel_groups_of(host.config());
    const std::set<int16_t> groups(served.begin(), served.end());
    const std::vector<int16_t> modules = modules_with_tariffs();
    std::vector<Tariff> tariffs;
    JsonWriter json;
    json.begin_object().member("time", format_moment(now)).key("groups").begin_array();
    if (!modules.empty()) {
        for (int16_t group : groups) {
            std::optional<Tariff> tariff = ask_tariff(modules.front(), group, "");
            if (!tariff) continue;
            const int minute = tariff->plan().minute_of(now);
            const TariffBand &band = tariff->at(minute);
            json.begin_object().member("group", group).member("barred", tariff->barred());
            json.key("now");
            if (band.price)
                json.begin_object()
                    .member("rate", band.price->rate)
                    .member("per_minute", band.price->per_minute)
                    .end_object();
            else
                json.null();
            json.key("next");
            const std::optional<TariffBand> next = tariff->next_change(minute);
            if (next) {
                const CivilTime midnight = add_seconds(now, -(now.hour * 3600 + now.minute * 60 + now.second));
                json.begin_object().member("at", minute_text(add_seconds(midnight, int64_t(next->minute) * 60)));
                if (next->price)
                    json.member("rate", next->price->rate).member("per_minute", next->price->per_minute);
                json.end_object();
            } else {
                json.null();
            }
            json.end_object();
            tariffs.push_back(std::move(*tariff));
        }
    }
    json.end_array().key("findings").begin_array();
    for (const std::string &finding : all_findings()) json.value(finding);
    json.end_array().end_object();
    return {json.take(), week_grid_svg(tariffs, now)};
}

}  // namespace bbshost
