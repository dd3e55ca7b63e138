// tick_bench.cpp - the cost of one charging tick on the real host, for 256,
// 4,096 and 32,767 channels (channel_count is a 16-bit number, so 32,767 is
// the most a host can have; the charged tick also for 1,000), each next to
// its floor in the same run:
//
//   BM_PlainLoop      the lower bound of a tick's walk: the same session
//                     table, the status test and the 15 class-name
//                     comparisons per channel, nothing else
//   BM_TickIdle       every channel free: the host's tick (the event loop's
//                     timer, one routine, the refresh of a third of the
//                     groups, the walk) - compare with BM_PlainLoop
//   BM_TickCharged    a caller really logged on at every channel, inside the
//                     module, charged at every tick (amount 1 from the class
//                     surcharge, the class flag looked up as option 5 asks):
//                     the loop's share of the tick - charge_channel on the
//                     balances in memory and the batch of journal rows handed
//                     to the commit thread (background commits on, as the
//                     running host has them). The journal's sync and the fold
//                     into host.db are waited for between ticks, untimed; the
//                     benchmark counts the ledger rows folded and fails when a
//                     tick charged fewer callers than there are channels.
//   BM_TickChargedWithoutWarnings  the same with [charging] warn_minutes
//                     empty: BM_TickCharged less this is what the host's
//                     low-credit watch costs a tick
//   BM_ChargeFloor    what the charge cost before the journal: the same three
//                     statements per caller (read the balance, update it,
//                     append the ledger row), prepared once, in one
//                     transaction per tick on a plain connection to the same
//                     host.db, with its commit
//
// The durable work of a tick, on disk (/tmp) and on tmpfs (/dev/shm):
//
//   BM_JournalAppend  what the commit thread does for a charged tick: one
//                     batch of N rows appended to the charge journal (its
//                     header, crc32, one pwritev) and fdatasync'd
//   BM_AppendFloor    the physical floor: N rows of 96 bytes written from
//                     memory with one write() and fdatasync'd, in a plain file
//
// The fold and the start-up:
//
//   BM_FoldTick       the fold of one tick's rows of N callers into host.db
//                     as the fold thread makes it (chunks of 4,096 rows, each
//                     its own transaction, with a pause between two), with
//                     the longest chunk and the longest wait of a command-
//                     line change made over and over meanwhile as counters;
//                     BM_TickCharged's most_unfolded is the longest tail the
//                     running host's fold left behind
//   BM_StartUpFold    a host started on a folder whose journal holds 1 M rows
//                     past host.db's last folded sequence (32,767 callers'
//                     ticks): the start-up folds them before it serves; next
//                     to the same start with nothing to fold
//
// Each tick runs as the host runs it: the manual clock is moved on 15
// seconds and the event loop calls the tick.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/journal/charge_journal.h"
#include "bbshost/journal/journal_fold.h"
#include "bbshost/journal/journal_service.h"
#include "bbshost/journal/sqlite_fold_target.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/runtime/host.h"
#include "bbshost/runtime/test_host.h"
#include "velko/core/module_data.h"
#include "velko/module.h"

namespace {

constexpr int64_t kCredits = 1'000'000'000'000;  // nobody runs out during a run

std::string user_of(int channel) { return "CALLER" + std::to_string(channel); }

void exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + message);
    }
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
    return stmt;
}

// Accounts CALLER0 .. CALLER<N-1> of class USER, stored straight into
// host.db in one transaction (one password hash for all: the tick never
// checks a password).
void add_callers(sqlite3 *db, int count) {
    const std::string hash = bbshost::hash_password("bench-password");
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = prepare(db,
                                   "INSERT INTO accounts (user_id, class_name, sysop, rate_console, "
                                   "account_word, balance, password_hash, created) "
                                   "VALUES (?, 'USER', 0, 0, 0, ?, ?, '2024-03-04 11:00:00')");
    for (int i = 0; i < count; ++i) {
        const std::string user = user_of(i);
        sqlite3_bind_text(insert, 1, user.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, kCredits);
        sqlite3_bind_text(insert, 3, hash.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error(std::string("adding a caller: ") + sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

int64_t ledger_rows(sqlite3 *db) {
    sqlite3_stmt *count = prepare(db, "SELECT count(*) FROM ledger");
    int64_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_finalize(count);
    return rows;
}

// Fifteen classes in the module's table; the callers' class USER is the last,
// so every lookup makes all 15 comparisons and finds a surcharge of 1.
void fill_class_table() {
    std::memset(class_table, 0, sizeof class_table);
    for (int i = 0; i < CLASS_TABLE_SIZE - 1; ++i)
        std::snprintf(class_table[i].class_name, CLASS_TEXT_SIZE, "CLASS%02d", i);
    std::snprintf(class_table[CLASS_TABLE_SIZE - 1].class_name, CLASS_TEXT_SIZE, "USER");
    class_table[CLASS_TABLE_SIZE - 1].surcharge = 1;
}

std::unique_ptr<bbshost::TestHost> host_with_channels(int16_t channels, bool warnings = true,
                                                      bool background = false) {
    bbshost::set_password_cost(bbshost::minimum_password_cost());
    bbshost::TestHostOptions options;
    options.background_commits = background;
    if (!warnings) options.charging.warn_minutes.clear();
    options.modules = {{"VELKO", _INIT__VELKO}};
    options.channels = {{0, channels, 1}};
    auto host = std::make_unique<bbshost::TestHost>(std::move(options));
    fill_class_table();
    return host;
}

// Every channel in status 5 with a class name that is not in the table:
// the 15 comparisons each, nothing charged.
void BM_PlainLoop(benchmark::State &state) {
    const auto channels = static_cast<int16_t>(state.range(0));
    auto host = host_with_channels(channels);
    std::vector<const AccountRecord *> accounts;
    for (int16_t channel = 0; channel < channels; ++channel) {
        host->session(channel).status = SESSION_IN_MODULE;
        std::snprintf(host->account(channel).class_name, CLASS_TEXT_SIZE, "NOBODY");
        accounts.push_back(&host->account(channel));
    }
    for (auto _ : state) {
        int64_t charged = 0;
        for (int16_t channel = 0; channel < channels; ++channel) {
            const char *name = accounts[static_cast<size_t>(channel)]->class_name;
            int16_t surcharge = 0;
            for (const ClassSurcharge &entry : class_table) {
                if (std::strncmp(entry.class_name, name, CLASS_TEXT_SIZE) == 0) {
                    surcharge = entry.surcharge;
                    break;
                }
            }
            const int16_t status = session_table[channel].status;
            if (status >= 4 && status <= 6) charged += surcharge + 1;
        }
        benchmark::DoNotOptimize(charged);
    }
    state.SetItemsProcessed(state.iterations() * channels);
    for (int16_t channel = 0; channel < channels; ++channel) host->session(channel).status = SESSION_FREE;
}

void BM_TickIdle(benchmark::State &state) {
    const auto channels = static_cast<int16_t>(state.range(0));
    auto host = host_with_channels(channels);
    for (auto _ : state) host->advance(15);
    state.SetItemsProcessed(state.iterations() * channels);
}

void tick_charged(benchmark::State &state, bool warnings) {
    const auto channels = static_cast<int16_t>(state.range(0));
    auto host = host_with_channels(channels, warnings, true);
    sqlite3 *db = host->host().accounts().connection();
    add_callers(db, channels);
    for (int16_t channel = 0; channel < channels; ++channel) {
        bbshost::TestUser user;
        user.user_id = user_of(channel);
        host->log_on(channel, user);
        host->session(channel).status = SESSION_IN_MODULE;  // as a caller inside VELKO
    }
    fill_class_table();  // start-up and logons may have read the module's files again
    class_flag_option = 1;
    host->take_trace();
    host->settle();
    const int64_t rows_before = ledger_rows(db);
    bbshost::Host &running = host->host();
    for (auto _ : state) {
        {
            // The loop's share: the tick, up to its batch's hand-over.
            const bbshost::ContextScope scope(running.context());
            running.loop().advance_seconds(15);
        }
        state.PauseTiming();
        host->settle();  // its sync on the commit thread, then the fold
        state.ResumeTiming();
    }
    host->settle();
    {
        const bbshost::ContextScope scope(running.context());
        // The most rows synced and not yet folded at once (the fold keeps up
        // when it stays within about a tick's rows).
        state.counters["most_unfolded"] = static_cast<double>(bbshost::journal_figures().most_unfolded);
    }
    const int64_t rows = ledger_rows(db) - rows_before;
    const int64_t expected = static_cast<int64_t>(state.iterations()) * channels;
    state.counters["ledger_rows"] = static_cast<double>(rows);
    if (rows != expected)
        state.SkipWithError(("the ticks wrote " + std::to_string(rows) + " ledger rows, not " +
                             std::to_string(expected))
                                .c_str());
    if (host->balance(user_of(0)) != kCredits - static_cast<int64_t>(state.iterations()))
        state.SkipWithError("caller 0 was not charged 1 at each tick");
    state.SetItemsProcessed(state.iterations() * channels);
    for (int16_t channel = 0; channel < channels; ++channel) host->session(channel).status = SESSION_FREE;
}

void BM_TickCharged(benchmark::State &state) { tick_charged(state, true); }
void BM_TickChargedWithoutWarnings(benchmark::State &state) { tick_charged(state, false); }

void BM_ChargeFloor(benchmark::State &state) {
    const auto channels = static_cast<int16_t>(state.range(0));
    auto host = host_with_channels(channels);
    add_callers(host->host().accounts().connection(), channels);
    sqlite3 *db = nullptr;
    const std::string path = (host->data_folder() / "host.db").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    exec(db, "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt *read = prepare(db, "SELECT user_id, balance FROM accounts WHERE user_id = ?");
    sqlite3_stmt *update = prepare(db, "UPDATE accounts SET balance = ? WHERE user_id = ?");
    sqlite3_stmt *row = prepare(db,
                                "INSERT INTO ledger (time, channel, user_id, class_name, "
                                "channel_group, amount, charged, flag, kind, balance) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<std::string> users;
    for (int i = 0; i < channels; ++i) users.push_back(user_of(i));
    const int64_t rows_before = ledger_rows(db);
    for (auto _ : state) {
        exec(db, "BEGIN IMMEDIATE");
        for (int i = 0; i < channels; ++i) {
            const std::string &user = users[static_cast<size_t>(i)];
            sqlite3_bind_text(read, 1, user.c_str(), static_cast<int>(user.size()), SQLITE_STATIC);
            if (sqlite3_step(read) != SQLITE_ROW) throw std::runtime_error("no caller");
            const int64_t balance = sqlite3_column_int64(read, 1) - 1;
            sqlite3_reset(read);
            sqlite3_bind_int64(update, 1, balance);
            sqlite3_bind_text(update, 2, user.c_str(), static_cast<int>(user.size()), SQLITE_STATIC);
            sqlite3_step(update);
            sqlite3_reset(update);
            sqlite3_bind_text(row, 1, "2024-03-04 12:00:15", -1, SQLITE_STATIC);
            sqlite3_bind_int64(row, 2, i);
            sqlite3_bind_text(row, 3, user.c_str(), static_cast<int>(user.size()), SQLITE_STATIC);
            sqlite3_bind_text(row, 4, "USER", -1, SQLITE_STATIC);
            sqlite3_bind_int64(row, 5, 1);
            sqlite3_bind_int64(row, 6, 1);
            sqlite3_bind_int64(row, 7, 1);
            sqlite3_bind_int64(row, 8, 0);
            sqlite3_bind_int64(row, 9, 1);
            sqlite3_bind_int64(row, 10, balance);
            if (sqlite3_step(row) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(row);
        }
        exec(db, "COMMIT");
    }
    const int64_t rows = ledger_rows(db) - rows_before;
    if (rows != static_cast<int64_t>(state.iterations()) * channels)
        state.SkipWithError("the floor wrote the wrong number of rows");
    sqlite3_finalize(read);
    sqlite3_finalize(update);
    sqlite3_finalize(row);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * channels);
}

// ---- the durable work of a tick ----------------------------------------------------

const char *folder_kind(int64_t tmpfs) { return tmpfs ? "/dev/shm" : "/tmp"; }

std::vector<bbshost::ChargeRow> tick_rows(int callers, uint64_t first_seq) {
    std::vector<bbshost::ChargeRow> rows(static_cast<size_t>(callers));
    for (int i = 0; i < callers; ++i) {
        bbshost::ChargeRow &row = rows[static_cast<size_t>(i)];
        row.seq = first_seq + static_cast<uint64_t>(i);
        row.moment = 1709553615;
        row.charged = 1;
        row.balance = kCredits - 1;
        row.amount = 1;
        row.channel = static_cast<int16_t>(i);
        row.channel_group = 1;
        row.kind = CHARGE_TIME;
        std::snprintf(row.user_id, sizeof row.user_id, "CALLER%d", i);
        std::snprintf(row.class_name, sizeof row.class_name, "USER");
    }
    return rows;
}

void BM_JournalAppend(benchmark::State &state) {
    const int callers = static_cast<int>(state.range(0));
    setenv("TMPDIR", folder_kind(state.range(1)), 1);
    bbshost::TempFolder folder("journal-bench");
    std::vector<bbshost::ChargeRow> unfolded;
    std::string cut;
    bbshost::ChargeJournal journal(folder.path(), 0, 0, unfolded, cut);
    uint64_t next = 1;
    std::vector<bbshost::ChargeRow> rows = tick_rows(callers, next);
    for (auto _ : state) {
        state.PauseTiming();
        for (bbshost::ChargeRow &row : rows) row.seq = next++;
        state.ResumeTiming();
        const std::string failure = journal.append(rows);
        if (!failure.empty()) state.SkipWithError(failure.c_str());
    }
    state.SetItemsProcessed(state.iterations() * callers);
    state.SetLabel(folder_kind(state.range(1)));
}

void BM_AppendFloor(benchmark::State &state) {
    const int callers = static_cast<int>(state.range(0));
    setenv("TMPDIR", folder_kind(state.range(1)), 1);
    bbshost::TempFolder folder("append-floor");
    const std::string path = (folder.path() / "floor").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::vector<bbshost::ChargeRow> rows = tick_rows(callers, 1);
    for (auto _ : state) {
        const size_t bytes = rows.size() * sizeof rows[0];
        if (::write(fd, rows.data(), bytes) != static_cast<ssize_t>(bytes) || ::fdatasync(fd) != 0)
            state.SkipWithError("the floor's write failed");
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * callers);
    state.SetLabel(folder_kind(state.range(1)));
}

// ---- the fold and the start-up ----------------------------------------------------

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_FoldTick(benchmark::State &state) {
    const int callers = static_cast<int>(state.range(0));
    auto host = host_with_channels(1);
    add_callers(host->host().accounts().connection(), callers);
    bbshost::SqliteFoldTarget target(host->data_folder(), 5000);
    uint64_t next = target.last_folded() + 1;
    std::vector<bbshost::ChargeRow> rows = tick_rows(callers, next);
    double longest_chunk = 0;
    // A command-line change meanwhile, over and over, as `bbshost account
    // credit` makes it (its own connection, BEGIN IMMEDIATE, the default
    // wait): the longest it waited for host.db.
    std::atomic<bool> stop{false};
    double longest_wait = 0;
    std::thread command([&] {
        sqlite3 *other = nullptr;
        sqlite3_open_v2((host->data_folder() / "host.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(other, 5000);
        while (!stop) {
            const auto started = std::chrono::steady_clock::now();
            exec(other, "BEGIN IMMEDIATE");
            exec(other, "UPDATE accounts SET balance = balance + 0 WHERE user_id = 'CALLER0'");
            exec(other, "COMMIT");
            longest_wait = std::max(longest_wait, ms_since(started));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(other);
    });
    for (auto _ : state) {
        state.PauseTiming();
        for (bbshost::ChargeRow &row : rows) row.seq = next++;
        state.ResumeTiming();
        for (size_t at = 0; at < rows.size(); at += bbshost::FOLD_CHUNK_ROWS) {
            const size_t n = std::min(bbshost::FOLD_CHUNK_ROWS, rows.size() - at);
            const auto started = std::chrono::steady_clock::now();
            target.fold(std::span<const bbshost::ChargeRow>(rows).subspan(at, n));
            longest_chunk = std::max(longest_chunk, ms_since(started));
            // The fold thread's pause before the next chunk (here also before
            // the next tick's first, which the host gets 15 s later).
            std::this_thread::sleep_for(std::chrono::milliseconds(bbshost::FOLD_CHUNK_GAP_MS));
        }
    }
    stop = true;
    command.join();
    state.counters["longest_chunk_ms"] = longest_chunk;
    state.counters["command_wait_max_ms"] = longest_wait;
    state.SetItemsProcessed(state.iterations() * callers);
}

void BM_StartUpFold(benchmark::State &state) {
    const bool tail = state.range(0) != 0;
    constexpr int kCallers = 32767;
    constexpr int kRows = 1'000'000;
    bbshost::set_password_cost(bbshost::minimum_password_cost());
    std::filesystem::path folder;
    {
        bbshost::TestHostOptions options;
        options.modules = {{"VELKO", _INIT__VELKO}};
        options.channels = {{0, 1, 1}};
        options.keep_folder = true;
        bbshost::TestHost host(std::move(options));
        folder = host.data_folder();
        add_callers(host.host().accounts().connection(), kCallers);
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (tail) {
            // 1 M rows past host.db's last sequence, as a killed host leaves them.
            bbshost::SqliteFoldTarget target(folder, 5000);
            std::vector<bbshost::ChargeRow> unfolded;
            std::string cut;
            const uint64_t folded = target.last_folded();
            std::filesystem::remove(folder / bbshost::CHARGE_JOURNAL_FILE);
            bbshost::ChargeJournal journal(folder, folded, folded, unfolded, cut);
            uint64_t next = folded + 1;
            for (int done = 0; done < kRows; done += kCallers) {
                std::vector<bbshost::ChargeRow> rows = tick_rows(std::min(kCallers, kRows - done), next);
                next += rows.size();
                if (!journal.append(rows).empty()) state.SkipWithError("cannot write the journal");
            }
        }
        bbshost::HostConfig config;
        config.linked_modules["VELKO"] = _INIT__VELKO;
        config.modules = {"VELKO"};
        config.data_folder = folder;
        config.channels = {{0, 1, 1}};
        config.clock.mode = bbshost::ClockMode::manual;
        config.clock.start = "2024-03-04 12:00:00";
        config.clock.zone = "UTC";
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        auto host = std::make_unique<bbshost::Host>(std::move(config));  // serving from here on
        state.counters["serving_ms"] = ms_since(started);
        state.PauseTiming();
        {
            const bbshost::ContextScope scope(host->context());
            if (bbshost::journal_figures().unfolded != 0) state.SkipWithError("rows left unfolded after the start");
        }
        host.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder.parent_path());
    state.SetLabel(tail ? "1 M rows to fold" : "nothing to fold");
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Arg(256)->Arg(4096)->Arg(17000)->Arg(32767);
BENCHMARK(BM_TickIdle)->Arg(256)->Arg(4096)->Arg(32767);
// 1,000 charged callers too: how long such a tick holds the event loop.
BENCHMARK(BM_ChargeFloor)->Arg(256)->Arg(1000)->Arg(4096)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickCharged)->Arg(256)->Arg(1000)->Arg(4096)->Arg(17000)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickChargedWithoutWarnings)->Arg(256)->Arg(1000)->Arg(4096)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalAppend)->ArgsProduct({{1000, 4096, 32767}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendFloor)->ArgsProduct({{1000, 4096, 32767}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldTick)->Arg(4096)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpFold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
