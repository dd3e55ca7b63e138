// logon_bench.cpp - the event loop's time for one logon of a caller on the
// real host with VELKO (the logon routines, the price notice, the host's
// record of who is on), side by side:
//
//   BM_LogonCommitOnTheLoop     every commit on the loop's thread, with its
//                               syncs (the host without background commits)
//   BM_LogonCommitInBackground  the commits on the commit thread, as under
//                               `bbshost run`: what the loop spends is timed,
//                               the commit is not (the loop serves others
//                               meanwhile)
//
// The logoff between two logons, and the wait for its commit, are not timed.
// The counters give the disk syncs made on the loop's thread and on the
// commit thread per logon and logoff (sync_count.h).
#include <benchmark/benchmark.h>

#include <memory>

#include "bbshost/accounts/password.h"
#include "bbshost/records/database.h"
#include "bbshost/records/sync_count.h"
#include "bbshost/runtime/test_host.h"
#include "velko/module.h"

namespace {

void logons(benchmark::State &state, bool background) {
    bbshost::set_password_cost(bbshost::minimum_password_cost());
    bbshost::TestHostOptions options;
    options.modules = {{"VELKO", _INIT__VELKO}};
    options.background_commits = background;
    bbshost::TestHost host(std::move(options));
    const bbshost::TestUser user{.user_id = "CALLER", .credits = 1'000'000};
    host.log_on(0, user);  // the account is made once
    host.log_off(0);
    host.settle();
    const std::uint64_t loop_before = bbshost::syncs_on_this_thread();
    const std::uint64_t commit_before = host.host().database().commit_thread_syncs();
    for (auto _ : state) {
        host.log_on(0, user);
        state.PauseTiming();
        host.settle();
        host.log_off(0);
        host.settle();
        state.ResumeTiming();
    }
    const auto per_logon = [&](std::uint64_t syncs) {
        return benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
    };
    state.counters["loop_syncs"] = per_logon(bbshost::syncs_on_this_thread() - loop_before);
    state.counters["commit_thread_syncs"] =
        per_logon(host.host().database().commit_thread_syncs() - commit_before);
}

void BM_LogonCommitOnTheLoop(benchmark::State &state) { logons(state, false); }
void BM_LogonCommitInBackground(benchmark::State &state) { logons(state, true); }

BENCHMARK(BM_LogonCommitOnTheLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogonCommitInBackground)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
