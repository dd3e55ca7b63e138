// announced_price.h - the per-minute price a module announced to the caller on
// a channel at logon. The module's description names the message and the
// argument that carry the figure ([price] in the .MDF); when that message is
// printed for a channel, the figure is kept for it until the session ends.
// The host knows nothing else of the module: with no [price] in the
// description nothing is ever kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bbshost/messages/message_text.h"

namespace bbshost {

struct ModuleDescription;

// The whole number TEXT holds, blanks around it allowed (a module may pad
// the figure, e.g. "%5.0f"); nothing for anything else or past 64 bits.
std::optional<int64_t> price_figure(std::string_view text);

// Called for every message formatted from MESSAGE_FILE for CHANNEL: keeps
// the figure when the file's module declares NUMBER as its price message and
// the argument holds a whole number of 0 or more.
void note_price_message(std::string_view message_file, int16_t number,
                        const std::vector<MessageArgument> &arguments, int16_t channel);

// The figure announced on CHANNEL since its user logged on, if any.
std::optional<int64_t> announced_price(int16_t channel);

// Forgets CHANNEL's figure (the user logs on anew, or the session ends).
void forget_announced_price(int16_t channel);
// Forgets every figure (tests; the host at start and shutdown).
void forget_announced_prices();

}  // namespace bbshost
