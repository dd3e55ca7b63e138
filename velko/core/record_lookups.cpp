/* record_lookups.cpp - keyed lookups in the module's record files
 * (record_lookups.h). */
#include "velko/core/record_lookups.h"

#include <string.h>

#include "velko/core/module_data.h"
#include "velko/core/text_copy.h"

int16_t get_rate_entry(RateEntry *found, int16_t group, int16_t day, const char *time,
                       int16_t operation) {
    RateEntry key;
    memset(&key, 0, sizeof key);
    // This happens before TIME is copied, so TIME must not point into FOUND or it would be read as
    // empty.
    memset(found, 0, sizeof *found);
    key.group = group;
    key.day = day;
    // A null TIME leaves the field all zero. The key's rate also stays 0, which does not matter
    // because key 5 covers only the first 10 bytes.
    copy_text(key.time, sizeof key.time, time, TIME_TEXT_LENGTH);
    return get_record(found, &key, RATE_KEY_GROUP_DAY_TIME, operation);
}

int16_t get_class_map_entry(ClassMapEntry *entry, int16_t group, const char *class_name) {
    ClassMapEntry key;
    // Key 1 spans the full 16-byte name field, so the bytes after the terminator must be zero to
    // equal those of a stored record.
    memset(&key, 0, sizeof key);
    memset(entry, 0, sizeof *entry);
    key.group = group;
    copy_text(key.orig_class, sizeof key.orig_class, class_name, CLASS_TEXT_LENGTH);
    return get_record(entry, &key, CLASS_MAP_KEY_GROUP_ORIG, GET_EQUAL);
}
