// module_records.h - the module's records as tests and tools seed them:
// cleared, then filled, texts cut to their fields' widths.
#pragma once

#include <cstring>

#include "velko/core/records.h"

namespace module_records {

inline RateEntry rate_entry(int group, int day, const char *time, int rate) {
    RateEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.group = static_cast<int16_t>(group);
    entry.day = static_cast<int16_t>(day);
    std::strncpy(entry.time, time, sizeof entry.time - 1);
    entry.rate = static_cast<int16_t>(rate);
    return entry;
}

inline ClassMapEntry class_map_entry(int group, const char *orig, const char *dest) {
    ClassMapEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.group = static_cast<int16_t>(group);
    std::strncpy(entry.orig_class, orig, sizeof entry.orig_class - 1);
    std::strncpy(entry.dest_class, dest, sizeof entry.dest_class - 1);
    return entry;
}

inline ClassSurcharge surcharge_entry(const char *name, int surcharge, int mask) {
    ClassSurcharge entry;
    std::memset(&entry, 0, sizeof entry);
    std::strncpy(entry.class_name, name, sizeof entry.class_name - 1);
    entry.surcharge = static_cast<int16_t>(surcharge);
    entry.group_mask = static_cast<int16_t>(mask);
    return entry;
}

}  // namespace module_records
