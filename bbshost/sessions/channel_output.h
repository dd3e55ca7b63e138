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

// Everything captured for CHANNEL since the last take, and empties it.
std::string take_captured_output(int16_t channel);
// Forgets every sink and every capture.
void clear_output_routing();

}  // namespace bbshost
