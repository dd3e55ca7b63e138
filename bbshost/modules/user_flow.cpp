// user_flow.cpp - logon, module entry, lines in a module, channel events and
// the end of a session (user_flow.h).
#include "bbshost/modules/user_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "bbshost/accounts/account_logon.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/announced_price.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/command_words.h"

namespace bbshost {
namespace {

struct UserFlow final : ServiceState {
    FormAbandonHook form_hook;
    MenuEventHandler menu_handler;
    LogonHook logon_hook;
    std::set<int16_t> holding;       // channels whose events wait (logon)
    std::vector<ChannelEvent> held;  // the events that wait
    std::set<int16_t> ending;        // channels whose session is ending
};

UserFlow &flow() { return host_context().get<UserFlow>(Service::user_flow); }

int16_t status_of(int16_t channel) {
    return valid_channel(channel) ? session_of(channel).status : int16_t(SESSION_FREE);
}

// After the input routine returned RESULT for the current user: 0 takes a user
// who is still inside the module back to the host's menu.
void after_input(int16_t result) {
    if (result == 0 && current_user->status == SESSION_IN_MODULE) {
        current_user->state = 0;
        current_user->status = SESSION_MENU;
    }
}

// Runs the input routine of the current user's module with LINE; inside a
// routine call.
int16_t run_input(int16_t channel, std::string_view line) {
    ModuleRecord *record = module_record(session_of(channel).state);
    set_command_line(channel, line);
    const int16_t result = record && record->input ? record->input() : 0;
    after_input(result);
    return result;
}

int16_t call_input(int16_t channel, std::string_view line) {
    int16_t result = 0;
    call_for_channel(channel, [&] { result = run_input(channel, line); });
    return result;
}

// Runs WRITE (a write of the host's own, outside the module's routines) as a
// transaction of its own whose commit goes to the commit thread when there
// is one: nothing waits for it but the next use of the data files. WHAT names
// it for the console log, which is told when it fails or is not saved. Its
// end delivers what was queued meanwhile (deliver_queued waits for it).
void write_for_host(const std::string &what, const std::function<void()> &write) {
    Database *db = active_database();
    if (!db || db->in_routine()) {
        // Inside a routine the write joins its transaction and commit.
        try {
            write();
        } catch (const std::exception &e) {
            host_log(fmt::format("{}: {}", what, e.what()));
        }
        return;
    }
    db->begin_routine();
    try {
        write();
    } catch (const std::exception &e) {
        db->fail_routine(e.what());
    }
    db->end_routine_then([what, db](const Database::RoutineEnd &end) {
        if (!end.saved()) host_log(fmt::format("{}: {}", what, end.reason));
        // What was queued while the commit ran is delivered now.
        if (db->background_commits()) deliver_queued();
    });
}

// The host's record of who is on, for the command line on the same folder
// (sessions_on). A failure to write it is logged and does not stop the call.
void note_on(int16_t channel, const std::string &user_id) {
    AccountStore *store = installed_account_store();
    if (!store) return;
    const std::string since = format_moment(host_clock().time_of_day());
    write_for_host(fmt::format("channel {}: cannot record the logon of {}", channel, user_id),
                   [&] { store->note_session_on(channel, user_id, since); });
}

void note_off(int16_t channel) {
    AccountStore *store = installed_account_store();
    if (!store) return;
    write_for_host(fmt::format("channel {}: cannot record the end of the session", channel),
                   [&] { store->note_session_off(channel); });
}

}  // namespace

LogonOutcome log_on_user(int16_t channel, const UserLogon &user, LogonCheck check) {
    UserFlow &uf = flow();
    LogonOutcome outcome;
    seat_user(channel, user);
    forget_announced_price(channel);
    price_plan_book().forget(channel);
    uf.holding.insert(channel);
    for (int16_t number = 1; number <= module_count(); ++number) {
        ModuleRecord *record = module_record(number);
        if (!record || !record->logon) continue;
        for (int16_t substate : {int16_t(0), int16_t(1)}) {
            if (status_of(channel) != SESSION_MENU) break;
            session_of(channel).substate = substate;
            int16_t result = 0;
            call_for_channel(channel, [&] { result = record->logon(); });
            outcome.calls.push_back({number, substate, result});
            if (result != 1) break;
        }
        if (status_of(channel) != SESSION_MENU) break;
    }
    outcome.turned_away = status_of(channel) != SESSION_MENU;
    if (!outcome.turned_away && check == LogonCheck::balance) {
        // A pre-paid user who cannot pay one minute at the price announced
        // for the line is told so now rather than cut off at the first tick.
        if (std::optional<std::string> refusal = balance_refusal(channel)) {
            host_log(fmt::format("channel {}: {} turned away: {}", channel, user.user_id, *refusal));
            pending_output(channel) += "\n" + *refusal + "\n";
            flush_pending_output(channel);
            std::erase_if(uf.held, [channel](const ChannelEvent &e) { return e.channel == channel; });
            drop_channel_events(channel);
            request_disconnect(channel);
            outcome.turned_away = true;
            outcome.refusal = *refusal;
        }
    }
    if (!outcome.turned_away) session_of(channel).substate = 0;
    if (!outcome.turned_away && uf.logon_hook) uf.logon_hook(channel);

    uf.holding.erase(channel);
    std::vector<ChannelEvent> held;
    std::erase_if(uf.held, [&](const ChannelEvent &e) {
        if (e.channel != channel) return false;
        held.push_back(e);
        return true;
    });
    for (const ChannelEvent &e : held) queue_channel_event(e.channel, e.event);
    deliver_queued();
    // Recorded once the logon routines have let the user on: its commit
    // comes last, so nothing of the logon waits for it.
    if (!outcome.turned_away && is_logged_on(status_of(channel))) note_on(channel, user.user_id);
    return outcome;
}

int16_t enter_module(int16_t channel, int16_t number, std::string_view rest) {
    if (status_of(channel) != SESSION_MENU) return -1;
    ModuleRecord *record = module_record(number);
    if (!record || !record->input) return -1;
    SessionRecord &session = session_of(channel);
    session.state = number;
    session.substate = 0;
    session.status = SESSION_IN_MODULE;
    return call_input(channel, rest);
}

int16_t module_line(int16_t channel, std::string_view line) {
    if (status_of(channel) != SESSION_IN_MODULE) return -1;
    return call_input(channel, line);
}

void deliver_channel_event(int16_t channel, int16_t event) {
    UserFlow &uf = flow();
    if (uf.holding.count(channel)) {
        const ChannelEvent e{channel, event};
        if (std::find(uf.held.begin(), uf.held.end(), e) == uf.held.end()) uf.held.push_back(e);
        return;
    }
    if (uf.ending.count(channel)) return;
    const int16_t status = status_of(channel);
    if (status == SESSION_IN_MODULE) {
        ModuleRecord *record = module_record(session_of(channel).state);
        if (!record) return;
        call_for_channel(channel, [&] {
            if (record->status)
                record->status(event);
            else
                default_status_routine(event);
        });
    } else if (status == SESSION_MENU) {
        if (uf.menu_handler) uf.menu_handler(channel, event);
    }
    // In a form, leaving or free: the event has no one to go to.
}

void end_session(int16_t channel) {
    UserFlow &uf = flow();
    if (!valid_channel(channel) || status_of(channel) == SESSION_FREE || uf.ending.count(channel)) return;
    uf.ending.insert(channel);
    session_of(channel).status = SESSION_LEAVING;
    drop_channel_events(channel);
    // A form running (or prepared) for the user is ended without its
    // completion writing anything; events it might post are dropped.
    if (uf.form_hook) uf.form_hook(channel);
    drop_channel_events(channel);
    std::erase_if(uf.held, [channel](const ChannelEvent &e) { return e.channel == channel; });
    free_channel(channel);
    forget_announced_price(channel);
    price_plan_book().forget(channel);
    note_off(channel);
    uf.ending.erase(channel);
}

void set_form_abandon_hook(FormAbandonHook hook) { flow().form_hook = std::move(hook); }
void set_menu_event_handler(MenuEventHandler handler) { flow().menu_handler = std::move(handler); }
void set_logon_hook(LogonHook hook) { flow().logon_hook = std::move(hook); }

}  // namespace bbshost

using namespace bbshost;

extern "C" void default_status_routine(int16_t event) {
    trace_callf("default_status_routine", "{}", event);
    if (event != 3 || !valid_channel(current_channel)) return;
    if (current_user->status != SESSION_IN_MODULE) return;
    run_input(current_channel, "");
}
