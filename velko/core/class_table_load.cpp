/* class_table_load.cpp - class_table from VELKOCS.DAT (class_table_load.h).
 *
 * The walk: find the first record with an all-zero key (an empty class name)
 * and operation 9 straight into entry 0, then step along key 0 with
 * query_record and read each next record at its position. */
#include "velko/core/class_table_load.h"

#include <string.h>

#include "velko/core/module_data.h"

void load_class_table(void) {
    memset(class_table, 0, sizeof class_table);
    select_record_file(surcharge_file);
    /* Entry 0 is both the buffer and the all-zero key: the key is read first. */
    if (get_record(&class_table[0], &class_table[0], SURCHARGE_KEY_CLASS,
                   GET_GREATER_OR_EQUAL) == 0) {
        return;
    }
    int filled = 1;
    while (query_record(QUERY_NEXT) != 0) {
        if (filled >= CLASS_TABLE_SIZE) break;
        int32_t position = record_position();
        get_record_at(&class_table[filled], position, SURCHARGE_KEY_CLASS);
        ++filled;
    }
}
