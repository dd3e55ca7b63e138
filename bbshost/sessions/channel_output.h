// channel_output.h - where a channel's flushed output goes: to the front end's
// sink for the channel (the network connection), or, when the channel has
// none, into a capture buffer that tests and the host console read.
//
// install_output_routing() makes the core's flush handler deliver here; the
// module's flush_output service (defined here) flushes through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bbshost {

using OutputSink = std::function<void(int16_t channel, const std::string &text)>;

// Routes the core's flushed output through this file. Call once at start-up.
void install_output_routing();

// The sink for every channel without a sink of its own; null: capture.
void set_default_output_sink(OutputSink sink);
// The sink of CHANNEL (the connection on it); null removes it.
void set_channel_output_sink(int16_t channel, OutputSink sink);

// Sends TEXT to CHANNEL as a flush would.
void deliver_output(int16_t channel, const std::string &text);

// Holding output. While output is held, deliver_output keeps each channel's
// text instead of sending it: the routine-call wrapper holds the output of a
// module routine until its transaction is committed, so nobody is told of a
// change that is not on file. release_held_output() sends what was kept,
// each channel's text in the order it came, channels in the order they first
// had output; discard_held_output() drops it and returns the channels that
// had some. Holding again while held is allowed; output goes out when the
// outermost hold ends.
void hold_output();
bool output_held();
void release_held_output();
std::vector<int16_t> discard_held_output();
// Output kept while held: each channel's text, channels in the order they
// first had output.
using HeldOutput = std::vector<std::pair<int16_t, std::string>>;
// Ends one level of holding as release_held_output() does, but hands what was
// kept to the caller instead of sending it (nothing while an outer level
// still holds): a routine whose commit ends later sends it then, with
// send_held_output(), or drops it.
HeldOutput take_held_output();
void send_held_output(const HeldOutput &held);

// Output waiting for a commit. A routine for a channel whose commit runs on
// the commit thread sends its own output only once the commit has ended
// (take_held_output); whatever is delivered to that channel meanwhile waits
// behind it. begin_commit_wait(CHANNEL) starts keeping what deliver_output
// gets for CHANNEL; end_commit_wait(FIRST) sends FIRST (the routine's output,
// or what replaces it when nothing was saved), then what was kept, in the
// order it came, and then runs the calls after_commit_wait queued. One wait
// at a time: the commit thread runs one commit.
void begin_commit_wait(int16_t channel);
void end_commit_wait(const HeldOutput &first);
// True while CHANNEL's output waits for a commit.
bool waits_for_commit(int16_t channel);
// Runs THEN once CHANNEL's wait has ended, or at once when it has none (the
// front end goes on with a caller there: its menu after a module, say).
void after_commit_wait(int16_t channel, std::function<void()> then);

// Everything captured for CHANNEL since the last take, and empties it.
std::string take_captured_output(int16_t channel);
// Forgets every sink and every capture.
void clear_output_routing();

}  // namespace bbshost
