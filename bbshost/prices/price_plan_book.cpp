// price_plan_book.cpp - price plans per channel and the minute watch
// (price_plan_book.h).
#include "bbshost/prices/price_plan_book.h"

#include <fmt/format.h>

#include "bbshost/prices/price_plan_text.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"
#include "velko/host/session.h"

namespace bbshost {

void PricePlanBook::keep(int16_t channel, PricePlan plan, int now) {
    const std::optional<int32_t> told = plan.figure_at(now);
    plans_.insert_or_assign(channel, Kept{std::move(plan), told});
    arm();
}

const PricePlan *PricePlanBook::plan_of(int16_t channel) const {
    auto found = plans_.find(channel);
    return found == plans_.end() ? nullptr : &found->second.plan;
}

void PricePlanBook::forget(int16_t channel) {
    plans_.erase(channel);
    if (plans_.empty()) disarm();
}

void PricePlanBook::forget_all() {
    plans_.clear();
    disarm();
}

int PricePlanBook::tell_changes() {
    const int now = week_minute_now();
    int told = 0;
    for (auto &[channel, kept] : plans_) {
        const std::optional<int32_t> figure = kept.plan.figure_at(now);
        if (!figure || figure == kept.told || !valid_channel(channel)) continue;
        const int16_t status = session_of(channel).status;
        if (status != SESSION_MENU && status != SESSION_IN_MODULE) continue;  // in a form: later
        deliver_output(channel, fmt::format("\nThe price on your line has changed: {}\n",
                                            price_sentence(kept.plan, now)));
        kept.told = figure;
        ++told;
    }
    return told;
}

void PricePlanBook::arm() {
    EventLoop *loop = host_loop();
    if (timer_ != 0 && loop == loop_) return;
    if (!loop) return;
    loop_ = loop;
    // To the start of the next minute of the time of day the modules see
    // (time_now keeps seconds / 2, so this lands at or just after it).
    const int second = (time_now() & 0x1f) * 2;
    timer_ = loop->add_timer_seconds(60 - second, [this] {
        timer_ = 0;
        tell_changes();
        if (!plans_.empty()) arm();
    });
}

void PricePlanBook::disarm() {
    if (timer_ != 0 && loop_ == host_loop() && loop_) loop_->cancel_timer(timer_);
    timer_ = 0;
    loop_ = nullptr;
}

PricePlanBook &price_plan_book() {
    static PricePlanBook book;
    return book;
}

int week_minute_now() {
    const uint16_t packed = time_now();
    return week_minute(day_of_week(), (packed >> 11) * 60 + ((packed >> 5) & 0x3f));
}

}  // namespace bbshost
