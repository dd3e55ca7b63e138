// user_flow.h - a user's way through the host's modules: logon (each module's
// logon routine, twice when it asks), entering a module from the host's menu,
// lines typed inside a module, channel events, and the end of a session.
//
// Session status and state along the way (channels.h gives the values):
//   logon            status 4, state 0; each module's logon routine is called
//                    with sub-state 0 and, after a result of 1, once more with
//                    sub-state 1. Events posted for the user meanwhile are held
//                    and delivered when the logon is over. A user turned away
//                    (status 7) gets no further logon call.
//   enter module N   state N, sub-state 0, status 5, then the input routine
//                    with the rest of the line; a result of 0 puts the user
//                    back in the host's menu: state 0, status 4.
//   line in module   the input routine with that line; 0 as above.
//   event 3          for a user inside a module: the module's status routine
//                    (slot 2) with the event, or default_status_routine when
//                    the slot is empty; for a user in the host's menu: the
//                    front end's menu event handler (it shows the menu again).
//   end of session   status 7; the form hook ends a form that runs (as QUIT:
//                    nothing is written), the user's queued events are
//                    dropped and nothing more is delivered to the channel;
//                    then the channel is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/sessions/channels.h"

namespace bbshost {

struct LogonCall {
    int16_t module;    // module number
    int16_t substate;  // the sub-state it was called with: 0 or 1
    int16_t result;    // what the logon routine returned
    bool operator==(const LogonCall &) const = default;
};

struct LogonOutcome {
    std::vector<LogonCall> calls;  // in calling order
    bool turned_away = false;      // the user was turned away (or went) during logon
    std::string refusal;           // why the host turned the user away, if it did
};

enum class LogonCheck { none, balance };

// Seats USER on CHANNEL (channels.h seat_user) and runs the logon routines.
// Afterwards the user is in the host's menu (sub-state 0) unless turned away.
// REQUIRES valid_channel(channel) and the channel not logged on.
LogonOutcome log_on_user(int16_t channel, const UserLogon &user, LogonCheck check = LogonCheck::none);

// Takes CHANNEL's user in the host's menu into module NUMBER with the words
// REST. Returns the input routine's result (1: inside the module, 0: back in
// the host's menu), or -1 when the user is not in the host's menu or there is
// no such module (nothing is done).
int16_t enter_module(int16_t channel, int16_t number, std::string_view rest);

// A line typed by CHANNEL's user inside a module: the input routine's result,
// or -1 when the user is not inside a module (status 5) and the line is the
// front end's to handle.
int16_t module_line(int16_t channel, std::string_view line);

// Delivers EVENT for CHANNEL as described above (the routine-call wrapper
// calls this for each posted event). Events for a channel that is not logged
// on are dropped.
void deliver_channel_event(int16_t channel, int16_t event);

// Ends CHANNEL's session: the connection has gone or the user was turned away
// or logged off. No effect on a free channel.
void end_session(int16_t channel);

// The forms service's hook: ends the form of CHANNEL, if any, as QUIT without
// writing (called by end_session for every session that ends, with the
// channel already leaving).
using FormAbandonHook = std::function<void(int16_t channel)>;
void set_form_abandon_hook(FormAbandonHook hook);

// The front end's handler for an event posted for a user in the host's menu.
using MenuEventHandler = std::function<void(int16_t channel, int16_t event)>;
void set_menu_event_handler(MenuEventHandler handler);

// Called at the end of every logon that keeps the user (after the logon
// routines and the balance check, before the events they posted - the host
// menu - are delivered), outside any routine: the host's low-credit watch
// (charging/credit_warnings.h) looks at the new caller's balance there.
using LogonHook = std::function<void(int16_t channel)>;
void set_logon_hook(LogonHook hook);

}  // namespace bbshost
