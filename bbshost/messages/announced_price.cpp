// announced_price.cpp - the per-minute prices announced at logon, per channel
// (announced_price.h).
#include "bbshost/messages/announced_price.h"

#include <charconv>
#include <map>
#include <variant>

#include "bbshost/core/host_context.h"
#include "bbshost/messages/module_description.h"

namespace bbshost {
namespace {

// A channel without an entry has no announced price, which is not the same as an entry of 0.
struct AnnouncedPrices final : ServiceState {
    std::map<int16_t, int64_t> prices;
};

AnnouncedPrices &announced() { return host_context().get<AnnouncedPrices>(Service::announced_prices); }

}  // namespace

std::optional<int64_t> price_figure(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    const size_t end = text.find_last_not_of(' ');
    text = text.substr(start, end - start + 1);
    // from_chars accepts a minus sign but no plus, so a plus is dropped first: " +250 " is trimmed
    // to "+250" and read as 250.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must reach the end of the text: "12.50" stops at the point and gives nothing, as
    // do a lone "+" and a number past 64 bits.
    if (text.empty() || error != std::errc{} || last != text.data() + text.size()) return std::nullopt;
    return value;
}

void note_price_message(std::string_view message_file, int16_t number,
                        const std::vector<MessageArgument> &arguments, int16_t channel) {
    const ModuleDescription *description = description_of_message_file(message_file);
    if (description == nullptr || !description->price || description->price->message != number) return;
    // The description counts arguments from 1. An argument of 0 wraps round to the largest size_t,
    // which the range check below turns away.
    const size_t index = static_cast<size_t>(description->price->argument) - 1;
    if (channel < 0 || index >= arguments.size()) return;
    std::optional<int64_t> figure;
    if (const auto *n = std::get_if<int16_t>(&arguments[index]))
        figure = *n;
    else
        figure = price_figure(std::get<std::string_view>(arguments[index]));
    // Text that is no whole number, or a negative figure, leaves an earlier figure in place; a
    // valid one replaces it.
    if (figure && *figure >= 0) announced().prices[channel] = *figure;
}

std::optional<int64_t> announced_price(int16_t channel) {
    AnnouncedPrices &ap = announced();
    // Looked up with find, so asking about a channel does not create an entry of 0 for it.
    auto found = ap.prices.find(channel);
    if (found == ap.prices.end()) return std::nullopt;
    return found->second;
}

void forget_announced_price(int16_t channel) { announced().prices.erase(channel); }
void forget_announced_prices() { announced().prices.clear(); }

}  // namespace bbshost
