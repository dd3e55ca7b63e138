// channel_output.cpp - output sinks and capture of channel_output.h.
#include "bbshost/sessions/channel_output.h"

#include <fmt/format.h>

#include <map>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

struct OutputRouting final : ServiceState {
    OutputSink default_sink;
    std::map<int16_t, OutputSink> sinks;
    std::map<int16_t, std::string> captured;
    int hold_depth = 0;
    std::vector<std::pair<int16_t, std::string>> held;  // by first output
    int16_t waiting = -1;                       // the channel waiting for a commit, or -1
    std::string waited;                         // what was delivered to it meanwhile
    std::vector<std::function<void()>> after_wait;  // to run when the wait ends
};

OutputRouting &routing() { return host_context().get<OutputRouting>(Service::output); }

void send(int16_t channel, const std::string &text) {
    OutputRouting &r = routing();
    if (auto it = r.sinks.find(channel); it != r.sinks.end()) {
        OutputSink sink = it->second;  // a copy: the sink may remove itself
        sink(channel, text);
    } else if (r.default_sink) {
        OutputSink sink = r.default_sink;
        sink(channel, text);
    } else {
        r.captured[channel] += text;
    }
}

}  // namespace

void install_output_routing() {
    set_flush_handler([](int16_t channel, std::string text) { deliver_output(channel, text); });
}

void set_default_output_sink(OutputSink sink) { routing().default_sink = std::move(sink); }

void set_channel_output_sink(int16_t channel, OutputSink sink) {
    OutputRouting &r = routing();
    if (sink)
        r.sinks[channel] = std::move(sink);
    else
        r.sinks.erase(channel);
}

void deliver_output(int16_t channel, const std::string &text) {
    OutputRouting &r = routing();
    if (text.empty()) return;
    if (r.hold_depth > 0) {
        for (auto &[c, held] : r.held) {
            if (c == channel) {
                held += text;
                return;
            }
        }
        r.held.emplace_back(channel, text);
        return;
    }
    if (channel == r.waiting) {
        r.waited += text;
        return;
    }
    send(channel, text);
}

void begin_commit_wait(int16_t channel) {
    OutputRouting &r = routing();
    r.waiting = channel;
    r.waited.clear();
}

void end_commit_wait(const HeldOutput &first) {
    OutputRouting &r = routing();
    const int16_t channel = r.waiting;
    const std::string waited = std::move(r.waited);
    const std::vector<std::function<void()>> after = std::move(r.after_wait);
    r.waiting = -1;
    r.waited.clear();
    r.after_wait.clear();
    send_held_output(first);
    if (channel >= 0 && !waited.empty()) send(channel, waited);
    for (const std::function<void()> &then : after) then();
}

bool waits_for_commit(int16_t channel) { return channel >= 0 && routing().waiting == channel; }

void after_commit_wait(int16_t channel, std::function<void()> then) {
    OutputRouting &r = routing();
    if (!waits_for_commit(channel)) {
        then();
        return;
    }
    r.after_wait.push_back(std::move(then));
}

void hold_output() { ++routing().hold_depth; }
bool output_held() { return routing().hold_depth > 0; }

void release_held_output() {
    // A sink may print again (and deliver): take the list first.
    send_held_output(take_held_output());
}

HeldOutput take_held_output() {
    OutputRouting &r = routing();
    // With no hold in force nothing changes. At depth 2 the count falls to 1 and the caller gets
    // an empty list, while the text stays in held for the outer level.
    if (r.hold_depth == 0 || --r.hold_depth > 0) return {};
    HeldOutput held = std::move(r.held);
    // A moved-from vector has no promised content, so it is emptied explicitly before the next
    // hold.
    r.held.clear();
    return held;
}

// Calls send() directly and not deliver_output(), so this text goes out even if a new hold has
// begun meanwhile.
void send_held_output(const HeldOutput &held) {
    for (const auto &[channel, text] : held) send(channel, text);
}

std::vector<int16_t> discard_held_output() {
    OutputRouting &r = routing();
    std::vector<int16_t> channels;
    if (r.hold_depth == 0 || --r.hold_depth > 0) return channels;
    for (const auto &[channel, text] : r.held) channels.push_back(channel);
    r.held.clear();
    return channels;
}

std::string take_captured_output(int16_t channel) {
    OutputRouting &r = routing();
    auto it = r.captured.find(channel);
    if (it == r.captured.end()) return {};
    std::string text = std::move(it->second);
    r.captured.erase(it);
    return text;
}

void clear_output_routing() {
    OutputRouting &r = routing();
    r.default_sink = nullptr;
    r.sinks.clear();
    r.captured.clear();
    r.hold_depth = 0;
    r.held.clear();
    r.waiting = -1;
    r.waited.clear();
    r.after_wait.clear();
}

}  // namespace bbshost

// flush_output: sends CHANNEL's pending output (to its sink, or the capture).
extern "C" void flush_output(int16_t channel) {
    bbshost::trace_callf("flush_output", "{}", channel);
    bbshost::flush_pending_output(channel);
}
