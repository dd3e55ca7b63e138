// price_plan_text.h - what a caller reads of their line's price plan: the
// price now with the next change ("20 credits per minute until 18:00, then
// 12."), and the table of the week ahead by time of day. A moment is given
// as HH:MM when it falls today, with its weekday on the six dates after
// ("Tue 08:00"), and as "next Mon 08:00" on today's weekday a week on. The
// weekday is the date's own (a holiday keeps its name). NOW is a moment of
// the plan (PricePlan::minute_of). Texts end lines with '\n' and hold no
// escape sequences.
#pragma once

#include <string>

#include "bbshost/prices/price_plan.h"

namespace bbshost {

// "Sun", "Mon", ... for 0 (Sunday) .. 6.
std::string day_name(int day);

// The price in force at NOW and the next change, as one sentence without a
// line end:
//   "20 credits per minute until 18:00, then 12."
//   "8 credits per minute until Mon 08:00, then 20."
//   "20 credits per minute, the same all week."
//   "20 credits per minute until Tue 08:00; not known after that."
//   "The price from now on is not known."
std::string price_sentence(const PricePlan &plan, int now);

// The table of the week ahead from NOW: one row per band of one price, from
// now to the same minute a week on.
//   Prices on this line through the week ahead (credits per minute)
//     From           To                 Price
//     now            18:00                 20
//     18:00          Tue 08:00             12
//     ...
// On a window narrower than the rows (COLUMNS under 41) the price column
// is narrowed so that a row still fits on one line.
std::string price_table(const PricePlan &plan, int now, int columns = 80);

// What the P command shows: the price now and the table; with no PLAN, that
// none is known for the line.
std::string price_plan_view(const PricePlan *plan, int now, int columns = 80);

}  // namespace bbshost
