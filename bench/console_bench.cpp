// console_bench.cpp - the rate console on the real host with VELKOATE.DAT
// holding 100,000 schedule entries (rate 1 with one entry per group and day,
// first in key order, then 1,000 other rates of about 100 entries each),
// each next to its floor in the same run:
//
//   BM_RateFormOpen     `E 1` at the rate menu: the rate form's launch,
//                       which loads rate 1's schedule (target: 20 ms)
//   BM_RateFormSave     SAVE of that form (the form opened outside the
//                       timing): the routine deletes rate 1's entries and
//                       stores the 112 again, and commits
//   BM_RawScheduleSave  the same deletes and 112 inserts as raw statements
//                       on a plain connection to the file, one commit
//   BM_ConsoleList      `L` at the rate menu: every distinct rate printed
//   BM_RawDistinctRates the raw query for the same list, SELECT DISTINCT
//                       over key 3
//   BM_RawRateSeeks     the seeks `L` makes, as raw statements prepared once:
//                       the first record of key 3 at or after 0, then the
//                       first after each rate found, in one read transaction
//                       (L less this is what the binding and the printing of
//                       the 1,001 lines cost)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "bbshost/runtime/test_host.h"
#include "tests/support/shipped_layouts.h"
#include "velko/core/module_data.h"
#include "velko/module.h"

namespace {

constexpr int kEntries = 100'000;
constexpr int kOtherRates = 1'000;

RateEntry entry(int group, int day, int minute, int rate) {
    RateEntry e;
    std::memset(&e, 0, sizeof e);
    e.group = static_cast<int16_t>(group);
    e.day = static_cast<int16_t>(day);
    std::snprintf(e.time, sizeof e.time, "%02d:%02d", (minute / 60) % 24, minute % 60);
    e.rate = static_cast<int16_t>(rate);
    return e;
}

// The host with the sysop in VELKO's rate menu on channel 0 and the file
// filled; made once for the run.
class Console {
public:
    Console() {
        if (getenv("MS")) fprintf(stderr, "config %d\n", sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
        bbshost::TestHostOptions options;
        options.modules = {{"VELKO", _INIT__VELKO}};
        host_ = std::make_unique<bbshost::TestHost>(std::move(options));
        fill();
        bbshost::TestUser sysop;
        sysop.user_id = "SYSOP";
        sysop.class_name = "SYSOP";
        sysop.sysop = true;
        sysop.rate_console = true;
        host_->log_on(0, sysop);
        host_->enter_module(0, {}, "");
        host_->send_line(0, "R");
        host_->take_output(0);
    }
    bbshost::TestHost &host() { return *host_; }
    std::string rate_file_path() const { return (host_->data_folder() / "VELKOATE.DAT").string(); }

private:
    void fill() {
        bbshost::RecordFile *file = bbshost::record_file_of(rate_file);
        if (!file) throw std::runtime_error("VELKOATE.DAT is not open");
        bbshost::RoutineTransaction routine(host_->host().database());
        int stored = 0;
        for (int g = 1; g <= 16; ++g)
            for (int d = 0; d < 7; ++d) {
                const RateEntry e = entry(g, d, 8 * 60, 1);
                file->insert(&e);
                ++stored;
            }
        for (int i = 0; stored < kEntries; ++i, ++stored) {
            const RateEntry e = entry(1 + i % 16, (i / 16) % 7, i % 1440, 2 + i % kOtherRates);
            file->insert(&e);
        }
        routine.commit();
    }
    std::unique_ptr<bbshost::TestHost> host_;
};

Console &console() {
    static Console c;
    return c;
}

void quit_form(bbshost::TestHost &host) {
    bbshost::form_key(0, bbshost::FormKey::done);
    bbshost::form_choose(0, "QUIT");
    host.take_output(0);
}

void BM_RateFormOpen(benchmark::State &state) {
    bbshost::TestHost &host = console().host();
    for (auto _ : state) {
        host.send_line(0, "E 1");
        state.PauseTiming();
        if (!bbshost::form_running(0)) {
            state.SkipWithError("the rate form did not open");
            break;
        }
        quit_form(host);
        state.ResumeTiming();
    }
    state.SetLabel("100,000 entries");
}

// The position of rate 1's first entry: a save stores the entries anew, at
// new positions.
int32_t first_position_of_rate_1() {
    bbshost::RecordFile *file = bbshost::record_file_of(rate_file);
    const int16_t rate = 1;
    if (!file->get(nullptr, &rate, 3, bbshost::GetOperation::Equal)) return 0;
    return file->position();
}

void BM_RateFormSave(benchmark::State &state) {
    bbshost::TestHost &host = console().host();
    const int32_t before = first_position_of_rate_1();
    for (auto _ : state) {
        state.PauseTiming();
        host.send_line(0, "E 1");
        host.take_output(0);
        if (!bbshost::form_running(0)) {
            state.SkipWithError("the rate form did not open");
            break;
        }
        bbshost::form_key(0, bbshost::FormKey::done);
        state.ResumeTiming();
        bbshost::form_choose(0, "SAVE");
        state.PauseTiming();
        host.take_output(0);
        state.ResumeTiming();
    }
    bbshost::RecordFile *file = bbshost::record_file_of(rate_file);
    if (file->count() != kEntries) state.SkipWithError("the save changed the number of entries");
    if (first_position_of_rate_1() <= before) state.SkipWithError("the save stored nothing anew");
}

void exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
}

sqlite3 *open_plain(const std::string &path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    exec(db, "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=FULL");
    return db;
}

void BM_RawScheduleSave(benchmark::State &state) {
    Console &c = console();
    sqlite3 *db = open_plain(c.rate_file_path());
    const bbshost::RecordDefinition &def = shipped::definition(shipped::RATE_FILE);
    sqlite3_stmt *remove = nullptr, *insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM records WHERE k3 = ?1", -1, &remove, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO records(data, k3, k5) VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
    const int16_t rate = 1;
    const std::string key = def.key(3)->encode_value(&rate);
    for (auto _ : state) {
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_bind_blob(remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_step(remove);
        sqlite3_reset(remove);
        for (int g = 1; g <= 16; ++g)
            for (int d = 0; d < 7; ++d) {
                const RateEntry e = entry(g, d, 8 * 60, 1);
                const std::string k3 = def.key(3)->encode_record(&e);
                const std::string k5 = def.key(5)->encode_record(&e);
                sqlite3_bind_blob(insert, 1, &e, sizeof e, SQLITE_STATIC);
                sqlite3_bind_blob(insert, 2, k3.data(), static_cast<int>(k3.size()), SQLITE_STATIC);
                sqlite3_bind_blob(insert, 3, k5.data(), static_cast<int>(k5.size()), SQLITE_STATIC);
                if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
                sqlite3_reset(insert);
            }
        exec(db, "COMMIT");
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void BM_ConsoleList(benchmark::State &state) {
    bbshost::TestHost &host = console().host();
    size_t printed = 0;
    for (auto _ : state) {
        host.send_line(0, "L");
        state.PauseTiming();
        printed = host.take_output(0).size() + host.pending(0).size();
        state.ResumeTiming();
    }
    if (printed == 0) state.SkipWithError("L printed nothing");
    state.counters["rates"] = kOtherRates + 1;
}

void BM_RawDistinctRates(benchmark::State &state) {
    sqlite3 *db = open_plain(console().rate_file_path());
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, "SELECT DISTINCT k3 FROM records ORDER BY k3", -1, &query, nullptr);
    int64_t rates = 0;
    for (auto _ : state) {
        rates = 0;
        while (sqlite3_step(query) == SQLITE_ROW) ++rates;
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    if (rates != kOtherRates + 1) state.SkipWithError("the query found the wrong number of rates");
    state.counters["rates"] = static_cast<double>(rates);
}

void BM_RawRateSeeks(benchmark::State &state) {
    sqlite3 *db = open_plain(console().rate_file_path());
    const bbshost::RecordDefinition &def = shipped::definition(shipped::RATE_FILE);
    sqlite3_stmt *first = nullptr, *after = nullptr;
    sqlite3_prepare_v2(db, "SELECT position, data, k3 FROM records WHERE k3 >= ?1 ORDER BY k3, position LIMIT 1",
                       -1, &first, nullptr);
    sqlite3_prepare_v2(db, "SELECT position, data, k3 FROM records WHERE k3 > ?1 ORDER BY k3, position LIMIT 1",
                       -1, &after, nullptr);
    const int16_t zero = 0;
    const std::string start = def.key(3)->encode_value(&zero);
    int64_t rates = 0;
    for (auto _ : state) {
        exec(db, "BEGIN");
        rates = 0;
        RateEntry e;
        sqlite3_bind_blob(first, 1, start.data(), static_cast<int>(start.size()), SQLITE_STATIC);
        sqlite3_stmt *seek = first;
        while (sqlite3_step(seek) == SQLITE_ROW) {
            std::memcpy(&e, sqlite3_column_blob(seek, 1), sizeof e);
            const std::string key = def.key(3)->encode_value(&e.rate);
            sqlite3_reset(seek);
            ++rates;
            seek = after;
            sqlite3_bind_blob(after, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        }
        sqlite3_reset(seek);
        exec(db, "COMMIT");
    }
    sqlite3_finalize(first);
    sqlite3_finalize(after);
    sqlite3_close(db);
    if (rates != kOtherRates + 1) state.SkipWithError("the seeks found the wrong number of rates");
    state.counters["rates"] = static_cast<double>(rates);
}

}  // namespace

BENCHMARK(BM_RateFormOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RateFormSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScheduleSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDistinctRates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRateSeeks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
