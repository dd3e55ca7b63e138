// timer_binding.cpp - schedule_call, the module's one-shot timer: the routine
// runs once on the host's event loop, SECONDS host seconds later (0 or less:
// on the loop's next pass), through the routine-call wrapper. A timer routine
// serves no channel: current_channel, current_user and current_account are
// left as the last routine left them. When the data files are busy (another
// process holds them) the routine waits on the loop's retry timer, without
// blocking the loop (routine_call.h).
#include <fmt/format.h>

#include "bbshost/core/host_core.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/modules/routine_call.h"
#include "bbs/host_session.h"

extern "C" void schedule_call(int16_t seconds, void (*routine)(void)) {
    bbshost::trace_callf("schedule_call", "{}", seconds);
    bbshost::EventLoop *loop = bbshost::host_loop();
    if (!routine) return;
    if (!loop) {
        bbshost::host_log(fmt::format("schedule_call({}) with no event loop running; the call is dropped", seconds));
        return;
    }
    loop->add_timer_seconds(seconds > 0 ? seconds : 0, [routine] {
        bbshost::call_for_host_when_ready(routine, "a timer routine",
                                          reinterpret_cast<std::uintptr_t>(routine));
    });
}
