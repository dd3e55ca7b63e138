/* record_deletion.cpp - the deletion loop (record_deletion.h). */
#include "velko/core/record_deletion.h"

#include "bbs/host_record_files.h"

int16_t delete_found_records(const void *key, int16_t key_number, int16_t operation) {
    int16_t removed = 0;
    int32_t last_position = 0;
    int16_t have_last = 0;
    while (get_record(nullptr, key, key_number, operation) != 0) {
        int32_t position = record_position();
        if (have_last && position == last_position) break;
        if (delete_record() == 0) break;
        last_position = position;
        have_last = 1;
        if (removed < INT16_MAX) ++removed;
    }
    return removed;
}
