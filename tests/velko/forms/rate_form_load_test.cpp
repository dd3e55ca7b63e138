// rate_form_load_test.cpp - the rate form's load of a stored schedule reads
// that rate's entries and stops at the first entry of another rate, whatever
// follows in the file, and fills the same cells as a walk to the end would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "form_session.h"
#include "velko/forms/form_templates.h"
#include "velko/forms/rate_form.h"

using velko_test::answer_string;
using velko_test::calls_named;
using velko_test::FormSession;
using velko_test::rate_entry;
using velko_test::VelkoOptions;

namespace {

enum { SUN, MON, TUE, WED, THU, FRI, SAT };

TEST(RateFormLoad, ReadsOnlyTheRatesOwnEntriesAndFillsTheSameCells) {
    struct Case {
        const char *what;
        int rate;
        std::vector<RateEntry> own;  // the rate's entries, in storing order
        std::vector<std::pair<int, std::string>> cells;
    };
    const std::vector<Case> cases = {
        {"the lowest rate, every other schedule after it", 2,
         {rate_entry(1, SUN, "08:00", 2), rate_entry(4, WED, "18:30", 2),
          rate_entry(4, WED, "19:00", 2)},  // the last read fills the cell
         {{rate_form_time_field(1, SUN), "08:00:00"}, {rate_form_time_field(4, WED), "19:00:00"}}},
        {"a rate between others", 40,
         {rate_entry(16, SAT, "23:59", 40), rate_entry(17, MON, "07:00", 40)},  // 17: passed over
         {{rate_form_time_field(16, SAT), "23:59:00"}}},
        {"the highest rate", 32500, {rate_entry(2, TUE, "06:00", 32500)},
         {{rate_form_time_field(2, TUE), "06:00:00"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelkoOptions options;
        // Many schedules of other rates, stored before and after the rate's
        // own entries, on every side of it in key order.
        for (int rate : {1, 3, 39}) {
            for (int i = 0; i < 60; ++i)
                options.seed.rates.push_back(rate_entry(1 + i % 16, i % 7, "05:00", rate));
        }
        for (const RateEntry &e : c.own) options.seed.rates.push_back(e);
        for (int rate : {41, 32499}) {
            for (int i = 0; i < 60; ++i)
                options.seed.rates.push_back(rate_entry(1 + i % 16, i % 7, "05:30", rate));
        }
        FormSession session(options);
        session.host->trace(true);
        session.host->take_trace();
        session.open("R E " + std::to_string(c.rate));
        const std::vector<std::string> trace = session.host->take_trace();

        std::vector<std::string> expected(113, "00:00:00");
        char rate_text[8];
        std::snprintf(rate_text, sizeof rate_text, "%5d", c.rate);
        expected[0] = rate_text;
        for (const auto &[field, text] : c.cells) expected[static_cast<size_t>(field)] = text;
        EXPECT_EQ(FormSession::answer_area(),
                  answer_string(rate_form_template.chars, expected,
                                static_cast<size_t>(form_answer_size)));
        // One step per entry of the rate after the first, and the one that
        // reaches the next rate (or the end of the key).
        EXPECT_EQ(calls_named(trace, "query_record").size(), c.own.size());
        EXPECT_LE(calls_named(trace, "get_record_at").size(), c.own.size() + 1);
    }
}

}  // namespace
