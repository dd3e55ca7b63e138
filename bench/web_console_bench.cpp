// web_console_bench.cpp - the web console's who-is-on for 10,000 callers on
// the real host (the module linked in, a caller logged on at every channel,
// each with an account in host.db), next to its floor in the same run:
//
//   BM_WhoIsOnJson        GET /api/v1/callers as the console builds it: the
//                         session table walked, each caller's balance read
//                         through the account store, the price of each
//                         (group, class) asked of the module once, the logon
//                         moments read, the JSON written (target: 50 ms)
//   BM_BalanceLookups     the 10,000 balances alone, through the store, in one
//                         read transaction
//   BM_SerialiseRowsOnly  the same rows, gathered once outside the timing,
//                         written as the same JSON: what the answer costs
//                         with no lookups at all
//   BM_WhoIsOnRequest     the whole request through WebConsole::handle with
//                         an API key as the console serves it: the table read
//                         128 channels per turn of the loop, the JSON written
//                         on the console's reader thread; longest_turn_ms is
//                         the longest the loop was held (target: 1 ms),
//                         first_turn_ms the request's own call, median_turn_ms
//                         the middle of the turns that did work
//   BM_RatesRequest       GET /api/v1/rates: each group's tariff asked of
//                         the module, the findings, the week grid's SVG;
//                         like who-is-on it runs on the loop
//   BM_LedgerDispatch     GET /api/v1/ledger: what the loop spends handing
//                         the read to the console's reader thread (the
//                         answer is built there)
//
// The figures to read: BM_WhoIsOnJson against 50 ms and against
// BM_SerialiseRowsOnly (one pass, as a script's read of the rows would
// make it); BM_WhoIsOnRequest's longest_turn_ms against 1 ms; the rates'
// request and the ledger's dispatch run whole on the loop, so their time is
// their hold of it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/console/api_keys.h"
#include "bbshost/console/console_reader.h"
#include "bbshost/console/web_console.h"
#include "bbshost/net/login_throttle.h"
#include "bbshost/net/password_worker.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/records/database.h"
#include "bbshost/runtime/test_host.h"
#include "velko/module.h"

namespace {

constexpr int16_t kCallers = 10000;

std::string user_of(int channel) { return "CALLER" + std::to_string(channel); }

void exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + message);
    }
}

// A host of kCallers channels in two groups, a caller on each, and a console on it.
struct ConsoleBench {
    ConsoleBench() {
        bbshost::set_password_cost(bbshost::minimum_password_cost());
        bbshost::TestHostOptions options;
        options.modules = {{"VELKO", _INIT__VELKO}};
        options.channels = {{0, kCallers / 2, 1}, {kCallers / 2, kCallers / 2, 2}};
        host = std::make_unique<bbshost::TestHost>(std::move(options));
        sqlite3 *db = host->host().accounts().connection();
        const std::string hash = bbshost::hash_password("bench-password");
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO accounts (user_id, class_name, sysop, rate_console, account_word, balance, "
                           "password_hash, created) VALUES (?, 'USER', 0, 0, 0, 100000, ?, '2024-03-04 11:00:00')",
                           -1, &insert, nullptr);
        for (int i = 0; i < kCallers; ++i) {
            const std::string user = user_of(i);
            sqlite3_bind_text(insert, 1, user.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        for (int16_t channel = 0; channel < kCallers; ++channel) {
            bbshost::TestUser user;
            user.user_id = user_of(channel);
            host->log_on(channel, user);
        }
        worker = std::make_unique<bbshost::PasswordWorker>(host->host().loop(), 1);
        bbshost::WebConsoleConfig config;
        config.enabled = true;
        console = std::make_unique<bbshost::WebConsole>(
            bbshost::ConsoleServices{host->host(), throttle, *worker,
                                     [](int16_t) { return bbshost::LineFacts{"telnet", 3}; },
                                     [] { return bbshost::RealTimers::now_ms(); }},
            config);
        key = bbshost::add_api_key(db, "bench", true, "2024-03-04 12:00:00");
    }

    bbshost::ConsoleResponse get(const std::string &target) {
        bbshost::ConsoleRequest request;
        request.method = "GET";
        bbshost::set_target(request, target);
        request.headers = {{"authorization", "Bearer " + key}};
        bbshost::ConsoleResponse answer;
        console->handle(request, [&](bbshost::ConsoleResponse r) { answer = std::move(r); });
        return answer;
    }

    std::unique_ptr<bbshost::TestHost> host;
    bbshost::LoginThrottle throttle;
    std::unique_ptr<bbshost::PasswordWorker> worker;
    std::unique_ptr<bbshost::WebConsole> console;
    std::string key;
};

ConsoleBench &bench() {
    static ConsoleBench once;
    return once;
}

void BM_WhoIsOnJson(benchmark::State &state) {
    ConsoleBench &b = bench();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string json = b.console->callers_json();
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    const std::vector<bbshost::CallerRow> rows = b.console->callers();
    if (rows.size() != std::size_t(kCallers) || !rows.back().balance || !rows.back().per_minute)
        state.SkipWithError("not every caller was seen with a balance and a price");
    state.counters["callers"] = double(rows.size());
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * kCallers);
}

void BM_SerialiseRowsOnly(benchmark::State &state) {
    ConsoleBench &b = bench();
    const std::vector<bbshost::CallerRow> rows = b.console->callers();
    for (auto _ : state) {
        bbshost::JsonWriter json;
        json.reserve(rows.size() * 260 + 64);
        json.begin_object().member("time", "2024-03-04 12:00:00").member("count", int64_t(rows.size()));
        json.key("callers");
        bbshost::write_caller_rows(json, rows);
        json.end_object();
        benchmark::DoNotOptimize(json.text());
    }
    state.SetItemsProcessed(state.iterations() * kCallers);
}

void BM_BalanceLookups(benchmark::State &state) {
    ConsoleBench &b = bench();
    std::vector<std::string> users;
    for (int i = 0; i < kCallers; ++i) users.push_back(user_of(i));
    for (auto _ : state) {
        bbshost::RoutineTransaction reading(b.host->host().database());
        int64_t sum = 0;
        for (const std::string &user : users) sum += *b.host->host().accounts().balance_of(user);
        benchmark::DoNotOptimize(sum);
        reading.commit();
    }
}

// The request as the console serves it: the table read a slice per turn of
// the loop, the JSON written on the reader thread. Turns the loop without
// waiting until the answer is there; the longest turn is the longest the
// loop was held.
void BM_WhoIsOnRequest(benchmark::State &state) {
    ConsoleBench &b = bench();
    double longest_ms = 0, first_ms = 0;
    int64_t turns = 0;
    std::vector<double> all;
    for (auto _ : state) {
        bbshost::ConsoleResponse answer;
        bool answered = false;
        bbshost::ConsoleRequest request;
        request.method = "GET";
        bbshost::set_target(request, "/api/v1/callers");
        request.headers = {{"authorization", "Bearer " + b.key}};
        const auto started = std::chrono::steady_clock::now();
        b.console->handle(request, [&](bbshost::ConsoleResponse r) {
            answer = std::move(r);
            answered = true;
        });
        first_ms = std::max(first_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        while (!answered) {
            const auto turn = std::chrono::steady_clock::now();
            b.host->host().loop().run_once(0);
            ++turns;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turn).count();
            longest_ms = std::max(longest_ms, ms);
            if (ms > 0.05) all.push_back(ms);
        }
        if (answer.status != 200 || answer.body.find("\"count\":10000") == std::string::npos)
            state.SkipWithError("the answer is not every caller");
    }
    std::sort(all.begin(), all.end());
    state.counters["longest_turn_ms"] = std::max(longest_ms, first_ms);
    state.counters["first_turn_ms"] = first_ms;
    state.counters["median_turn_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["turns"] = double(turns) / double(state.iterations());
}

void BM_RatesRequest(benchmark::State &state) {
    ConsoleBench &b = bench();
    for (auto _ : state) {
        bbshost::ConsoleResponse answer = b.get("/api/v1/rates");
        if (answer.status != 200) state.SkipWithError(answer.body.c_str());
        benchmark::DoNotOptimize(answer.body);
    }
}

void BM_LedgerDispatch(benchmark::State &state) {
    ConsoleBench &b = bench();
    for (auto _ : state) {
        bbshost::ConsoleRequest request;
        request.method = "GET";
        bbshost::set_target(request, "/api/v1/ledger?user=CALLER1");
        request.headers = {{"authorization", "Bearer " + b.key}};
        b.console->handle(request, [](bbshost::ConsoleResponse) {});
        // The answers come back through the loop; let them, outside the timing.
        state.PauseTiming();
        b.host->host().loop().run_once(50);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_WhoIsOnJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseRowsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalanceLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhoIsOnRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatesRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LedgerDispatch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
