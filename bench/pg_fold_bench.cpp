// pg_fold_bench.cpp - the fold of a tick's charge rows into a board
// network's PostgreSQL database, next to its floor in the same run:
//
//   BM_PgFold/N          PgFoldTarget::fold of N rows, one per user (N
//                        accounts): host row lock, balance row locks, the
//                        ledger insert with ON CONFLICT DO NOTHING, the
//                        balance update, in one transaction
//   BM_RawBatchInsert/N  the same N rows put into a table of the ledger's
//                        columns and unique key by one plain INSERT of the
//                        same arrays in one transaction: no locks, no
//                        conflict check, no balances
//   BM_RawCopy/N         the same rows by COPY, libpq's fastest bulk path
//   BM_SessionClaim      one logon's claim of its user across the network and
//                        its release at logoff (NetworkSessions), the
//                        network's share of a networked logon; a networked
//                        host makes it on its link's thread, not its loop
//   BM_LinkKeepsUp/N     a host's network link folding N callers' rows a
//                        tick, ticks 1 s apart (15 times the 15 s tick):
//                        the counters give the unfolded tail's maximum
//                        right after a tick's rows are synced (max_tail) and
//                        when the next tick comes (tail_at_next_tick)
//
// The server: VELKO_PG_CONNINFO when set (an empty database), else one this
// program starts with tests/bbshost/network/pg_server.sh and stops at exit.
// Rows per second (wall time: the server does the work) are in the
// items_per_second counter.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/network/network_link.h"
#include "bbshost/network/network_schema.h"
#include "bbshost/network/network_sessions.h"
#include "bbshost/network/pg_connection.h"
#include "bbshost/network/pg_fold_target.h"

namespace {

using namespace bbshost;

// The test server this program started, stopped when it ends.
class OwnServer {
public:
    OwnServer() {
        info_ = fmt::format("{}/pg_fold_bench.{}.info", std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp", getpid());
        if (std::system(fmt::format("{} start {} >/dev/null", script(), info_).c_str()) != 0)
            throw std::runtime_error("cannot start the PostgreSQL server (pg_server.sh)");
        std::ifstream in(info_);
        std::getline(in, folder_);
    }
    ~OwnServer() { (void)std::system(fmt::format("{} stop {}", script(), info_).c_str()); }
    std::string conninfo(const std::string &db) const { return fmt::format("host={} user=velko dbname={}", folder_, db); }

private:
    static std::string script() { return std::string(VELKO_SOURCE_DATA) + "/../tests/bbshost/network/pg_server.sh"; }
    std::string info_, folder_;
};

std::string bench_conninfo() {
    if (const char *given = std::getenv("VELKO_PG_CONNINFO")) return given;
    static OwnServer server;
    static bool made = false;
    if (!made) {
        PgConnection admin = PgConnection::open(server.conninfo("postgres"));
        admin.exec("make the bench database", "DROP DATABASE IF EXISTS fold_bench");
        admin.exec("make the bench database", "CREATE DATABASE fold_bench");
        made = true;
    }
    return server.conninfo("fold_bench");
}

std::string user_of(int64_t i) { return fmt::format("CALLER{:05}", i); }

ChargeRow row_of(uint64_t seq, int64_t user) {
    ChargeRow row{};
    row.seq = seq;
    row.moment = 1767225600 + static_cast<int64_t>(seq / 32767) * 15;
    row.charged = 1;
    row.amount = 1;
    row.balance = 0;
    row.channel = static_cast<int16_t>(user);
    row.channel_group = 1;
    row.kind = 1;
    const std::string id = user_of(user);
    std::memcpy(row.user_id, id.data(), id.size());
    std::memcpy(row.class_name, "STANDARD", 8);
    return row;
}

// A fresh schema with N accounts and a host; returns the connection.
PgConnection fresh_network(int64_t users) {
    PgConnection connection = PgConnection::open(bench_conninfo());
    connection.exec("drop the tables", "DROP SCHEMA public CASCADE; CREATE SCHEMA public");
    migrate_network_schema(connection);
    connection.exec("add the host", "INSERT INTO hosts (host_id) VALUES ('bench')");
    connection.exec("add the accounts",
                    "INSERT INTO accounts (user_key, user_id, class_name, password_hash, created) "
                    "SELECT 'CALLER' || lpad(i::text, 5, '0'), 'CALLER' || lpad(i::text, 5, '0'), 'STANDARD', 'x', "
                    "'2026-01-01 00:00:00' FROM generate_series(0, $1::int - 1) AS i",
                    {std::to_string(users)});
    connection.exec("add the balances",
                    "INSERT INTO balances (user_key, balance) SELECT user_key, 1000000000 FROM accounts");
    connection.exec("analyze", "VACUUM ANALYZE");
    return connection;
}

void BM_PgFold(benchmark::State &state) {
    const int64_t n = state.range(0);
    PgConnection connection = fresh_network(n);
    PgFoldTarget target(connection, "bench");
    uint64_t seq = 0;
    std::vector<ChargeRow> rows(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = row_of(++seq, i);
        state.ResumeTiming();
        FoldResult result = target.fold(rows);
        if (result.rows_folded != static_cast<size_t>(n)) state.SkipWithError("rows were not folded");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void make_raw_table(PgConnection &connection) {
    connection.exec("make the raw table",
                    "DROP TABLE IF EXISTS raw_ledger; CREATE TABLE raw_ledger (id bigserial PRIMARY KEY, "
                    "host_id text NOT NULL, seq bigint NOT NULL, time text NOT NULL, channel integer NOT NULL, "
                    "user_id text NOT NULL, class_name text NOT NULL, channel_group integer NOT NULL, "
                    "amount bigint NOT NULL, charged bigint NOT NULL, flag integer NOT NULL, kind integer NOT NULL, "
                    "balance bigint NOT NULL, UNIQUE (host_id, seq))");
}

std::string moment_of(int64_t seconds) { return format_moment(add_seconds(CivilTime{}, seconds)); }

void BM_RawBatchInsert(benchmark::State &state) {
    const int64_t n = state.range(0);
    PgConnection connection = PgConnection::open(bench_conninfo());
    make_raw_table(connection);
    uint64_t seq = 0;
    std::vector<ChargeRow> rows(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = row_of(++seq, i);
        state.ResumeTiming();
        std::vector<int64_t> seqs, channels, groups, amounts, charged, flags, kinds, balances;
        std::vector<std::string> times;
        std::vector<std::string_view> users, classes, times_view;
        for (const ChargeRow &row : rows) {
            seqs.push_back(static_cast<int64_t>(row.seq));
            times.push_back(moment_of(row.moment));
            channels.push_back(row.channel);
            users.push_back(std::string_view(row.user_id, strnlen(row.user_id, USER_ID_SIZE)));
            classes.push_back(std::string_view(row.class_name, strnlen(row.class_name, CLASS_NAME_SIZE)));
            groups.push_back(row.channel_group);
            amounts.push_back(row.amount);
            charged.push_back(row.charged);
            flags.push_back(row.flag);
            kinds.push_back(row.kind);
            balances.push_back(row.balance);
        }
        times_view.assign(times.begin(), times.end());
        PgTransaction transaction(connection);
        connection.exec("raw insert",
                        "INSERT INTO raw_ledger (host_id, seq, time, channel, user_id, class_name, channel_group, "
                        "amount, charged, flag, kind, balance) SELECT $1, * FROM unnest($2::bigint[], $3::text[], "
                        "$4::integer[], $5::text[], $6::text[], $7::integer[], $8::bigint[], $9::bigint[], "
                        "$10::integer[], $11::integer[], $12::bigint[])",
                        {"bench", pg_integer_array(seqs), pg_text_array(times_view), pg_integer_array(channels),
                         pg_text_array(users), pg_text_array(classes), pg_integer_array(groups),
                         pg_integer_array(amounts), pg_integer_array(charged), pg_integer_array(flags),
                         pg_integer_array(kinds), pg_integer_array(balances)});
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RawCopy(benchmark::State &state) {
    const int64_t n = state.range(0);
    PgConnection connection = PgConnection::open(bench_conninfo());
    make_raw_table(connection);
    uint64_t seq = 0;
    std::vector<ChargeRow> rows(static_cast<size_t>(n));
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = row_of(++seq, i);
        state.ResumeTiming();
        std::string data;
        data.reserve(rows.size() * 96);
        for (const ChargeRow &row : rows)
            fmt::format_to(std::back_inserter(data), "bench\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", row.seq,
                           moment_of(row.moment), row.channel, row.user_id, row.class_name, row.channel_group,
                           row.amount, row.charged, row.flag, row.kind, row.balance);
        PgTransaction transaction(connection);
        PGresult *start = PQexec(connection.raw(),
                                 "COPY raw_ledger (host_id, seq, time, channel, user_id, class_name, channel_group, "
                                 "amount, charged, flag, kind, balance) FROM STDIN");
        PQclear(start);
        if (PQputCopyData(connection.raw(), data.data(), static_cast<int>(data.size())) != 1 ||
            PQputCopyEnd(connection.raw(), nullptr) != 1)
            state.SkipWithError("COPY failed");
        PgResult end(PQgetResult(connection.raw()));
        while (PGresult *more = PQgetResult(connection.raw())) PQclear(more);
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SessionClaim(benchmark::State &state) {
    PgConnection connection = fresh_network(1000);
    connection.exec("beat", "UPDATE hosts SET heartbeat = now()");
    NetworkSessions sessions(connection, "bench", std::chrono::seconds(60));
    int64_t user = 0;
    for (auto _ : state) {
        const std::string id = user_of(user++ % 1000);
        if (!sessions.claim(id, 1).claimed) state.SkipWithError("claim refused");
        sessions.release(1);
    }
}

void BM_LinkKeepsUp(benchmark::State &state) {
    const int64_t n = state.range(0);
    { PgConnection connection = fresh_network(n); }
    std::mutex mutex;
    std::vector<ChargeRow> journal;
    NetworkLinkOptions options;
    options.network.database = bench_conninfo();
    options.network.host_id = "bench";
    NetworkLink link(options, [&](uint64_t after, size_t max) {
        std::lock_guard lock(mutex);
        std::vector<ChargeRow> rows;
        for (size_t i = after; i < journal.size() && rows.size() < max; ++i) rows.push_back(journal[i]);
        return rows;
    }, nullptr);
    uint64_t max_tail = 0, tail_at_next_tick = 0;
    constexpr int kTicks = 10;
    for (auto _ : state) {
        auto tick = std::chrono::steady_clock::now();
        for (int t = 0; t < kTicks; ++t) {
            uint64_t end = 0;
            {
                std::lock_guard lock(mutex);
                tail_at_next_tick = std::max<uint64_t>(tail_at_next_tick, journal.size() - link.last_folded());
                for (int64_t i = 0; i < n; ++i) journal.push_back(row_of(journal.size() + 1, i));
                end = journal.size();
            }
            link.wake();
            max_tail = std::max<uint64_t>(max_tail, end - link.last_folded());
            tick += std::chrono::seconds(1);
            std::this_thread::sleep_until(tick);
        }
    }
    state.counters["max_tail"] = static_cast<double>(max_tail);
    state.counters["tail_at_next_tick"] = static_cast<double>(tail_at_next_tick);
}

BENCHMARK(BM_PgFold)->Arg(1000)->Arg(4096)->Arg(32767)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RawBatchInsert)->Arg(1000)->Arg(4096)->Arg(32767)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RawCopy)->Arg(1000)->Arg(4096)->Arg(32767)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_SessionClaim)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_LinkKeepsUp)->Arg(32767)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
