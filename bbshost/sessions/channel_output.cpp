// channel_output.cpp - output sinks and capture of channel_output.h.
#include "bbshost/sessions/channel_output.h"

#include <fmt/format.h>

#include <map>

#include "bbshost/core/host_core.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

OutputSink g_default_sink;
std::map<int16_t, OutputSink> g_sinks;
std::map<int16_t, std::string> g_captured;

int g_hold_depth = 0;
std::vector<std::pair<int16_t, std::string>> g_held;  // by first output

void send(int16_t channel, const std::string &text) {
    if (auto it = g_sinks.find(channel); it != g_sinks.end()) {
        OutputSink sink = it->second;  // a copy: the sink may remove itself
        sink(channel, text);
    } else if (g_default_sink) {
        OutputSink sink = g_default_sink;
        sink(channel, text);
    } else {
        g_captured[channel] += text;
    }
}

}  // namespace

void install_output_routing() {
    set_flush_handler([](int16_t channel, std::string text) { deliver_output(channel, text); });
}

void set_default_output_sink(OutputSink sink) { g_default_sink = std::move(sink); }

void set_channel_output_sink(int16_t channel, OutputSink sink) {
    if (sink)
        g_sinks[channel] = std::move(sink);
    else
        g_sinks.erase(channel);
}

void deliver_output(int16_t channel, const std::string &text) {
    if (text.empty()) return;
    if (g_hold_depth > 0) {
        for (auto &[c, held] : g_held) {
            if (c == channel) {
                held += text;
                return;
            }
        }
        g_held.emplace_back(channel, text);
        return;
    }
    send(channel, text);
}

void hold_output() { ++g_hold_depth; }
bool output_held() { return g_hold_depth > 0; }

void release_held_output() {
    if (g_hold_depth == 0 || --g_hold_depth > 0) return;
    // A sink may print again (and deliver): take the list first.
    auto held = std::move(g_held);
    g_held.clear();
    for (const auto &[channel, text] : held) send(channel, text);
}

std::vector<int16_t> discard_held_output() {
    std::vector<int16_t> channels;
    if (g_hold_depth == 0 || --g_hold_depth > 0) return channels;
    for (const auto &[channel, text] : g_held) channels.push_back(channel);
    g_held.clear();
    return channels;
}

std::string take_captured_output(int16_t channel) {
    auto it = g_captured.find(channel);
    if (it == g_captured.end()) return {};
    std::string text = std::move(it->second);
    g_captured.erase(it);
    return text;
}

void clear_output_routing() {
    g_default_sink = nullptr;
    g_sinks.clear();
    g_captured.clear();
    g_hold_depth = 0;
    g_held.clear();
}

}  // namespace bbshost

// flush_output: sends CHANNEL's pending output (to its sink, or the capture).
extern "C" void flush_output(int16_t channel) {
    bbshost::trace_callf("flush_output", "{}", channel);
    bbshost::flush_pending_output(channel);
}
