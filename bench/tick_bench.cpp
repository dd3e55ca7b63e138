// tick_bench.cpp - the cost of one charging tick on the real host, for 256,
// 4,096 and 32,767 channels (channel_count is a 16-bit number, so 32,767 is
// the most a host can have), next to a plain loop over the same session
// table that does the same work the tick must do per channel - the status
// test and the 15 class-name comparisons - which is the lower bound.
//
// Each tick runs as the host runs it: the manual clock is moved on 15
// seconds and the event loop calls the tick (one routine transaction, the
// refresh of five or six groups, the walk). Two loads:
//   idle     every channel free (status 0): the walk and the comparisons only
//   charged  every channel in status 5: also the class flag and the charge
//            call for each (nobody is logged on, so the host charges nothing)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bbshost/runtime/test_host.h"
#include "velko/core/module_data.h"
#include "velko/core/module_init.h"

namespace {

std::unique_ptr<bbshost::TestHost> host_with_channels(int16_t channels, int16_t status) {
    bbshost::TestHostOptions options;
    options.modules = {{"VELKO", _INIT__VELKO}};
    options.channels = {{0, channels, 1}};
    auto host = std::make_unique<bbshost::TestHost>(std::move(options));
    // Fifteen classes none of the channels' users has: all 15 comparisons.
    std::memset(class_table, 0, sizeof class_table);
    for (int i = 0; i < CLASS_TABLE_SIZE; ++i) std::snprintf(class_table[i].class_name, CLASS_TEXT_SIZE, "CLASS%02d", i);
    for (int16_t channel = 0; channel < channels; ++channel) {
        host->session(channel).status = status;
        std::snprintf(host->account(channel).class_name, CLASS_TEXT_SIZE, "USER");
    }
    return host;
}

void run_ticks(benchmark::State &state, int16_t status) {
    const auto channels = static_cast<int16_t>(state.range(0));
    auto host = host_with_channels(channels, status);
    for (auto _ : state) host->advance(15);
    state.SetItemsProcessed(state.iterations() * channels);
    for (int16_t channel = 0; channel < channels; ++channel) host->session(channel).status = SESSION_FREE;
}

void BM_TickIdle(benchmark::State &state) { run_ticks(state, SESSION_FREE); }
void BM_TickCharged(benchmark::State &state) { run_ticks(state, SESSION_IN_MODULE); }

// The lower bound: the same session table and accounts, the status test and
// 15 comparisons per channel, nothing else.
void BM_PlainLoop(benchmark::State &state) {
    const auto channels = static_cast<int16_t>(state.range(0));
    auto host = host_with_channels(channels, SESSION_IN_MODULE);
    std::vector<const AccountRecord *> accounts;
    for (int16_t channel = 0; channel < channels; ++channel) accounts.push_back(&host->account(channel));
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
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Arg(256)->Arg(4096)->Arg(32767);
BENCHMARK(BM_TickIdle)->Arg(256)->Arg(4096)->Arg(32767);
BENCHMARK(BM_TickCharged)->Arg(256)->Arg(4096)->Arg(32767);

BENCHMARK_MAIN();
