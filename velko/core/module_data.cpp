/* module_data.cpp - the one definition of the module-wide data of
 * module_data.h. All of it starts zero; start-up fills it in. */
#include "velko/core/module_data.h"

ModuleRecord velko_module_record;
int16_t velko_module_number;
MESSAGE_FILE velko_message_file;
RECORD_FILE rate_file;
RECORD_FILE class_map_file;
RECORD_FILE surcharge_file;

int16_t show_logon_rate;
int16_t logon_rate_offset;
int16_t class_flag_option;
int16_t rates_follow_changes;
int16_t catch_up_option;
int16_t price_plan_option;
int16_t form_answer_size;

ClassSurcharge class_table[CLASS_TABLE_SIZE];
int16_t current_rates[GROUP_COUNT + 1];
int16_t tick_phase;
int16_t last_seen_minute[GROUP_COUNT + 1];
int16_t plan_groups_due[GROUP_COUNT + 1];
