// routine_call.h - the one way the host calls a module routine.
//
// Every routine of a module that the host calls - logon, input, status,
// timer, form check and completion, init and shutdown - runs through
// call_for_channel or call_for_host, which:
//   1. for a channel: sets current_channel, current_user and current_account
//      to that channel's records (call_for_host leaves them as they are: the
//      timer and start-up see whatever the last call left);
//   2. runs the routine inside a records RoutineTransaction (when a database
//      is active), so all its record-file, account and ledger writes are one
//      transaction, committed when it returns and rolled back if it throws;
//   3. after the outermost call returns, delivers what was queued meanwhile:
//      disconnect requests (to the front end's handler, or ends the session
//      when there is none) and posted channel events (user_flow.h), each in
//      its own call, until nothing is left.
// Calls may nest (a routine that makes the host call another): the inner call
// joins the outer transaction, restores current_* when it returns, and leaves
// the delivery to the outermost call.
#pragma once

#include <cstdint>
#include <functional>

namespace bbshost {

// Runs FN as a module routine for CHANNEL. No effect for an invalid channel.
void call_for_channel(int16_t channel, const std::function<void()> &fn);
// Runs FN as a module routine that serves no channel (timer, init, shutdown).
void call_for_host(const std::function<void()> &fn);

// True while a module routine is running.
bool in_module_routine();

// Delivers queued disconnect requests and channel events now (what the
// outermost call does when it returns). For the host's own code that queues
// them outside a routine; does nothing while a routine runs.
void deliver_queued();

}  // namespace bbshost
