// price_plan_book.cpp - price plans per channel and what their callers are
// told (price_plan_book.h).
#include "bbshost/prices/price_plan_book.h"

#include <fmt/format.h>

#include "bbshost/core/host_context.h"
#include "bbshost/prices/price_plan_text.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// The book in its slot of the host context.
struct PricePlans final : ServiceState {
    PricePlanBook book;
};

// Minutes since 1970-01-01 00:00 of the local date and time of day of the
// plan's day 0 plus MINUTE.
int64_t local_minute(const CivilTime &now, const PricePlan &plan, int minute) {
    CivilTime midnight = now;
    midnight.hour = midnight.minute = midnight.second = 0;
    return civil_seconds(midnight) / 60 + (minute - plan.minute_of(midnight));
}

}  // namespace

std::string PricePlanBook::keep(int16_t channel, PricePlan plan, const CivilTime &now) {
    const int at = plan.minute_of(now);
    Told told;
    told.figure = plan.figure_at(at);
    if (const std::optional<PriceStep> next = plan.next_change(at)) {
        told.next_at = local_minute(now, plan, next->minute);
        told.next_figure = next->figure;
    }
    const std::string sentence = price_sentence(plan, at);
    auto found = plans_.find(channel);
    std::string text;
    if (found == plans_.end())
        text = "On this line: " + sentence;
    else if (found->second.told.figure != told.figure)
        text = "The price on your line has changed: " + sentence;
    else if (found->second.told != told)
        text = "The prices ahead on your line have changed: " + sentence;
    std::string held = found != plans_.end() ? found->second.held : std::string();
    if (!text.empty()) held = text;
    if (!held.empty()) holding_.insert(channel);
    plans_.insert_or_assign(channel, Kept{std::move(plan), told, held});
    if (!output_held()) deliver_held();
    return text;
}

const PricePlan *PricePlanBook::plan_of(int16_t channel) const {
    auto found = plans_.find(channel);
    return found == plans_.end() ? nullptr : &found->second.plan;
}

void PricePlanBook::forget(int16_t channel) {
    plans_.erase(channel);
    holding_.erase(channel);
}

bool PricePlanBook::holding(int16_t channel) const {
    auto found = plans_.find(channel);
    return found != plans_.end() && !found->second.held.empty();
}

int PricePlanBook::deliver_held() {
    int sent = 0;
    for (auto it = holding_.begin(); it != holding_.end();) {
        const int16_t channel = *it;
        auto found = plans_.find(channel);
        if (found == plans_.end() || found->second.held.empty()) {
            it = holding_.erase(it);
            continue;
        }
        const int16_t status = valid_channel(channel) ? session_of(channel).status : int16_t{SESSION_FREE};
        if (!is_logged_on(status) || status == SESSION_IN_FORM) {
            ++it;  // in a form (or not on yet): later
            continue;
        }
        const std::string text = "\n" + found->second.held + "\n";
        found->second.held.clear();
        it = holding_.erase(it);
        deliver_output(channel, text);
        ++sent;
    }
    return sent;
}

PricePlanBook &price_plan_book() { return host_context().get<PricePlans>(Service::price_plans).book; }

CivilTime plan_clock_now() { return host_clock().moment().local; }

}  // namespace bbshost
