// channel_events.h - what happens to a channel after the running module
// routine returns: the events posted with post_channel_event, and the
// disconnections asked for by turn_away_user or the host (out of credit).
//
// Both are only queued here; the host's routine-call wrapper
// (modules/routine_call.h) delivers them once the routine has returned, so a
// module never has a routine called, or a user taken away, under its feet.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace bbshost {

struct ChannelEvent {
    int16_t channel;
    int16_t event;
    bool operator==(const ChannelEvent &) const = default;
};

// Queues EVENT for CHANNEL. The same event for the same channel queued again
// before delivery is kept once.
void queue_channel_event(int16_t channel, int16_t event);
// The queued events, oldest first, and empties the queue.
std::vector<ChannelEvent> take_channel_events();
// Forgets the events queued for CHANNEL (the user has gone).
void drop_channel_events(int16_t channel);
bool channel_events_waiting();

// Asks for CHANNEL's user to be disconnected: its status becomes
// SESSION_LEAVING at once (no longer charged, no more routines for it) and the
// request is queued. No effect on a free channel. Returns true when queued.
bool request_disconnect(int16_t channel);
// Sends TEXT to CHANNEL's user, forgets the events queued for the channel
// and asks for its disconnect: how a user the host turns away is let go.
void tell_and_disconnect(int16_t channel, std::string_view text);
// The channels asked for, oldest first, and empties the queue.
std::vector<int16_t> take_disconnect_requests();
bool disconnect_requested(int16_t channel);

// The front end's handler for a disconnect request: it sends the output still
// queued, closes the connection and then ends the session
// (modules/user_flow.h end_session). With no handler the host ends the
// session itself at once (tests, a host without network).
using DisconnectHandler = std::function<void(int16_t channel)>;
void set_disconnect_handler(DisconnectHandler handler);
const DisconnectHandler &disconnect_handler();

// Forgets queued events and requests (tests; host shutdown).
void clear_channel_queues();

}  // namespace bbshost
