/*
 * module_data.h - the module-wide data: set at start-up, live until the host
 * stops. Everything is zero when the module is loaded.
 *
 *   velko_module_record  the record handed to register_module
 *   velko_module_number  what register_module returned; written into the
 *                        user's session state when a form ends
 *   velko_message_file   handle of "velko.mcv"
 *   rate_file            handle of VELKOATE.DAT   (RateEntry)
 *   class_map_file       handle of VELKOCLS.DAT   (ClassMapEntry)
 *   surcharge_file       handle of VELKOCS.DAT    (ClassSurcharge)
 *   show_logon_rate      option 3: announce the per-minute charge at logon
 *   logon_rate_offset    option 4: added to the announced figure, 0 .. 32767
 *   class_flag_option    option 5: let the class flag reach charge_channel
 *   rates_follow_changes option 6: resolve current_rates again after a
 *                        schedule is saved or deleted
 *   catch_up_option      option 7: catch up change minutes no refresh saw
 *   price_plan_option    option 31: hand the host the line's price plan at
 *                        logon and whenever it changes
 *   form_answer_size     size of the largest of the three forms' answer areas
 *   class_table          15 surcharge entries: loaded at start-up, rewritten
 *                        by the class form's save; read by the tick
 *   current_rates        rate in force of channel groups 0 .. 16; entry 0
 *                        is never written
 *   tick_phase           0 after start-up, then 1, 2, 3, 1, ...: which third
 *                        of the channel groups a tick refreshes
 *   last_seen_minute     per channel group 1 .. 16: the week minute the
 *                        group's last refresh (or start-up) looked at
 *   plan_groups_due      per channel group 0 .. 16 (0: every group without
 *                        schedules): 1 when its callers are to be handed
 *                        their price plan again (price_plan.h)
 */
#ifndef VELKO_CORE_MODULE_DATA_H
#define VELKO_CORE_MODULE_DATA_H

#include <stdint.h>

#include "velko/core/records.h"
#include "bbs/host_record_files.h"
#include "bbs/host_session.h"

/* The module's records hold class names as the host's records do. */
static_assert(static_cast<int>(CLASS_TEXT_SIZE) == static_cast<int>(CLASS_NAME_SIZE), "a class name field is as wide as the host's");

extern ModuleRecord velko_module_record;
extern int16_t velko_module_number;
extern MESSAGE_FILE velko_message_file;
extern RECORD_FILE rate_file;
extern RECORD_FILE class_map_file;
extern RECORD_FILE surcharge_file;

extern int16_t show_logon_rate;
extern int16_t logon_rate_offset;
extern int16_t class_flag_option;
extern int16_t rates_follow_changes;
extern int16_t catch_up_option;
extern int16_t price_plan_option;
extern int16_t form_answer_size;

extern ClassSurcharge class_table[CLASS_TABLE_SIZE];
extern int16_t current_rates[GROUP_COUNT + 1];
extern int16_t tick_phase;
extern int16_t last_seen_minute[GROUP_COUNT + 1];
extern int16_t plan_groups_due[GROUP_COUNT + 1];

#endif
