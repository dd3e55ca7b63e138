/*
 * record_check.h - the module's record check for the host's tools
 * (host_module_tools.h): a record of VELKOATE.DAT, VELKOCLS.DAT or
 * VELKOCS.DAT judged as the rate, group and class forms judge what the sysop
 * types, with the forms' own texts:
 *
 *   VELKOATE.DAT  group 1 .. 16 and day 0 .. 6 (the rate form has a time
 *                 field for each); time "HH:MM" that the rate form's time
 *                 check passes, never 00:00 (no change, never stored); rate
 *                 0 .. 32500
 *   VELKOCLS.DAT  group 1 .. 16; orig_class and dest_class both filled in
 *                 (the group form stores only whole pairs), in capitals (the
 *                 form upper-cases them) and classes of the host's class file
 *   VELKOCS.DAT   class_name filled in, in capitals, a class of the host's
 *                 class file; surcharge 0 .. 32500; any group_mask
 */
#ifndef VELKO_TOOLS_RECORD_CHECK_H
#define VELKO_TOOLS_RECORD_CHECK_H

#include <stdint.h>

/* The record check routine offered to the host (ModuleTools.check_record). */
int16_t record_check_routine(const char *file_name, const void *record, char *field, char *text);

#endif
