// records_bench.cpp - the cost of the record-file lookups the charging tick
// and the editors make, through the module's binding on a real SQLite file:
// get_record on key 5 of VELKOATE.DAT (exact, and last at-or-before) with
// about 1000 entries, and a walk over one schedule of 112 entries on key 3.
// The module reads only from its routines, so each benchmark reads inside a
// routine scope, as the host's routine call opens it (one read transaction
// for all its reads); record_ops_bench sets the same operations next to the
// raw statements.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/database.h"
#include "tests/support/rate_record.h"
#include "tests/support/shipped_layouts.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "bbshost/core/temp_folder.h"

namespace {

using record_layouts::Rate;

Rate entry(int group, int day, int minute_of_day, int rate) {
    Rate r;
    std::memset(&r, 0, sizeof r);
    r.group = static_cast<int16_t>(group);
    r.day = static_cast<int16_t>(day);
    std::snprintf(r.time, sizeof r.time, "%02d:%02d", minute_of_day / 60, minute_of_day % 60);
    r.rate = static_cast<int16_t>(rate);
    return r;
}

constexpr int TIMES_A_DAY = 9;  // 16 groups x 7 days x 9 = 1008 entries

// A data folder with VELKOATE.DAT holding nine schedules (rates 1 to 9), each
// with one entry per group, day and one of nine times.
class RateFolder {
    // The services' state; current while the folder lives.
    bbshost::ScopedHostContext context_;

public:
    RateFolder() {
        bbshost::set_data_folder(root_.path());
        bbshost::RecordFile::create(root_ / "VELKOATE.DAT",
                                    shipped::definition(shipped::RATE_FILE));
        db_ = std::make_unique<bbshost::Database>(root_.path());
        bbshost::set_active_database(db_.get());
        file_ = open_record_file("VELKOATE.DAT", 12);
        select_record_file(file_);
        bbshost::RoutineTransaction routine(*db_);
        for (int g = 1; g <= 16; ++g)
            for (int d = 0; d < 7; ++d)
                for (int t = 0; t < TIMES_A_DAY; ++t) {
                    const Rate r = entry(g, d, 60 + t * 150, t + 1);
                    insert_record(&r);
                }
    }
    bbshost::Database &database() { return *db_; }
    ~RateFolder() {
        bbshost::close_all_record_files();
        bbshost::set_active_database(nullptr);
        db_.reset();
    }

private:
    bbshost::TempFolder root_{"records-bench"};
    std::unique_ptr<bbshost::Database> db_;
    RECORD_FILE file_ = nullptr;
};

void BM_GetEqualKey5(benchmark::State &state) {
    RateFolder folder;
    bbshost::RoutineTransaction routine(folder.database());
    int i = 0;
    for (auto _ : state) {
        const Rate key = entry(1 + i % 16, i % 7, 60 + (i % TIMES_A_DAY) * 150, 0);
        Rate r;
        benchmark::DoNotOptimize(get_record(&r, &key, 5, GET_EQUAL));
        ++i;
    }
}
BENCHMARK(BM_GetEqualKey5);

void BM_GetLessOrEqualKey5(benchmark::State &state) {
    RateFolder folder;
    bbshost::RoutineTransaction routine(folder.database());
    int i = 0;
    for (auto _ : state) {
        Rate r = entry(1 + i % 16, i % 7, (i * 37) % 1440, 0);
        benchmark::DoNotOptimize(get_record(&r, &r, 5, GET_LESS_OR_EQUAL));
        ++i;
    }
}
BENCHMARK(BM_GetLessOrEqualKey5);

// The rate form's launch: the 112 entries of one schedule by key 3.
void BM_WalkOneScheduleKey3(benchmark::State &state) {
    RateFolder folder;
    bbshost::RoutineTransaction routine(folder.database());
    for (auto _ : state) {
        const int16_t rate = 5;
        Rate r;
        int n = 0;
        if (get_record(&r, &rate, 3, GET_EQUAL)) {
            ++n;
            while (query_record(QUERY_NEXT) && n < 112) {
                get_record_at(&r, record_position(), 3);
                ++n;
            }
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_WalkOneScheduleKey3);

}  // namespace

BENCHMARK_MAIN();
