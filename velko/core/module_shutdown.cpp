/* module_shutdown.cpp - the shutdown routine of slot 8: closes the record
 * files in the order start-up opened them, then the message file. */
#include "velko/core/module_data.h"
#include "velko/core/module_shutdown.h"

void shutdown_routine(void) {
    close_record_file(rate_file);
    close_record_file(class_map_file);
    close_record_file(surcharge_file);
    close_message_file(velko_message_file);
}
