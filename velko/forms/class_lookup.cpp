/* class_lookup.cpp - class existence in the host's class file
 * (class_lookup.h). */
#include "velko/forms/class_lookup.h"

#include <string.h>

#include "velko/core/records.h"
#include "velko/core/text_copy.h"
#include "bbs/host_record_files.h"

// Measures the name before copying it, so an overlong one is rejected instead of being cut to a
// key that could match another class. An empty name is still looked up.
int16_t host_class_exists(const char *name) {
    if (name == nullptr || text_length(name, CLASS_TEXT_SIZE) > CLASS_TEXT_LENGTH) return 0;
    char key[CLASS_TEXT_SIZE];
    memset(key, 0, sizeof key);
    copy_text(key, sizeof key, name, CLASS_TEXT_LENGTH);
    return get_record(nullptr, key, HOST_CLASS_KEY_NAME, GET_EQUAL) != 0 ? 1 : 0;
}
