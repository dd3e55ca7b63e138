// price_plan_book.h - the price plans modules announced, one per channel,
// and what their callers are told of them.
//
// A plan is kept from its announcement until the channel's session ends (or
// its user logs on anew); a plan announced again for the channel replaces
// it. What the caller is told, on their line:
//   - the first plan of the session: "On this line: 20 credits per minute
//     until 18:00, then 12.";
//   - a later plan whose price now differs from the one last told: "The price
//     on your line has changed: 12 credits per minute until Tue 08:00, then
//     20.";
//   - a later plan with the same price now but another next change (a
//     schedule saved meanwhile): "The prices ahead on your line have changed:
//     20 credits per minute until 19:00, then 12.";
//   - nothing for a later plan that says what the caller was told already.
// The host itself never tells a change by its own clock: the module that
// charges knows when its price changes and announces the plan again then, so
// what a caller is told agrees with what they are charged.
//
// When a text goes out: never in the middle of a module routine, whose output
// may yet be withheld (the text is true whatever becomes of the routine's
// writes), but once the routine has ended (routine_call.h), after what it
// sent; never in the middle of a full-screen form: while the caller is in a
// form the text is held (a newer one replaces it) and goes out once the form
// has ended.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "bbshost/clock/host_clock.h"
#include "bbshost/prices/price_plan.h"

namespace bbshost {

class PricePlanBook {
public:
    // Keeps PLAN for CHANNEL in place of any plan it had, announced at NOW
    // (a local date and time of day), and queues what the caller is to be
    // told of it (see above); sends it at once when no routine is running.
    // Returns that text, without its line ends; empty when there is none.
    std::string keep(int16_t channel, PricePlan plan, const CivilTime &now);
    // The plan of CHANNEL; null when none is kept.
    const PricePlan *plan_of(int16_t channel) const;
    // Forgets CHANNEL's plan and any text held for it.
    void forget(int16_t channel);

    // Sends the texts queued for callers who are not in a form (the
    // routine-call wrapper calls it once a routine has ended). Returns the
    // number sent.
    int deliver_held();
    // True while a text waits for CHANNEL.
    bool holding(int16_t channel) const;

private:
    // What a caller was told last: the price then and the next change.
    struct Told {
        std::optional<int32_t> figure;
        std::optional<int64_t> next_at;  // the next change, minutes since 1970-01-01 00:00 local
        std::optional<int32_t> next_figure;
        bool operator==(const Told &) const = default;
    };
    struct Kept {
        PricePlan plan;
        Told told;
        std::string held;  // the text to send, "" when none
    };

    std::map<int16_t, Kept> plans_;
    std::set<int16_t> holding_;  // channels of plans_ with a text to send
};

// The current host's book of price plans (the binding and the front end),
// kept in its host context until the context closes.
PricePlanBook &price_plan_book();

// The local date and time of day the modules see now (inside a routine, the
// routine's one moment).
CivilTime plan_clock_now();

}  // namespace bbshost
