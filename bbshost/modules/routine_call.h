// routine_call.h - the one way the host calls a module routine.
//
// Every routine of a module that the host calls - logon, input, status,
// timer, form check and completion, init and shutdown - runs through
// call_for_channel or call_for_host, which:
//   1. for a channel: sets current_channel, current_user and current_account
//      to that channel's records (call_for_host leaves them as they are: the
//      timer and start-up see whatever the last call left);
//   2. runs the routine inside a routine scope of the database (when one is
//      active): its reads share one read transaction, and its record-file,
//      account and ledger writes are one transaction, committed when it
//      returns and rolled back if it throws or a write failed;
//   3. holds the output the routine sends until its transaction ends: when
//      it is committed (or nothing was written) the output goes out; when it
//      is rolled back or the commit fails, the output is dropped, the
//      routine's channel is told instead that nothing was saved and why
//      (NOT_SAVED_TEXT), and the console log says so. With background
//      commits the commit runs on the commit thread and the call returns
//      before it ends: the output goes then, and what is sent to the
//      routine's channel meanwhile waits behind it (channel_output.h);
//   4. holds the host clock's moment (host_clock.h) from the start of the
//      outermost call to its end: time_now, day_of_week, the ledger's and
//      the log's times all give the moment read once, when it began;
//   5. after the outermost call returns, delivers what was queued meanwhile:
//      the price notices of announced price plans (price_plan_book.h: a
//      caller in a form keeps theirs until the form is over), disconnect
//      requests (to the front end's handler, or ends the session when there
//      is none) and posted channel events (user_flow.h), each in its own
//      call, until nothing is left.
// Calls may nest (a routine that makes the host call another): the inner call
// joins the outer transaction, restores current_* when it returns, and leaves
// the delivery to the outermost call.
//
// The event loop never waits for a lock held by another process: a call whose
// files are busy when it begins runs without its read transaction, and its
// reads and writes that meet the lock fail (and are reported) at once. A
// timer routine (call_for_host_when_ready) is not run then but queued, and
// retried from a short loop timer until the files can be read, in the order
// the calls came; after DEFER_LIMIT_MS of host time it runs anyway (the
// charges of a tick that cannot be written are kept: charge_backlog.h). The
// console log says who waited and how long. A timer routine due while a
// commit runs on the commit thread is queued the same way, without holding
// the loop, and runs once that commit has ended, whatever began it: a
// routine, the kept charges' write or a write of the host's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bbshost {

// Runs FN as a module routine for CHANNEL. No effect for an invalid channel.
void call_for_channel(int16_t channel, const std::function<void()> &fn);
// Runs FN as a module routine that serves no channel (timer, init, shutdown).
void call_for_host(const std::function<void()> &fn);
// Runs FN as call_for_host does, now when its files can be read, else from a
// retry timer of the host's loop (see above). WHO names the caller in the
// console log ("a timer routine"). KIND, when not 0, names the routine (its
// address): a call whose last run of the same kind used no file lock - its
// reads were all answered from what the record files keep in memory - begins
// without taking the locks up front (Database::Snapshot::when_needed), so a
// tick that reads only unchanged files takes no lock at all.
void call_for_host_when_ready(std::function<void()> fn, std::string who, std::uintptr_t kind = 0);
// Calls queued by call_for_host_when_ready and not yet run.
size_t waiting_routine_calls();
// Forgets the queued calls (at shutdown).
void clear_waiting_routine_calls();
// What follows every commit that ran on the commit thread, once it has ended
// and been settled, whatever began it (a routine, the kept charges' write, a
// write of the host's own): what was queued meanwhile is delivered, and the
// calls that waited behind it run. The host calls it from the commit
// thread's wake, on its loop, between routines; one wake follows every
// commit, also one that the next use of the files settled before.
void commit_ended_on_thread();

// How often a waiting call is retried, and how long it waits at most (host
// milliseconds).
inline constexpr int64_t RETRY_MS = 50;
inline constexpr int64_t DEFER_LIMIT_MS = 5000;

// What a channel is told instead of a routine's output when its changes
// could not be saved; {} is the reason.
inline constexpr const char *NOT_SAVED_TEXT =
    "\r\nNot saved: the data files could not be written ({}). Nothing was changed.\r\n";

// True while a module routine is running.
bool in_module_routine();
// The channel the innermost running routine serves (call_for_channel), or -1
// for one that serves none (call_for_host) and outside any routine.
int16_t routine_channel();

// Delivers queued disconnect requests and channel events now (what the
// outermost call does when it returns). For the host's own code that queues
// them outside a routine; does nothing while a routine runs.
void deliver_queued();

}  // namespace bbshost
