// idle_tick_bench.cpp - the charging tick with 256 callers logged on and none
// of them charged (their channels in a status the tick passes over), next to
// its floor in the same run:
//
//   BM_PlainLoop           the tick's walk alone: the same session table, the
//                          status test and the 15 class-name comparisons of
//                          each logged-on caller's class, nothing else
//   BM_TickIdleLoggedOn    the host's tick (the event loop's timer, one
//                          routine, the refresh of a third of the groups,
//                          the walk) over those callers: what it costs above
//                          BM_PlainLoop is the routine's own, which takes no
//                          lock of the files when it reads none
//   BM_RoutineSnapshot     for scale, one empty routine on the same host:
//                          /0 with its snapshot taken up front (a read lock
//                          on every file, then dropped), /1 with the snapshot
//                          left to its first statement (none comes)
//
// Each tick runs as the host runs it: the manual clock is moved on 15 seconds
// and the event loop calls the tick.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/accounts/password.h"
#include "bbshost/records/database.h"
#include "bbshost/runtime/host.h"
#include "bbshost/runtime/test_host.h"
#include "velko/core/module_data.h"
#include "velko/module.h"

namespace {

constexpr int16_t kCallers = 256;

// Fifteen classes in the module's table; the callers' class USER is the last,
// so every lookup makes all 15 comparisons.
void fill_class_table() {
    std::memset(class_table, 0, sizeof class_table);
    for (int i = 0; i < CLASS_TABLE_SIZE - 1; ++i)
        std::snprintf(class_table[i].class_name, CLASS_TEXT_SIZE, "CLASS%02d", i);
    std::snprintf(class_table[CLASS_TABLE_SIZE - 1].class_name, CLASS_TEXT_SIZE, "USER");
    class_table[CLASS_TABLE_SIZE - 1].surcharge = 1;
}

// A host with CALLERS callers of class USER logged on, then moved to a status
// the tick does not charge (leaving), their accounts still theirs.
std::unique_ptr<bbshost::TestHost> host_with_idle_callers(int16_t callers) {
    bbshost::set_password_cost(bbshost::minimum_password_cost());
    bbshost::TestHostOptions options;
    options.modules = {{"VELKO", _INIT__VELKO}};
    options.channels = {{0, callers, 1}};
    auto host = std::make_unique<bbshost::TestHost>(std::move(options));
    for (int16_t channel = 0; channel < callers; ++channel) {
        bbshost::TestUser user;
        user.user_id = "CALLER" + std::to_string(channel);
        host->log_on(channel, user);
        host->session(channel).status = SESSION_LEAVING;
        std::snprintf(host->account(channel).class_name, CLASS_TEXT_SIZE, "USER");
    }
    fill_class_table();  // start-up and logons may have read the module's files again
    host->advance(15);   // the first tick: the routine's use of the files is learnt
    return host;
}

void BM_PlainLoop(benchmark::State &state) {
    const auto callers = static_cast<int16_t>(state.range(0));
    auto host = host_with_idle_callers(callers);
    std::vector<const AccountRecord *> accounts;
    for (int16_t channel = 0; channel < callers; ++channel) accounts.push_back(&host->account(channel));
    for (auto _ : state) {
        int64_t charged = 0;
        for (int16_t channel = 0; channel < callers; ++channel) {
            const char *name = accounts[static_cast<size_t>(channel)]->class_name;
            int16_t surcharge = 0;
            for (const ClassSurcharge &entry : class_table) {
                if (std::strncmp(entry.class_name, name, CLASS_TEXT_SIZE) == 0) {
                    surcharge = entry.surcharge;
                    break;
                }
            }
            const int16_t status = session_table[channel].status;
            if (status >= SESSION_FIRST_LOGGED_ON && status <= SESSION_LAST_LOGGED_ON) charged += surcharge + 1;
        }
        benchmark::DoNotOptimize(charged);
    }
    state.SetItemsProcessed(state.iterations() * callers);
}

void BM_TickIdleLoggedOn(benchmark::State &state) {
    const auto callers = static_cast<int16_t>(state.range(0));
    auto host = host_with_idle_callers(callers);
    for (auto _ : state) host->advance(15);
    state.SetItemsProcessed(state.iterations() * callers);
}

void BM_RoutineSnapshot(benchmark::State &state) {
    auto host = host_with_idle_callers(kCallers);
    bbshost::Database &db = host->host().database();
    const auto when = state.range(0) != 0 ? bbshost::Database::Snapshot::when_needed
                                          : bbshost::Database::Snapshot::up_front;
    for (auto _ : state) {
        if (!db.try_begin_routine(when)) state.SkipWithError("the files were busy");
        db.end_routine(true);
    }
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Arg(kCallers);
BENCHMARK(BM_TickIdleLoggedOn)->Arg(kCallers);
BENCHMARK(BM_RoutineSnapshot)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
