// host_thread.h - the one way the host starts a thread: with the signals
// that stop or reload it blocked from the thread's first instruction.
//
// The host takes SIGINT and SIGTERM (stop) and SIGHUP (re-read the
// configuration) on the event loop's thread, through a signalfd
// (event_loop.h). The kernel hands a signal sent to the process to any
// thread that does not block it; a thread that left them unblocked would take
// a SIGTERM by its default action and end the process with no shutdown. So
// every thread the host starts - the commit thread, the password workers and
// any later one - is started here, never with std::thread directly
// (tests/bbshost/structure checks it).
//
// start_host_thread blocks every asynchronous signal in the calling thread,
// starts the thread (a new thread inherits its creator's mask, so there is no
// moment at which it can take one), and restores the caller's mask. The
// signals a fault raises in the thread itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) and SIGABRT stay unblocked, so a crash still ends
// the process at once with its own signal.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <thread>

namespace bbshost {

// The signals a host thread blocks: every signal but the ones a fault raises
// in the thread itself (see above).
sigset_t host_thread_mask();

// Blocks the signals the loop's thread takes through its signalfd - SIGINT,
// SIGTERM (stop) and SIGHUP (re-read the configuration) - in the calling
// thread, so that one that arrives before the loop reads them stays pending
// instead of ending the process (`bbshost run` calls this first). Throws
// std::system_error when the mask cannot be changed.
void block_host_loop_signals();

// Starts BODY on a new thread named NAME (the first 15 characters, as
// /proc/PID/task/TID/comm and ps show it), with host_thread_mask() blocked
// from its first instruction. Returns the thread, joinable. Throws
// std::system_error when the thread cannot be started (the caller's mask is
// restored first).
std::thread start_host_thread(const std::string &name, std::function<void()> body);

}  // namespace bbshost
