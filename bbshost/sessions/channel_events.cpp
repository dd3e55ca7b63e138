// channel_events.cpp - the queues of channel_events.h and the module services
// post_channel_event and turn_away_user.
#include "bbshost/sessions/channel_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdarg>

#include "bbshost/core/host_core.h"
#include "bbshost/messages/message_service.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

std::vector<ChannelEvent> g_events;
std::vector<int16_t> g_disconnects;
DisconnectHandler g_disconnect_handler;

}  // namespace

void queue_channel_event(int16_t channel, int16_t event) {
    const ChannelEvent e{channel, event};
    if (std::find(g_events.begin(), g_events.end(), e) == g_events.end()) g_events.push_back(e);
}

std::vector<ChannelEvent> take_channel_events() {
    std::vector<ChannelEvent> events;
    events.swap(g_events);
    return events;
}

void drop_channel_events(int16_t channel) {
    std::erase_if(g_events, [channel](const ChannelEvent &e) { return e.channel == channel; });
}

bool channel_events_waiting() { return !g_events.empty(); }

bool request_disconnect(int16_t channel) {
    if (!valid_channel(channel)) return false;
    SessionRecord &session = session_of(channel);
    if (session.status == SESSION_FREE) return false;
    session.status = SESSION_LEAVING;
    if (std::find(g_disconnects.begin(), g_disconnects.end(), channel) == g_disconnects.end())
        g_disconnects.push_back(channel);
    return true;
}

std::vector<int16_t> take_disconnect_requests() {
    std::vector<int16_t> channels;
    channels.swap(g_disconnects);
    return channels;
}

bool disconnect_requested(int16_t channel) {
    return std::find(g_disconnects.begin(), g_disconnects.end(), channel) != g_disconnects.end();
}

void set_disconnect_handler(DisconnectHandler handler) { g_disconnect_handler = std::move(handler); }
const DisconnectHandler &disconnect_handler() { return g_disconnect_handler; }

void clear_channel_queues() {
    g_events.clear();
    g_disconnects.clear();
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
    pending_output(channel) += text;
    flush_pending_output(channel);
    drop_channel_events(channel);
    request_disconnect(channel);
}

}
