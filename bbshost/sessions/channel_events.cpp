// channel_events.cpp - the queues of channel_events.h and the module services
// post_channel_event and turn_away_user.
#include "bbshost/sessions/channel_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdarg>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/message_service.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

// Keeps one host's queued channel events and disconnect requests until they are taken for
// delivery. The queues live in the host's context, so each function works on the current host.
// Module calls enter through post_channel_event and turn_away_user, which check the channel and
// then use the queue functions above them.
struct ChannelQueues final : ServiceState {
    std::vector<ChannelEvent> events;
    std::vector<int16_t> disconnects;
    DisconnectHandler disconnect_handler;
};

ChannelQueues &queues() { return host_context().get<ChannelQueues>(Service::events); }

}  // namespace

void queue_channel_event(int16_t channel, int16_t event) {
    const ChannelEvent e{channel, event};
    std::vector<ChannelEvent> &events = queues().events;
    if (std::find(events.begin(), events.end(), e) == events.end()) events.push_back(e);
}

std::vector<ChannelEvent> take_channel_events() {
    std::vector<ChannelEvent> events;
    // The swap empties the queue before the caller handles anything, so an event posted during
    // delivery waits for the next take instead of changing the list being walked.
    events.swap(queues().events);
    return events;
}

void drop_channel_events(int16_t channel) {
    std::erase_if(queues().events, [channel](const ChannelEvent &e) { return e.channel == channel; });
}

bool channel_events_waiting() { return !queues().events.empty(); }

bool request_disconnect(int16_t channel) {
    if (!valid_channel(channel)) return false;
    SessionRecord &session = session_of(channel);
    if (session.status == SESSION_FREE) return false;
    session.status = SESSION_LEAVING;
    std::vector<int16_t> &disconnects = queues().disconnects;
    // A repeated request also returns true but is queued once.
    if (std::find(disconnects.begin(), disconnects.end(), channel) == disconnects.end()) disconnects.push_back(channel);
    return true;
}

void tell_and_disconnect(int16_t channel, std::string_view text) {
    pending_output(channel) += text;
    flush_pending_output(channel);
    drop_channel_events(channel);
    request_disconnect(channel);
}

std::vector<int16_t> take_disconnect_requests() {
    std::vector<int16_t> channels;
    channels.swap(queues().disconnects);
    return channels;
}

bool disconnect_requested(int16_t channel) {
    const std::vector<int16_t> &disconnects = queues().disconnects;
    // True just until the requests are taken; the session's SESSION_LEAVING status is not reset by
    // taking them.
    return std::find(disconnects.begin(), disconnects.end(), channel) != disconnects.end();
}

void set_disconnect_handler(DisconnectHandler handler) { queues().disconnect_handler = std::move(handler); }
const DisconnectHandler &disconnect_handler() { return queues().disconnect_handler; }

// The disconnect handler stays installed.
void clear_channel_queues() {
    ChannelQueues &q = queues();
    q.events.clear();
    q.disconnects.clear();
}

}  // namespace bbshost

using namespace bbshost;

extern "C" {

void post_channel_event(int16_t channel, int16_t event) {
    trace_callf("post_channel_event", "{} {}", channel, event);
    if (!valid_channel(channel)) return;
    queue_channel_event(channel, event);
}

void turn_away_user(int number, ...) {
    trace_callf("turn_away_user", "{}", number);
    std::string text;
    if (number < 0 || number > INT16_MAX) {
        host_fail(fmt::format("turn_away_user {}: expected a message number from 0 to {}", number,
                              INT16_MAX));
    } else {
        va_list args;
        va_start(args, number);
        text = format_message_v(static_cast<int16_t>(number), args);
        va_end(args);
    }
    const int16_t channel = current_channel;
    if (!valid_channel(channel) || !is_logged_on(session_of(channel).status)) return;
    tell_and_disconnect(channel, text);
}

}
