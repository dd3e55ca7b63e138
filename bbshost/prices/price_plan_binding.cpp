// price_plan_binding.cpp - announce_price_plan, the service through which a
// module hands the host a caller's price plan (session.h). The plan is
// checked and kept in the price plan book, which tells the caller what is
// new to them (price_plan_book.h). A plan that is no plan is refused with a
// console line naming the fault, and nothing is kept.
#include <fmt/format.h>

#include <stdexcept>

#include "bbshost/core/host_core.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

extern "C" int16_t announce_price_plan(int16_t channel, int16_t count, const PricePlanEntry *entries) {
    bbshost::trace_callf("announce_price_plan", "{} {}", channel, count);
    using bbshost::host_fail;
    if (!bbshost::valid_channel(channel) || !bbshost::is_logged_on(bbshost::session_of(channel).status)) {
        host_fail(fmt::format("announce_price_plan: nobody is logged on to channel {}", channel));
        return 0;
    }
    if (entries == nullptr) {
        host_fail(fmt::format("announce_price_plan: channel {}: no steps given", channel));
        return 0;
    }
    if (count < 1 || count > PRICE_PLAN_MAX_ENTRIES) {
        host_fail(fmt::format("announce_price_plan: channel {}: {} steps; expected 1 to {}", channel, count,
                              int(PRICE_PLAN_MAX_ENTRIES)));
        return 0;
    }
    try {
        const bbshost::CivilTime now = bbshost::plan_clock_now();
        bbshost::PricePlan plan({entries, static_cast<std::size_t>(count)}, now);
        bbshost::price_plan_book().keep(channel, std::move(plan), now);
    } catch (const std::invalid_argument &e) {
        host_fail(fmt::format("announce_price_plan: channel {}: {}", channel, e.what()));
        return 0;
    }
    return 1;
}
