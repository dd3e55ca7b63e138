/*
 * module.h - the module's entry: start-up fills and registers the module
 * record with the routines of the folders below (charging, console, core).
 *
 * _INIT__VELKO is the one routine the host knows by name: it is called once,
 * before any other routine of the module. The shutdown routine
 * (core/module_shutdown.h) is reached through slot 8 of the module record and
 * runs once, last.
 *
 * This is the top of the module: it may include any folder; nothing under
 * core/, charging/, console/ or forms/ includes it.
 */
#ifndef VELKO_MODULE_H
#define VELKO_MODULE_H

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

#endif
