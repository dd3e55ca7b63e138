/* tariff_report.cpp - a line's tariff for the host's tools (tariff_report.h). */
#include "velko/tools/tariff_report.h"

#include <string.h>

#include "velko/charging/charging_tick.h"
#include "velko/charging/price_plan.h"
#include "velko/charging/rate_lookup.h"
#include "velko/core/module_data.h"
#include "velko/core/record_lookups.h"
#include "velko/core/text_copy.h"

// Works out what a caller of one class pays on a channel group through the coming week and reports
// it to the host. The class is first mapped to the one charged, that class is tested for a bar,
// and the group's rate plan is then copied out step by step with the surcharge added. The plan is
// built in one static buffer, so a later build overwrites an earlier one.
static_assert(static_cast<int>(TARIFF_MAX_STEPS) == static_cast<int>(PRICE_PLAN_MAX_ENTRIES), "a tariff holds the steps of one rate plan");

namespace {

enum { TICKS_PER_MINUTE = 4 };

/* The rate steps of the tariff being reported. */
RatePlan tariff_rates;

}  // namespace

void charged_class(int16_t group, const char *class_name, char *charged) {
    memset(charged, 0, CLASS_TEXT_SIZE);
    copy_text(charged, CLASS_TEXT_SIZE, class_name, CLASS_TEXT_LENGTH);
    // Group 0 is never mapped, so the class copied above stands; the two returns below keep it
    // likewise.
    if (group == 0) return;
    select_record_file(class_map_file);
    ClassMapEntry entry;
    if (get_class_map_entry(&entry, group, class_name) == 0) return;
    if (find_class(entry.dest_class) == nullptr) return;
    memset(charged, 0, CLASS_TEXT_SIZE);
    copy_text(charged, CLASS_TEXT_SIZE, entry.dest_class, CLASS_TEXT_LENGTH);
}

int16_t barred_on(int16_t group, const char *class_name) {
    if (group < 1 || group > GROUP_COUNT) return 0;
    select_record_file(surcharge_file);
    ClassSurcharge record;
    memset(&record, 0, sizeof record);
    copy_text(record.class_name, sizeof record.class_name, class_name, CLASS_TEXT_LENGTH);
    if (get_record(&record, &record, SURCHARGE_KEY_CLASS, GET_EQUAL) == 0) return 0;
    // Group 1 is bit 0 and group 16 is bit 15 (0x8000), so the mask is tested as unsigned.
    uint16_t bit = static_cast<uint16_t>(1u << (group - 1));
    return (static_cast<uint16_t>(record.group_mask) & bit) != 0 ? 1 : 0;
}

int16_t build_tariff(int16_t group, const char *class_name, TariffHead *head, TariffStep *steps,
                     int16_t capacity) {
    memset(head, 0, sizeof *head);
    if (capacity < 2 || capacity > static_cast<int16_t>(TARIFF_MAX_STEPS)) return 0;
    memset(steps, 0, sizeof(TariffStep) * static_cast<size_t>(capacity));
    head->group = group;
    charged_class(group, class_name, head->class_name);
    // The bar is tested on the mapped class, and a barred line still gets its steps.
    head->status = barred_on(group, head->class_name) != 0 ? TARIFF_BARRED : TARIFF_CHARGED;

    PlanStart start;
    read_plan_start(&start);
    int16_t count = build_rate_plan(group, rate_in_force(group), &start, &tariff_rates, capacity);
    if (count == 0) return 0;
    const int16_t surcharge = class_surcharge(head->class_name);
    for (int16_t i = 0; i < count; ++i) {
        const PricePlanEntry *from = &tariff_rates.steps[i];
        TariffStep *step = &steps[i];
        step->day = from->day;
        step->minute = from->minute;
        // The last step of a cut plan carries no price: its rate and surcharge stay 0 from the
        // clearing above.
        if (tariff_rates.cut != 0 && i == count - 1) {
            step->per_minute = TARIFF_UNKNOWN;
        } else {
            step->rate = from->figure;
            step->surcharge = surcharge;
            // Rate 100 with surcharge 25 gives 4 * 125 = 500; the sum is taken in 32 bits, as two
            // large figures can pass the 16-bit range.
            step->per_minute = TICKS_PER_MINUTE * (from->figure + static_cast<int32_t>(surcharge));
        }
    }
    return count;
}

void tariff_routine(int16_t group, const char *class_name) {
    TariffHead head;
    TariffStep steps[TARIFF_MAX_STEPS];
    int16_t count = build_tariff(group, class_name, &head, steps, TARIFF_MAX_STEPS);
    if (count > 0) report_tariff(&head, count, steps);
}
