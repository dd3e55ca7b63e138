// record_ops_bench.cpp - one record operation of the module's binding inside
// a routine, next to the raw SQLite statement that does the same, on
// VELKOATE.DAT with 10,000 and 1,000,000 records, 1,000 duplicates per key
// (rates 1, 2, ... with 1,000 entries each, key 3).
//
//   Routine          inside a routine that has not written: its reads share
//                    the routine's snapshot (a file this large is not kept
//                    in memory, so every read is a statement)
//   RoutineWriting   inside a routine whose write transaction is open
//   Raw              the same SQL prepared once on a plain connection to the
//                    file with the host's page cache size for a record file,
//                    inside one read transaction held over the run
//   RawAutocommit    the same, each statement its own read transaction
//
// Operations: get_record 5 on key 3 (a random rate), get_record 11 on key 3,
// one step of a walk (query_record 56, record_position, get_record_at) along
// a rate's duplicates, against stepping one held-open statement, and the
// first such step right after a lookup (FirstStep: the lookup untimed, then
// one timed step), against the raw statement's step after the row the
// lookup read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/database.h"
#include "tests/support/rate_record.h"
#include "tests/support/shipped_layouts.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "bbs/host_session.h"
#include "bbshost/core/temp_folder.h"

namespace {

using record_layouts::Rate;

constexpr int kDuplicates = 1000;

// A data folder whose VELKOATE.DAT holds RECORDS records, made once per size
// and kept for the whole run.
class ScaledFile {
public:
    explicit ScaledFile(int records) : root_("record-ops-bench-" + std::to_string(records)), rates_(records / kDuplicates) {
        bbshost::RecordFile::create(path(), shipped::definition(shipped::RATE_FILE));
        bbshost::Database db(root_.path());
        bbshost::RecordFile file(db, path(), 12);
        bbshost::RoutineTransaction routine(db);
        // Stored rate by rate interleaved, so a rate's entries are spread over
        // the file as a file that grew by saves would have them.
        for (int i = 0; i < kDuplicates; ++i)
            for (int r = 1; r <= rates_; ++r) {
                Rate e;
                std::memset(&e, 0, sizeof e);
                e.group = static_cast<int16_t>(1 + i % 16);
                e.day = static_cast<int16_t>(i % 7);
                std::snprintf(e.time, sizeof e.time, "%02d:%02d", (i / 7) % 24, i % 60);
                e.rate = static_cast<int16_t>(r);
                file.insert(&e);
            }
        routine.commit();
    }
    std::filesystem::path path() const { return root_ / "VELKOATE.DAT"; }
    const std::filesystem::path &folder() const { return root_.path(); }
    int rates() const { return rates_; }

private:
    bbshost::TempFolder root_;
    int rates_;
};

ScaledFile &scaled(int records) {
    static std::map<int, std::unique_ptr<ScaledFile>> files;
    auto &f = files[records];
    if (!f) f = std::make_unique<ScaledFile>(records);
    return *f;
}

// The host's database on the file, the module's handle selected.
class HostSide {
    // The services' state; current while this lives.
    bbshost::ScopedHostContext context_;

public:
    explicit HostSide(ScaledFile &file) {
        bbshost::set_data_folder(file.folder());
        db_ = std::make_unique<bbshost::Database>(file.folder());
        bbshost::set_active_database(db_.get());
        handle_ = open_record_file("VELKOATE.DAT", 12);
        select_record_file(handle_);
    }
    ~HostSide() {
        bbshost::close_all_record_files();
        bbshost::set_active_database(nullptr);
    }
    bbshost::Database &db() { return *db_; }

private:
    std::unique_ptr<bbshost::Database> db_;
    RECORD_FILE handle_ = nullptr;
};

enum class Mode { routine, routine_writing };

// A routine's transaction on the host side of FILE; with
// Mode::routine_writing it has said it will write, as a saving routine does.
struct RoutineRun {
    RoutineRun(ScaledFile &file, Mode mode) : host(file), routine(host.db()) {
        if (mode == Mode::routine_writing) host.db().will_write();
    }
    HostSide host;
    bbshost::RoutineTransaction routine;
};

// A plain connection to the file with the host's statements prepared.
class RawSide {
public:
    RawSide(ScaledFile &file, bool one_transaction) {
        if (sqlite3_open_v2(file.path().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the file");
        exec(("PRAGMA cache_size=-" + std::to_string(bbshost::Database::RECORD_FILE_CACHE_KIB)).c_str());
        equal_ = prepare("SELECT position, data, k3 FROM records WHERE k3 = ?1 "
                         "ORDER BY k3, position LIMIT 1");
        less_or_equal_ = prepare("SELECT position, data, k3 FROM records WHERE k3 = (SELECT k3 "
                                 "FROM records WHERE k3 <= ?1 ORDER BY k3 DESC LIMIT 1) "
                                 "ORDER BY k3, position LIMIT 1");
        walk_ = prepare("SELECT position, data FROM records WHERE k3 >= ?1 ORDER BY k3, position");
        if (one_transaction) exec("BEGIN");
    }
    ~RawSide() {
        sqlite3_finalize(equal_);
        sqlite3_finalize(less_or_equal_);
        sqlite3_finalize(walk_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    // One lookup by the encoded key; the record into BUFFER.
    bool lookup(sqlite3_stmt *s, const std::string &key, Rate *buffer) {
        sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        bool found = sqlite3_step(s) == SQLITE_ROW;
        if (found) std::memcpy(buffer, sqlite3_column_blob(s, 1), sizeof *buffer);
        sqlite3_reset(s);
        return found;
    }
    sqlite3_stmt *equal_ = nullptr, *less_or_equal_ = nullptr, *walk_ = nullptr;

private:
    sqlite3_stmt *prepare(const char *sql) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
        return s;
    }
    void exec(const char *sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
    sqlite3 *db_ = nullptr;
};

std::string key3(int16_t rate) {
    return shipped::definition(shipped::RATE_FILE).key(3)->encode_value(&rate);
}

// The I-th rate of a run, spread over 1 .. RATES (64-bit: a long run goes past
// the range of int * 7919).
int16_t rate_at(int64_t i, int rates) { return static_cast<int16_t>(1 + (i * 7919) % rates); }

void routine_lookup(benchmark::State &state, Mode mode, int16_t operation) {
    ScaledFile &file = scaled(static_cast<int>(state.range(0)));
    RoutineRun run(file, mode);
    int64_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const int16_t rate = rate_at(i++, file.rates());
        Rate r;
        found += get_record(&r, &rate, 3, operation);
    }
    if (found != static_cast<int64_t>(state.iterations())) state.SkipWithError("a lookup found nothing");
    run.routine.commit();
}

void raw_lookup(benchmark::State &state, bool one_transaction, bool less_or_equal) {
    ScaledFile &file = scaled(static_cast<int>(state.range(0)));
    RawSide raw(file, one_transaction);
    int64_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        Rate r;
        found += raw.lookup(less_or_equal ? raw.less_or_equal_ : raw.equal_,
                            key3(rate_at(i++, file.rates())), &r);
    }
    if (found != static_cast<int64_t>(state.iterations())) state.SkipWithError("a lookup found nothing");
}

void BM_GetEqual_Routine(benchmark::State &s) { routine_lookup(s, Mode::routine, GET_EQUAL); }
void BM_GetEqual_RoutineWriting(benchmark::State &s) { routine_lookup(s, Mode::routine_writing, GET_EQUAL); }
void BM_GetEqual_Raw(benchmark::State &s) { raw_lookup(s, true, false); }
void BM_GetEqual_RawAutocommit(benchmark::State &s) { raw_lookup(s, false, false); }
void BM_GetLessOrEqual_Routine(benchmark::State &s) { routine_lookup(s, Mode::routine, GET_LESS_OR_EQUAL); }
void BM_GetLessOrEqual_RoutineWriting(benchmark::State &s) {
    routine_lookup(s, Mode::routine_writing, GET_LESS_OR_EQUAL);
}
void BM_GetLessOrEqual_Raw(benchmark::State &s) { raw_lookup(s, true, true); }

// Times STEP (1 when it read a record) along key 3 of FILE; at the end of a
// rate's duplicates RESTART(rate) looks up another rate's first record
// (outside the timing).
template <typename Restart, typename Step>
void time_walk(benchmark::State &state, ScaledFile &file, Restart restart, Step step) {
    int64_t i = 0;
    int left = 0;
    int64_t read = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            restart(rate_at(i++, file.rates()));
            left = kDuplicates - 1;
            state.ResumeTiming();
        }
        read += step();
        --left;
    }
    if (read != static_cast<int64_t>(state.iterations())) state.SkipWithError("a step found nothing");
}

// One step of the module's walk along key 3: query_record 56, then the
// record at its position.
void routine_step(benchmark::State &state, Mode mode) {
    ScaledFile &file = scaled(static_cast<int>(state.range(0)));
    RoutineRun run(file, mode);
    time_walk(
        state, file,
        [](int16_t rate) {
            Rate r;
            get_record(&r, &rate, 3, GET_EQUAL);
        },
        [] {
            Rate r;
            return query_record(QUERY_NEXT) ? get_record_at(&r, record_position(), 3) : 0;
        });
    run.routine.commit();
}

// Times STEP alone, right after RESTART(rate) has positioned on another
// rate's first record (untimed): each iteration one lookup and one step,
// the step timed by hand (the benchmark uses manual time).
template <typename Restart, typename Step>
void time_first_step(benchmark::State &state, ScaledFile &file, Restart restart, Step step) {
    int64_t i = 0;
    int64_t read = 0;
    for (auto _ : state) {
        restart(rate_at(i++, file.rates()));
        const auto start = std::chrono::steady_clock::now();
        read += step();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (read != static_cast<int64_t>(state.iterations())) state.SkipWithError("a step found nothing");
}

// The module's lookup of a rate's first record, then the walk's step.
void routine_first_step(benchmark::State &state, Mode mode) {
    ScaledFile &file = scaled(static_cast<int>(state.range(0)));
    RoutineRun run(file, mode);
    time_first_step(
        state, file,
        [](int16_t rate) {
            Rate r;
            get_record(&r, &rate, 3, GET_EQUAL);
        },
        [] {
            Rate r;
            return query_record(QUERY_NEXT) ? get_record_at(&r, record_position(), 3) : 0;
        });
    run.routine.commit();
}

void BM_FirstStep_Routine(benchmark::State &s) { routine_first_step(s, Mode::routine); }
void BM_FirstStep_RoutineWriting(benchmark::State &s) { routine_first_step(s, Mode::routine_writing); }

void BM_WalkStep_Routine(benchmark::State &s) { routine_step(s, Mode::routine); }
void BM_WalkStep_RoutineWriting(benchmark::State &s) { routine_step(s, Mode::routine_writing); }

// The raw walk: a lookup is the first step of the held statement, a step
// the next one.
struct RawWalk {
    RawSide &raw;
    void restart(int16_t rate) const {
        sqlite3_reset(raw.walk_);
        const std::string key = key3(rate);
        sqlite3_bind_blob(raw.walk_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_step(raw.walk_);  // the lookup's record
    }
    int step() const {
        if (sqlite3_step(raw.walk_) != SQLITE_ROW) return 0;
        Rate r;
        std::memcpy(&r, sqlite3_column_blob(raw.walk_, 1), sizeof r);
        benchmark::DoNotOptimize(sqlite3_column_int64(raw.walk_, 0));
        return 1;
    }
};

void BM_WalkStep_Raw(benchmark::State &state) {
    ScaledFile &file = scaled(static_cast<int>(state.range(0)));
    RawSide raw(file, true);
    const RawWalk walk{raw};
    time_walk(
        state, file, [&walk](int16_t rate) { walk.restart(rate); }, [&walk] { return walk.step(); });
    sqlite3_reset(raw.walk_);
}

void BM_FirstStep_Raw(benchmark::State &state) {
    ScaledFile &file = scaled(static_cast<int>(state.range(0)));
    RawSide raw(file, true);
    const RawWalk walk{raw};
    time_first_step(
        state, file, [&walk](int16_t rate) { walk.restart(rate); }, [&walk] { return walk.step(); });
    sqlite3_reset(raw.walk_);
}

}  // namespace

#define SIZES ->Arg(10'000)->Arg(1'000'000)
BENCHMARK(BM_GetEqual_Raw) SIZES;
BENCHMARK(BM_GetEqual_RawAutocommit) SIZES;
BENCHMARK(BM_GetEqual_Routine) SIZES;
BENCHMARK(BM_GetEqual_RoutineWriting) SIZES;
BENCHMARK(BM_GetLessOrEqual_Raw) SIZES;
BENCHMARK(BM_GetLessOrEqual_Routine) SIZES;
BENCHMARK(BM_GetLessOrEqual_RoutineWriting) SIZES;
BENCHMARK(BM_WalkStep_Raw) SIZES;
BENCHMARK(BM_WalkStep_Routine) SIZES;
BENCHMARK(BM_WalkStep_RoutineWriting) SIZES;
BENCHMARK(BM_FirstStep_Raw) SIZES->UseManualTime();
BENCHMARK(BM_FirstStep_Routine) SIZES->UseManualTime();
BENCHMARK(BM_FirstStep_RoutineWriting) SIZES->UseManualTime();

BENCHMARK_MAIN();
