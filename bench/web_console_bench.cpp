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
//                         a slice per turn of the loop (pieces of 32 channels
//                         until 0.3 ms have passed), the JSON written on the
//                         console's reader thread. Every turn until the
//                         answer is there is timed: longest_turn_ms is the
//                         longest the loop was held (target: 1 ms),
//                         p999_turn_ms the 99.9th percentile, longest_turn_
//                         cpu_ms the longest in CPU time of the loop's thread
//                         (what is left when another process preempted it),
//                         first_turn_cpu_ms the request's own call and
//                         answer_turn_cpu_ms the turn that hands the answer on
//   BM_RatesRequest       GET /api/v1/rates: each group's tariff asked of
//                         the module, the findings, the week grid's SVG;
//                         like who-is-on it runs on the loop
//   BM_LedgerDispatch     GET /api/v1/ledger: what the loop spends handing
//                         the read to the console's reader thread (the
//                         answer is built there)
//   BM_OtherRequests/*    every other read of the API timed turn by turn as
//                         BM_WhoIsOnRequest is (the same counters), on a
//                         ledger of 200,000 rows (20 ticks' charges of every
//                         caller): rates, earnings, the ledger and its CSV,
//                         the audit journal, the account list and one account
//   BM_EventsPoll         the live page's look for a change, once a second on
//                         the loop: the signature of the session table when
//                         nothing changed (a build after a change is
//                         BM_WhoIsOnRequest's)
//   BM_EventsRebuild      the live page's rebuild after a logoff or logon:
//                         the poll that sees it, the slices, the turn that
//                         sends the event (copied as a connection queues it),
//                         timed turn by turn as BM_WhoIsOnRequest is
//
// The figures to read: BM_WhoIsOnJson against 50 ms and against
// BM_SerialiseRowsOnly (one pass, as a script's read of the rows would
// make it); every longest_turn_ms against 1 ms. Run it pinned to two cores
// (taskset -c 3,4): the loop on one, the console's reader on the other; on
// one core the reader preempts the loop in the middle of its turns.
//
// What a live page costs the host (its CPU with and without one page open,
// 10,000 telnet callers charged at every tick) is measured by
// `load --console-page PORT` on a real `bbshost run`.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/console/api_keys.h"
#include "bbshost/console/console_events.h"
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
constexpr int kLedgerTicks = 20;  // the ledger holds this many charges of every caller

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
        // A ledger of kLedgerTicks charges of every caller, a tick apart.
        exec(db, fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                             "INSERT INTO ledger (time, channel, user_id, class_name, channel_group, amount, charged, "
                             "flag, kind, balance) SELECT datetime('2024-03-04 10:00:00', '+' || (i / {} * 15) || "
                             "' seconds'), i % {}, 'CALLER' || (i % {}), 'USER', 1 + (i % {}) / {}, 4, 4, 0, 1, "
                             "100000 - 4 * (i / {}) FROM n",
                             kLedgerTicks * kCallers - 1, kCallers, kCallers, kCallers, kCallers, kCallers / 2,
                             kCallers)
                         .c_str());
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

// The thread's own CPU time, in milliseconds.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The turns of the loop a request caused: the wall time of each (what the
// loop was held, a preemption by another process included) and its CPU time
// on the loop's thread (the host's own work).
struct Turns {
    std::vector<double> wall, cpu;
    int64_t count = 0;
    double first_cpu = 0, answer_cpu = 0;  // the request's own call, the turn that answered
    void add(double wall_ms, double cpu_ms) {
        wall.push_back(wall_ms);
        cpu.push_back(cpu_ms);
        ++count;
    }
    static double at(std::vector<double> v, double share) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(share * double(v.size())))];
    }
    void report(benchmark::State &state) const {
        state.counters["longest_turn_ms"] = at(wall, 1.0);
        state.counters["p999_turn_ms"] = at(wall, 0.999);
        state.counters["longest_turn_cpu_ms"] = at(cpu, 1.0);
        state.counters["turns"] = double(count) / double(state.iterations());
        state.counters["first_turn_cpu_ms"] = first_cpu;
        state.counters["answer_turn_cpu_ms"] = answer_cpu;
    }
};

// Turns the loop until ANSWERED, each turn timed into TURNS.
void turn_until(ConsoleBench &b, const bool &answered, Turns &turns) {
    while (!answered) {
        const auto turn = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_ms();
        b.host->host().loop().run_once(0);
        turns.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turn).count(),
                  thread_cpu_ms() - cpu);
        if (answered) turns.answer_cpu = std::max(turns.answer_cpu, turns.cpu.back());
    }
}

// A request as the console serves it through WebConsole::handle, its first
// call timed as a turn, then the loop turned until the answer is there.
bbshost::ConsoleResponse timed_request(ConsoleBench &b, const std::string &target, Turns &turns) {
    bbshost::ConsoleResponse answer;
    bool answered = false;
    bbshost::ConsoleRequest request;
    request.method = "GET";
    bbshost::set_target(request, target);
    request.headers = {{"authorization", "Bearer " + b.key}};
    const auto started = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms();
    b.console->handle(request, [&](bbshost::ConsoleResponse r) {
        answer = std::move(r);
        answered = true;
    });
    turns.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
              thread_cpu_ms() - cpu);
    turns.first_cpu = std::max(turns.first_cpu, turns.cpu.back());
    turn_until(b, answered, turns);
    return answer;
}

// The request as the console serves it: the table read a slice per turn of
// the loop, the JSON written on the reader thread. Every turn until the
// answer is there is timed; the longest is the longest the loop was held.
void BM_WhoIsOnRequest(benchmark::State &state) {
    ConsoleBench &b = bench();
    Turns turns;
    for (auto _ : state) {
        bbshost::ConsoleResponse answer = timed_request(b, "/api/v1/callers", turns);
        if (answer.status != 200 || answer.body.find("\"count\":10000") == std::string::npos)
            state.SkipWithError("the answer is not every caller");
    }
    turns.report(state);
}

// Every other read of the API the same way, at 10,000 callers and a ledger
// of a charge for each (kLedgerTicks ticks' rows).
void BM_OtherRequests(benchmark::State &state, const char *target) {
    ConsoleBench &b = bench();
    Turns turns;
    for (auto _ : state) {
        bbshost::ConsoleResponse answer = timed_request(b, target, turns);
        if (answer.status != 200) state.SkipWithError(answer.body.c_str());
    }
    turns.report(state);
}

// The live page's look for a change, once a second on the loop, when
// nothing has changed: the signature's pass over the session table.
void BM_EventsPoll(benchmark::State &state) {
    ConsoleBench &b = bench();
    int sent = 0;
    b.console->handle(
        [&] {
            bbshost::ConsoleRequest request;
            request.method = "GET";
            bbshost::set_target(request, "/api/v1/events");
            request.headers = {{"authorization", "Bearer " + b.key}};
            return request;
        }(),
        [](bbshost::ConsoleResponse) {}, [&](const std::string &) { return ++sent > 0; });
    for (auto _ : state) {
        b.console->events().poll();
        state.PauseTiming();
        b.host->host().loop().run_once(0);
        state.ResumeTiming();
    }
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

// The live page's rebuild after a change (a caller logged off or on): the
// poll that sees it, the slices, the JSON on the reader, and the turn that
// sends the event, copied as a connection queues it. Between two, untimed,
// the wait the events keep after a build (ConsoleEvents::kCostShare).
void BM_EventsRebuild(benchmark::State &state) {
    ConsoleBench &b = bench();
    std::string queued;  // what a connection's output queue would hold
    bool sent = false;
    bbshost::ConsoleRequest request;
    request.method = "GET";
    bbshost::set_target(request, "/api/v1/events");
    request.headers = {{"authorization", "Bearer " + b.key}};
    b.console->handle(request, [](bbshost::ConsoleResponse) {}, [&](const std::string &event) {
        if (event.find("event: callers") == 0) {
            queued.assign(event);
            sent = true;
        }
        return true;
    });
    Turns turns;
    turn_until(b, sent, turns);
    turns = {};
    bool off = false;
    for (auto _ : state) {
        state.PauseTiming();
        off = !off;
        if (off)
            b.host->log_off(0);
        else {
            bbshost::TestUser user;
            user.user_id = user_of(0);
            b.host->log_on(0, user);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sent = false;
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_ms();
        b.console->events().poll();
        turns.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
                  thread_cpu_ms() - cpu);
        turns.first_cpu = std::max(turns.first_cpu, turns.cpu.back());
        turn_until(b, sent, turns);
        if (queued.find(off ? "\"count\":9999" : "\"count\":10000") == std::string::npos)
            state.SkipWithError("the event does not show the change");
    }
    turns.report(state);
}

}  // namespace

BENCHMARK(BM_WhoIsOnJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseRowsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalanceLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhoIsOnRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatesRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LedgerDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OtherRequests, rates, "/api/v1/rates")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherRequests, earnings, "/api/v1/earnings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherRequests, ledger, "/api/v1/ledger")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherRequests, ledger_csv, "/api/v1/ledger?format=csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherRequests, audit, "/api/v1/audit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherRequests, accounts, "/api/v1/accounts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherRequests, account, "/api/v1/accounts/CALLER77")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsPoll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventsRebuild)->Unit(benchmark::kMillisecond)->Iterations(4);

BENCHMARK_MAIN();
