// tariff_test.cpp - the host's side of a module's tariff report: what a
// tariff may not be, the binding's refusals when nobody asks, and the grid
// and cost of a tariff whose end is not known.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/tools/module_tools_service.h"
#include "bbshost/tools/week_grid.h"

namespace bbshost {
namespace {

// Builds tariffs by hand from head() and step() and gives them to the host's code with no module
// behind them. The Tariff constructor throws std::invalid_argument for a head or steps that break
// its rules; one that passes is read by call_cost, week_grid_text and class_price_text. The report
// functions are called with no request open, answer 0 and leave their reasons in host_failures().
// Step days count from the day asked, so day 0 is that Monday, and minutes count from midnight.
TariffHead head(int16_t group, int16_t status = TARIFF_CHARGED, const char *name = "VIP") {
    TariffHead h;
    std::memset(&h, 0, sizeof h);
    h.group = group;
    h.status = status;
    std::memcpy(h.class_name, name, std::strlen(name));
    return h;
}

// The default -2 means that no price was given, and the price becomes 4 * (rate + surcharge): rate
// 4 with surcharge 1 gives 20. Any other value, such as TARIFF_UNKNOWN, is passed on unchanged.
TariffStep step(int day, int minute, int rate, int surcharge = 0, int per_minute = -2) {
    return {int16_t(day), int16_t(minute), rate, surcharge, per_minute == -2 ? 4 * (rate + surcharge) : per_minute};
}

// The tariffs here are asked on Monday 2024-03-04.
const CivilTime kMonday = *parse_moment("2024-03-04 10:00:00");

TEST(Tariff, RefusesWhatIsNoTariff) {
    TariffHead unterminated = head(1);
    // Fills the whole name, so no zero byte is left to end it; head() clears the struct first and
    // leaves one after a short name.
    std::memset(unterminated.class_name, 'A', sizeof unterminated.class_name);
    // These 129 steps all have the same moment, so they break the order rule too; the message
    // expected is the one about the count.
    const std::vector<TariffStep> too_many(TARIFF_MAX_STEPS + 1, step(0, 0, 4));
    struct Case {
        TariffHead head;
        std::vector<TariffStep> steps;
        const char *fault;
    } cases[] = {
        {head(1), {}, "1 to 128 steps, not 0"},
        {head(1), too_many, "1 to 128 steps, not 129"},
        {head(1, 3), {step(0, 0, 4)}, "status 3"},
        {unterminated, {step(0, 0, 4)}, "no terminator"},
        {head(1), {step(8, 0, 4)}, "step 1: day 8 minute 0 is no moment of the week ahead"},
        {head(1), {step(-1, 0, 4)}, "step 1: day -1 minute 0"},
        {head(1), {step(1, 1440, 4)}, "step 1: day 1 minute 1440"},
        {head(1), {step(0, 0, -1)}, "step 1: rate -1"},
        {head(1), {step(0, 0, 0, 0, TARIFF_UNKNOWN)}, "step 1: the price now is not known"},
        {head(1), {step(0, 0, 4), step(0, 60, 0, 0, TARIFF_UNKNOWN), step(0, 90, 4)}, "step 3: comes after"},
        {head(1), {step(0, 600, 4), step(1, 600, 2), step(0, 720, 3)}, "step 3: day 0 minute 720 is not after"},
        {head(1), {step(0, 600, 4), step(0, 600, 2)}, "step 2: day 0 minute 600 is not after"},
        {head(1), {step(0, 600, 4), step(7, 600, 2)}, "step 2: day 7 minute 600 is a week or more after"},
    };
    for (const Case &c : cases) {
        try {
            Tariff tariff(c.head, c.steps, kMonday);
            // Not fatal, so the remaining cases still run when one tariff is wrongly accepted.
            ADD_FAILURE() << "taken: " << c.fault;
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
    // Up to the same weekday a week on, before the minute asked at.
    EXPECT_NO_THROW(Tariff(head(1), std::vector<TariffStep>{step(0, 1200, 4), step(7, 480, 2)}, kMonday));
}

TEST(Tariff, ReportsNobodyAskedForAreRefused) {
    const ScopedHostContext context;
    // Emptied first, so that the count of 3 below covers this test's calls alone.
    clear_host_failures();
    const TariffHead h = head(1);
    const TariffStep s = step(0, 0, 4);
    EXPECT_EQ(report_tariff(&h, 1, &s), 0);
    EXPECT_EQ(report_finding("a finding"), 0);
    const ModuleTools tools{};
    EXPECT_EQ(offer_module_tools(1, &tools), 0);  // no module is starting
    // Fatal, because the lines below index the list, in the order of the calls.
    ASSERT_EQ(host_failures().size(), 3u);
    EXPECT_EQ(host_failures()[0], "report_tariff: no tariff was asked for");
    EXPECT_EQ(host_failures()[1], "report_finding: no findings were asked for");
    EXPECT_EQ(host_failures()[2], "offer_module_tools: 1 is not the number of the module starting");
    clear_host_failures();
}

TEST(Tariff, GridAndCostWhereTheEndIsNotKnown) {
    // From Monday 10:00 rate 4, from 12:00 not known.
    const Tariff tariff(head(3), std::vector<TariffStep>{step(0, 600, 4, 1), step(0, 720, 0, 0, TARIFF_UNKNOWN)},
                        kMonday);
    const CivilTime at = *parse_moment("2024-03-04 11:30:00");
    // The call would run from 11:30 to 12:30, but the price is known up to minute 720, which is
    // 12:00. That leaves 720 - 690 = 30 minutes at 20 credits, a total of 600, and no part for the
    // rest.
    const CallCost cost = call_cost(tariff, at, 60);
    ASSERT_EQ(cost.parts.size(), 1u);
    EXPECT_EQ(cost.parts[0].minutes, 30);
    EXPECT_EQ(cost.total, 30 * 20);
    EXPECT_EQ(cost.known_minutes, 30);
    EXPECT_THROW(call_cost(tariff, at, 0), std::invalid_argument);
    const std::string grid = week_grid_text(tariff, *parse_moment("2024-03-04 10:00:00"));
    // Of the seven day columns Monday is the second. It shows the rate 4 without the surcharge;
    // the other days lie past the step whose price is not known.
    EXPECT_NE(grid.find("  10:00  12:00        ?      4      ?      ?      ?      ?      ?\n"), std::string::npos)
        << grid;
    EXPECT_NE(class_price_text(tariff, "VIP", at).find("rate 4 + surcharge 1, 20 credits per minute, until Mon "
                                                         "12:00; not known after that."),
              std::string::npos);
}

}  // namespace
}  // namespace bbshost
