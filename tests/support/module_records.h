// module_records.h - the module's records as tests and tools seed them:
// cleared, then filled, texts cut to their fields' widths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "velko/core/records.h"

namespace module_records {

// Copies at most WIDTH characters of TEXT into FIELD (already cleared).
inline void put_text(char *field, const char *text, std::size_t width) {
    std::memcpy(field, text, std::min(std::strlen(text), width));
}

inline RateEntry rate_entry(int group, int day, const char *time, int rate) {
    RateEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.group = static_cast<int16_t>(group);
    entry.day = static_cast<int16_t>(day);
    put_text(entry.time, time, TIME_TEXT_LENGTH);
    entry.rate = static_cast<int16_t>(rate);
    return entry;
}

inline ClassMapEntry class_map_entry(int group, const char *orig, const char *dest) {
    ClassMapEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.group = static_cast<int16_t>(group);
    put_text(entry.orig_class, orig, CLASS_TEXT_LENGTH);
    put_text(entry.dest_class, dest, CLASS_TEXT_LENGTH);
    return entry;
}

inline ClassSurcharge surcharge_entry(const char *name, int surcharge, int mask) {
    ClassSurcharge entry;
    std::memset(&entry, 0, sizeof entry);
    put_text(entry.class_name, name, CLASS_TEXT_LENGTH);
    entry.surcharge = static_cast<int16_t>(surcharge);
    entry.group_mask = static_cast<int16_t>(mask);
    return entry;
}

}  // namespace module_records
