// price_plan_book.h - the price plans modules announced, one per channel, and
// the watch that tells callers when their price changes.
//
// A plan is kept from its announcement until the channel's session ends (or
// its user logs on anew). While any plan is kept, a host timer runs at the
// start of every minute of the host clock: it reads the host's day of the
// week and time of day (the services the modules use) and tells each caller
// whose price in force differs from the price they were last told, on their
// line: "The price on your line has changed: 12 credits per minute until Tue
// 08:00, then 20." A caller in a full-screen form is told once the form is
// over; a price that is not known is never announced. Minutes the clock
// jumps over are not lost: the price is compared, not the minute.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "bbshost/loop/event_loop.h"
#include "bbshost/prices/price_plan.h"

namespace bbshost {

class PricePlanBook {
public:
    // Keeps PLAN for CHANNEL in place of any plan it had, as told at NOW (a
    // minute of the week): the caller has just been told the price then.
    // Starts the minute watch on the host loop when it does not run.
    void keep(int16_t channel, PricePlan plan, int now);
    // The plan of CHANNEL; null when none is kept.
    const PricePlan *plan_of(int16_t channel) const;
    // Forgets CHANNEL's plan; the watch stops with the last plan.
    void forget(int16_t channel);
    // Forgets every plan and stops the watch.
    void forget_all();

    // One look at the clock, as the minute watch takes it: tells each caller
    // whose price changed. Returns the number told.
    int tell_changes();
    bool watching() const { return timer_ != 0; }

private:
    struct Kept {
        PricePlan plan;
        std::optional<int32_t> told;  // the price the caller was last told
    };
    void arm();
    void disarm();

    std::map<int16_t, Kept> plans_;
    EventLoop *loop_ = nullptr;  // the loop the watch's timer is on
    EventLoop::TimerId timer_ = 0;
};

// The host's one book of price plans (the binding and the front end).
PricePlanBook &price_plan_book();

// The minute of the week now, from the host's day_of_week and time_now.
int week_minute_now();

}  // namespace bbshost
