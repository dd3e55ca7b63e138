/* record_deletion.cpp - the deletion loop (record_deletion.h). */
#include "velko/core/record_deletion.h"

#include <string.h>

#include "bbs/host_record_files.h"

int16_t delete_found_records(const void *key, int16_t key_number, int16_t operation) {
    return delete_found_records_seen(key, key_number, operation, nullptr, 0, nullptr);
}

int16_t delete_found_records_seen(const void *key, int16_t key_number, int16_t operation, void *record,
                                  size_t record_size, void (*seen)(const void *record)) {
    int16_t removed = 0;
    int32_t last_position = 0;
    int16_t have_last = 0;
    for (;;) {
        if (record != nullptr) memset(record, 0, record_size);
        // Key and operation stay the same on every pass; the loop advances because the previous
        // match is gone.
        if (get_record(record, key, key_number, operation) == 0) break;
        int32_t position = record_position();
        // have_last keeps the initial 0 in last_position from passing for the position of an
        // earlier record.
        if (have_last && position == last_position) break;
        // Runs before the deletion, so it also sees a record whose deletion then fails and is not
        // counted.
        if (seen != nullptr) seen(record);
        if (delete_record() == 0) break;
        last_position = position;
        have_last = 1;
        // The count stops at 32767 instead of wrapping, while the deleting goes on.
        if (removed < INT16_MAX) ++removed;
    }
    return removed;
}
