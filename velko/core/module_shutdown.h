/*
 * module_shutdown.h - the routine of slot 8 of the module record.
 */
#ifndef VELKO_CORE_MODULE_SHUTDOWN_H
#define VELKO_CORE_MODULE_SHUTDOWN_H

/* Shutdown (slot 8): closes VELKOATE.DAT, VELKOCLS.DAT, VELKOCS.DAT and then
 * the message file. Writes nothing and leaves the scheduled tick alone. */
void shutdown_routine(void);

#endif
