/* logon.cpp - the logon routine (logon.h). */
#include "velko/charging/logon.h"

#include <stdio.h>
#include <string.h>

#include "velko/charging/charging_tick.h"
#include "velko/charging/price_plan.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"
#include "velko/core/record_lookups.h"
#include "velko/core/substates.h"
#include "velko/core/text_copy.h"

namespace {

// Three values of -32768 give -294912, the longest figure at seven characters, so the text is
// never cut.
enum { FIGURE_TEXT_SIZE = 32 };

int16_t channel_group(void) { return channel_groups[current_channel]; }

/* The surcharge the tick charges the user's class, as current_account holds
 * it now: class_table's, not the VELKOCS.DAT record's. The two differ for a
 * class past the table's 15 entries, which the tick charges the rate alone,
 * and after another process changed the file; the notice and the price plan
 * tell what the tick charges. */
int16_t charged_surcharge(void) { return class_surcharge(current_account->class_name); }

/* Looks the user's class, as current_account holds it now, up in
 * VELKOCS.DAT into RECORD (cleared first; all zero when not found). */
int16_t find_surcharge_record(ClassSurcharge *record) {
    // The file has to be selected before the read. RECORD serves as both key and result, so the
    // class name is put in first and a hit overwrites it with the stored record.
    select_record_file(surcharge_file);
    memset(record, 0, sizeof *record);
    copy_text(record->class_name, sizeof record->class_name, current_account->class_name,
              CLASS_TEXT_LENGTH);
    return get_record(record, record, SURCHARGE_KEY_CLASS, GET_EQUAL);
}

int16_t remap_phase(void) {
    int16_t group = channel_group();
    select_record_file(class_map_file);
    ClassMapEntry entry;
    int16_t found = get_class_map_entry(&entry, group, current_account->class_name);
    if (found != 0 && group != 0) {
        set_user_class(current_account, CLASS_CHANGE_SESSION_ONLY, entry.dest_class,
                       CLASS_CHANGE_LOGGED, current_account->account_word);
        current_user->substate = LOGON_PHASE_NOTICE;
        return 1;
    }
    ClassSurcharge record;
    found = find_surcharge_record(&record);
    if (found == 0 && rate_in_force(group) < 1) {
        announce_logon_price_plan(charged_surcharge());
        return 0;
    }
    current_user->substate = LOGON_PHASE_NOTICE;
    post_channel_event(current_channel, CHANNEL_EVENT_STATUS);
    return 1;
}

/* Message 25 with the per-minute figure, when the rate or the surcharge is 1
 * or more and option 3 is yes. */
void give_rate_notice(int16_t rate, int16_t surcharge) {
    if (rate < 1 && surcharge < 1) return;
    if (show_logon_rate == 0) return;
    char figure[FIGURE_TEXT_SIZE];
    format_minute_figure(rate, surcharge, logon_rate_offset, figure, sizeof figure);
    print_message(MSG_RATE_NOTICE, VELKO_VERSION_TEXT, figure);
    flush_output(current_channel);
    post_channel_event(current_channel, CHANNEL_EVENT_STATUS);
}

int16_t notice_phase(void) {
    int16_t group = channel_group();
    ClassSurcharge record;
    int16_t found = find_surcharge_record(&record);
    if (found != 0 && group >= 1 && group <= GROUP_COUNT) {
        uint16_t bit = static_cast<uint16_t>(1u << (group - 1));
        if ((static_cast<uint16_t>(record.group_mask) & bit) != 0) {
            turn_away_user(MSG_TURNED_AWAY, VELKO_VERSION_TEXT);
            return 0;
        }
    }
    /* The record gives the bar; the figure takes the surcharge charged. */
    int16_t surcharge = charged_surcharge();
    give_rate_notice(rate_in_force(group), surcharge);
    announce_logon_price_plan(surcharge);
    return 0;
}

}  // namespace

void format_minute_figure(int16_t rate, int16_t surcharge, int16_t offset, char *text,
                          int size) {
    memset(text, 0, static_cast<size_t>(size));
    // Four ticks of 15 seconds make a minute: rate 5, surcharge 10 and offset 3 give 20 + 40 + 3 =
    // 63, padded to five characters.
    double figure = rate * 4.0 + static_cast<double>(surcharge) * 4 + offset;
    snprintf(text, static_cast<size_t>(size), "%5.0f", figure);
}

int16_t logon_routine(void) {
    // Selected before either phase runs, so that messages 25 and 26 are taken from the module's
    // own file.
    select_message_file(velko_message_file);
    switch (current_user->substate) {
        case LOGON_PHASE_REMAP:
            return remap_phase();
        case LOGON_PHASE_NOTICE:
            return notice_phase();
        default:
            return 0;
    }
}
