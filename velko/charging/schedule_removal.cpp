/* schedule_removal.cpp - removing a rate's schedule entries
 * (schedule_removal.h). */
#include "velko/charging/schedule_removal.h"

#include "velko/charging/price_plan.h"
#include "velko/core/module_data.h"
#include "velko/core/record_deletion.h"

namespace {

// Passed to the deletion loop as its callback; the cast relies on the buffer given there being a
// RateEntry.
void mark_entry_group(const void *record) { mark_plan_group(static_cast<const RateEntry *>(record)->group); }

}  // namespace

int16_t delete_rate_entries(int16_t rate) {
    int16_t key = rate;
    // With the option off, marks would be cleared without any announcement, so the entries need
    // not be read.
    if (price_plan_option == 0) return delete_found_records(&key, RATE_KEY_RATE, GET_EQUAL);
    RateEntry entry;
    return delete_found_records_seen(&key, RATE_KEY_RATE, GET_EQUAL, &entry, sizeof entry, mark_entry_group);
}
