// routine_call.cpp - the routine-call wrapper of routine_call.h.
#include "bbshost/modules/routine_call.h"

#include <cstdio>
#include <optional>

#include "bbshost/modules/user_flow.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

int g_depth = 0;
bool g_delivering = false;

// Deliveries one outermost call may make before the rest is dropped: a module
// whose status routine posts an event for itself every time would otherwise
// keep the host busy for ever.
constexpr int max_deliveries = 10000;

struct Current {
    int16_t channel;
    SessionRecord *user;
    AccountRecord *account;
};

// One level of routine call: current_* restored for a nested call, the
// transaction opened and closed.
class RoutineScope {
public:
    RoutineScope() : saved_{current_channel, current_user, current_account} {
        ++g_depth;
        if (Database *db = active_database()) transaction_.emplace(*db);
    }
    ~RoutineScope() {
        transaction_.reset();  // commits, or rolls back when unwinding
        if (--g_depth > 0) {
            current_channel = saved_.channel;
            current_user = saved_.user;
            current_account = saved_.account;
        }
    }
    RoutineScope(const RoutineScope &) = delete;
    RoutineScope &operator=(const RoutineScope &) = delete;

private:
    Current saved_;
    std::optional<RoutineTransaction> transaction_;
};

void run(const std::function<void()> &fn) {
    {
        RoutineScope scope;
        fn();
    }
    if (g_depth == 0) deliver_queued();
}

}  // namespace

void call_for_channel(int16_t channel, const std::function<void()> &fn) {
    if (!valid_channel(channel)) return;
    run([&] {
        make_current(channel);
        fn();
    });
}

void call_for_host(const std::function<void()> &fn) { run(fn); }

bool in_module_routine() { return g_depth > 0; }

void deliver_queued() {
    if (g_depth > 0 || g_delivering) return;
    g_delivering = true;
    struct Reset {
        ~Reset() { g_delivering = false; }
    } reset;
    int deliveries = 0;
    for (;;) {
        const std::vector<int16_t> leaving = take_disconnect_requests();
        const std::vector<ChannelEvent> events = take_channel_events();
        if (leaving.empty() && events.empty()) break;
        for (int16_t channel : leaving) {
            if (const DisconnectHandler &handler = disconnect_handler())
                handler(channel);
            else
                end_session(channel);
        }
        for (const ChannelEvent &e : events) {
            if (++deliveries > max_deliveries) {
                std::fprintf(stderr, "bbshost: channel events keep coming; the rest are dropped\n");
                take_channel_events();
                return;
            }
            deliver_channel_event(e.channel, e.event);
        }
    }
}

}  // namespace bbshost
