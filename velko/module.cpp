/* module.cpp - _INIT__VELKO and the module record's contents.
 *
 * Start-up steps, in this order: title from VELKO.MDF (at most 24
 * characters), register_module, the routines offered to the host's tools,
 * open "velko.mcv", open VELKOATE.DAT, VELKOCLS.DAT and VELKOCS.DAT,
 * options 3, 4, 5, 6, 7, 31, the form answer area, class_table, the rates in
 * force of groups 1 to 16, the first tick in 15 seconds, tick_phase 0. */
#include "velko/module.h"

#include <string.h>

#include "velko/charging/charging_tick.h"
#include "velko/charging/logon.h"
#include "velko/charging/rate_lookup.h"
#include "velko/console/input_routine.h"
#include "velko/core/class_table_load.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"
#include "velko/core/module_shutdown.h"
#include "velko/core/text_copy.h"
#include "velko/forms/form_area.h"
#include "velko/tools/tools_offer.h"

namespace {

enum { TITLE_LENGTH = MODULE_TITLE_SIZE - 1 }; /* 24 characters and a zero */

/* The routine slots: logon, input, the host's status routine, slots 3 to 7
 * empty, shutdown. The title is copied in at start-up. */
void fill_module_record(void) {
    memset(&velko_module_record, 0, sizeof velko_module_record);
    copy_text(velko_module_record.title, sizeof velko_module_record.title,
              module_title(VELKO_DESCRIPTION_FILE_NAME), TITLE_LENGTH);
    velko_module_record.logon = logon_routine;
    velko_module_record.input = input_routine;
    velko_module_record.status = default_status_routine;
    velko_module_record.shutdown = shutdown_routine;
}

void open_files(void) {
    velko_message_file = open_message_file(VELKO_MESSAGE_FILE_NAME);
    rate_file = open_record_file(RATE_FILE_NAME, static_cast<int16_t>(sizeof(RateEntry)));
    class_map_file =
        open_record_file(CLASS_MAP_FILE_NAME, static_cast<int16_t>(sizeof(ClassMapEntry)));
    surcharge_file =
        open_record_file(SURCHARGE_FILE_NAME, static_cast<int16_t>(sizeof(ClassSurcharge)));
}

void read_options(void) {
    show_logon_rate = yes_no_option(OPTION_SHOW_LOGON_RATE);
    logon_rate_offset = numeric_option(OPTION_LOGON_RATE_OFFSET, 0, 32767);
    class_flag_option = yes_no_option(OPTION_CLASS_FLAG);
    rates_follow_changes = yes_no_option(OPTION_RATES_FOLLOW_CHANGES);
    catch_up_option = yes_no_option(OPTION_CATCH_UP);
    price_plan_option = yes_no_option(OPTION_PRICE_PLAN);
}

}  // namespace

extern "C" void _INIT__VELKO(void) {
    fill_module_record();
    velko_module_number = register_module(&velko_module_record);
    offer_velko_tools(velko_module_number);
    open_files();
    read_options();
    size_form_answer_area();
    load_class_table();
    select_record_file(rate_file);
    resolve_rates_at_startup();
    schedule_call(TICK_SECONDS, charging_tick);
    tick_phase = 0;
}
