// routine_call.cpp - the routine-call wrapper of routine_call.h.
#include "bbshost/modules/routine_call.h"

#include <fmt/format.h>

#include <deque>
#include <optional>
#include <unordered_set>

#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

// Deliveries one outermost call may make before the rest is dropped: a module
// whose status routine posts an event for itself every time would otherwise
// keep the host busy for ever.
constexpr int max_deliveries = 10000;

struct Current {
    int16_t channel;
    SessionRecord *user;
    AccountRecord *account;
};

// A call of call_for_host_when_ready waiting for its files.
struct Waiting {
    std::function<void()> fn;
    std::string who;
    int64_t since = 0;  // host milliseconds (the loop's clock)
    bool own_commit = false;  // it waits only for the last routine's commit
};
struct RoutineCalls final : ServiceState {
    int depth = 0;                      // routine calls open, nested
    bool delivering = false;            // deliver_queued runs
    int16_t channel = -1;               // routine_channel()
    std::deque<Waiting> waiting;        // calls waiting for the data files, oldest first
    EventLoop::TimerId retry_timer = 0;
    // The kinds of call whose last run used none of the files (it answered
    // its reads from what the record files keep): the next one begins
    // without locks and takes them at its first statement.
    std::unordered_set<std::uintptr_t> lock_free;

    // The host stops: the waiting calls are not run.
    void close() override { clear_waiting_routine_calls(); }
};

RoutineCalls &calls() { return host_context().get<RoutineCalls>(Service::routine_calls); }

void retry_waiting();
void arm_retry();
void resume_waiting();

// Tells the console log (and the routine's caller, on CHANNEL) that a
// routine's changes were rolled back; WITHHELD: the channels whose output
// was dropped.
void report_not_saved(int16_t channel, const Database::RoutineEnd &end,
                      const std::vector<int16_t> &withheld) {
    std::string channels;
    for (int16_t c : withheld) channels += fmt::format(" {}", c);
    host_log(fmt::format(
        "NOT SAVED: a routine{} was rolled back ({}); {}",
        channel >= 0 ? fmt::format(" for channel {}", channel) : std::string(), end.reason,
        withheld.empty() ? std::string("it had sent no output")
                         : "its output to channel(s)" + channels + " was withheld"));
}

// The end of a routine whose commit ran on the commit thread: its output
// sent, or, when nothing was saved, dropped and its channel told instead
// (what it left unflushed past PENDING_BEFORE dropped too); what waited for
// it then (a channel routine's); then what the routine-call wrapper does
// after every outermost routine, and the calls that waited for the commit.
void end_in_background(int16_t channel, const HeldOutput &held, size_t pending_before,
                       const Database::RoutineEnd &end) {
    HeldOutput first;
    if (end.saved()) {
        first = held;
    } else {
        std::vector<int16_t> withheld;
        for (const auto &[c, text] : held) withheld.push_back(c);
        if (channel >= 0 && valid_channel(channel)) {
            std::string &pending = pending_output(channel);
            if (pending.size() > pending_before) pending.resize(pending_before);
            pending += fmt::format(fmt::runtime(NOT_SAVED_TEXT), end.reason);
            first.emplace_back(channel, std::move(pending));
            pending.clear();
        }
        report_not_saved(channel, end, withheld);
    }
    if (channel >= 0)
        end_commit_wait(first);
    else
        send_held_output(first);
    if (calls().depth > 0) {
        // Inside another routine: what is queued goes after it.
        if (!calls().waiting.empty()) arm_retry();
        return;
    }
    deliver_queued();
    resume_waiting();
}

// One level of routine call: current_* restored for a nested call; at the
// outermost level the routine scope of the database opened and closed, and
// the output held until it ends.
class RoutineScope {
public:
    // CHANNEL: the routine's channel, or -1. BEGUN: the database scope was
    // opened already (try_begin_routine).
    // BACKGROUND: at the outermost level the commit may run on the commit
    // thread: its output and what follows it wait for the commit, and so
    // does what is sent to its channel meanwhile, while the loop goes on.
    RoutineScope(int16_t channel, bool begun = false, bool background = false)
        : saved_{current_channel, current_user, current_account},
          channel_(channel),
          exceptions_(std::uncaught_exceptions()),
          outer_channel_(calls().channel),
          background_(background) {
        // The last routine's commit, if it still runs, ends first (and what
        // follows it, outside this routine).
        if (calls().depth == 0)
            if (Database *db = active_database()) db->settle();
        calls().channel = channel;
        outermost_ = calls().depth++ == 0;
        // One moment for the whole call: the module and the ledger never see
        // two different minutes in one routine.
        if (outermost_) moment_.emplace(host_clock());
        db_ = active_database();
        if (!db_) return;
        if (!begun) db_->begin_routine();
        if (outermost_) {
            hold_output();
            if (channel_ >= 0) pending_before_ = pending_output(channel_).size();
        }
    }
    ~RoutineScope() {
        if (db_) finish();
        calls().channel = outer_channel_;
        if (--calls().depth > 0) {
            current_channel = saved_.channel;
            current_user = saved_.user;
            current_account = saved_.account;
        }
    }
    RoutineScope(const RoutineScope &) = delete;
    RoutineScope &operator=(const RoutineScope &) = delete;

private:
    void finish() noexcept {
        const bool unwinding = std::uncaught_exceptions() > exceptions_;
        if (outermost_ && background_ && !unwinding && db_->background_commits()) {
            HeldOutput held = take_held_output();
            const bool waits = channel_ >= 0 && valid_channel(channel_);
            if (waits) begin_commit_wait(channel_);
            try {
                db_->end_routine_then([channel = waits ? channel_ : int16_t(-1), held = std::move(held),
                                       pending_before = pending_before_](const Database::RoutineEnd &end) {
                    end_in_background(channel, held, pending_before, end);
                });
            } catch (...) {
                // The hand-over itself failed: end the routine here.
                if (db_->in_routine()) db_->end_routine(true);
                if (waits && waits_for_commit(channel_)) end_commit_wait({});
            }
            return;
        }
        const Database::RoutineEnd end = db_->end_routine(!unwinding);
        if (!outermost_) return;
        if (end.saved()) {
            release_held_output();
            return;
        }
        try {
            const std::vector<int16_t> withheld = discard_held_output();
            if (channel_ >= 0 && valid_channel(channel_)) {
                // What the routine printed and did not flush is not sent either.
                std::string &pending = pending_output(channel_);
                if (pending.size() > pending_before_) pending.resize(pending_before_);
                pending += fmt::format(fmt::runtime(NOT_SAVED_TEXT), end.reason);
                flush_pending_output(channel_);
            }
            report_not_saved(channel_, end, withheld);
        } catch (...) {
        }
    }

    Current saved_;
    int16_t channel_;
    int exceptions_;
    int16_t outer_channel_;
    bool background_ = false;
    bool outermost_ = false;
    std::optional<MomentHold> moment_;
    Database *db_ = nullptr;
    size_t pending_before_ = 0;
};

void run(int16_t channel, const std::function<void()> &fn, bool begun = false,
         bool background = false) {
    {
        RoutineScope scope(channel, begun, background);
        fn();
    }
    // A commit still running on the commit thread delivers when it ends.
    const Database *db = active_database();
    if (calls().depth == 0 && !(db && db->commit_pending())) deliver_queued();
}

int64_t loop_now() {
    EventLoop *loop = host_loop();
    return loop ? loop->clock().now() : 0;
}

void retry_waiting() {
    RoutineCalls &rc = calls();
    rc.retry_timer = 0;
    while (!rc.waiting.empty()) {
        Database *db = active_database();
        const int64_t waited = loop_now() - rc.waiting.front().since;
        bool begun = false;
        if (db && db->commit_pending()) {
            // A commit still runs on the commit thread. Whatever began it (a
            // routine, the kept charges, a write of the host's own), its
            // wake resumes the calls (commit_ended_on_thread); the timer
            // looks again meanwhile, so that no call waits on one kind of
            // commit's end alone.
            arm_retry();
            return;
        }
        if (db && db->try_begin_routine()) {
            begun = true;
        } else if (db && waited < DEFER_LIMIT_MS) {
            arm_retry();
            return;
        }
        Waiting call = std::move(rc.waiting.front());
        rc.waiting.pop_front();
        if (begun) {
            // One that waited for this host's own commit alone is not told of.
            if (!call.own_commit)
                host_log(fmt::format("{} waited {} ms for the data files, and runs now",
                                     call.who, waited));
        } else {
            host_log(fmt::format("{} waited {} ms for the data files, which are still busy ({}); "
                                 "it runs without its read lock, and what it cannot write is "
                                 "reported",
                                 call.who, waited, db ? db->busy_reason() : std::string("none")));
        }
        try {
            run(-1, call.fn, begun, true);
        } catch (const std::exception &e) {
            host_log(fmt::format("{}: {}", call.who, e.what()));
        }
    }
}

void arm_retry() {
    RoutineCalls &rc = calls();
    EventLoop *loop = host_loop();
    if (!loop || rc.retry_timer != 0) return;
    rc.retry_timer = loop->add_timer(RETRY_MS, retry_waiting);
}

// Runs the waiting calls now, as their retry timer would (which is
// cancelled): a commit they waited behind has ended. Inside a routine they
// go after it.
void resume_waiting() {
    RoutineCalls &rc = calls();
    if (rc.waiting.empty()) return;
    if (rc.depth > 0) {
        arm_retry();
        return;
    }
    if (rc.retry_timer != 0) {
        if (EventLoop *loop = host_loop()) loop->cancel_timer(rc.retry_timer);
        rc.retry_timer = 0;
    }
    retry_waiting();
}

}  // namespace

void call_for_channel(int16_t channel, const std::function<void()> &fn) {
    if (!valid_channel(channel)) return;
    run(
        channel,
        [&] {
            make_current(channel);
            fn();
        },
        false, true);
}

void call_for_host(const std::function<void()> &fn) { run(-1, fn, false, true); }

void call_for_host_when_ready(std::function<void()> fn, std::string who, std::uintptr_t kind) {
    RoutineCalls &rc = calls();
    Database *db = active_database();
    if (!db || rc.depth > 0 || !host_loop()) {
        call_for_host(fn);
        return;
    }
    if (rc.waiting.empty() && db->commit_pending()) {
        // A commit still runs on the commit thread: this call runs when it
        // ends, without holding the loop up meanwhile (retry_waiting).
        rc.waiting.push_back({std::move(fn), std::move(who), loop_now(), true});
        arm_retry();
        return;
    }
    const bool lock_free = kind != 0 && rc.lock_free.contains(kind);
    if (rc.waiting.empty() && db->try_begin_routine(lock_free ? Database::Snapshot::when_needed
                                                             : Database::Snapshot::up_front)) {
        run(-1, fn, true, true);
        if (kind == 0) return;
        if (db->routine_used_files())
            rc.lock_free.erase(kind);
        else
            rc.lock_free.insert(kind);
        return;
    }
    if (rc.waiting.empty())
        host_log(fmt::format("{} waits: the data files are busy ({}); retried every {} ms",
                             who, db->busy_reason(), RETRY_MS));
    rc.waiting.push_back({std::move(fn), std::move(who), loop_now()});
    arm_retry();
}

size_t waiting_routine_calls() { return calls().waiting.size(); }

void clear_waiting_routine_calls() {
    RoutineCalls &rc = calls();
    if (!rc.waiting.empty())
        host_log(fmt::format("{} waiting routine call(s) not run", rc.waiting.size()));
    rc.waiting.clear();
    if (rc.retry_timer != 0) {
        if (EventLoop *loop = host_loop()) loop->cancel_timer(rc.retry_timer);
        rc.retry_timer = 0;
    }
}

void commit_ended_on_thread() {
    if (calls().depth > 0) return;
    const Database *db = active_database();
    if (db && db->commit_pending()) return;  // a later commit's wake follows
    deliver_queued();
    resume_waiting();
}

bool in_module_routine() { return calls().depth > 0; }

int16_t routine_channel() { return calls().channel; }

void deliver_queued() {
    RoutineCalls &rc = calls();
    if (rc.depth > 0 || rc.delivering) return;
    // The last routine's commit still runs: its end delivers, after its output.
    if (const Database *db = active_database(); db && db->commit_pending()) return;
    rc.delivering = true;
    struct Reset {
        RoutineCalls &calls;
        ~Reset() { calls.delivering = false; }
    } reset{rc};
    int deliveries = 0;
    for (;;) {
        // Price notices of the routine just ended, after what it sent.
        price_plan_book().deliver_held();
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
                host_log("channel events keep coming; the rest are dropped");
                take_channel_events();
                return;
            }
            deliver_channel_event(e.channel, e.event);
        }
    }
}

}  // namespace bbshost
