/*
 * module_init.h - the module's start-up and shutdown.
 *
 * _INIT__VELKO is the one routine the host knows by name: it is called once,
 * before any other routine of the module. The shutdown routine is reached
 * through slot 8 of the module record and runs once, last.
 */
#ifndef VELKO_CORE_MODULE_INIT_H
#define VELKO_CORE_MODULE_INIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up: fills and registers the module record, opens the message file and
 * the three record files, reads options 3, 4 and 5, reserves the largest form
 * answer area, loads class_table, resolves current_rates and starts the
 * charging tick. Tests no host result except the lookups' found / not found;
 * failures to open a file are the host's to report. */
__attribute__((visibility("default"))) void _INIT__VELKO(void);

#ifdef __cplusplus
}
#endif

/* Shutdown (slot 8): closes VELKOATE.DAT, VELKOCLS.DAT, VELKOCS.DAT and then
 * the message file. Writes nothing and leaves the scheduled tick alone. */
void shutdown_routine(void);

/* Sets form_answer_size to the largest answer size form_room gives, in mode
 * 0, for the rate, group and class forms, and reserves it with
 * reserve_form_space. */
void size_form_answer_area(void);

#endif
