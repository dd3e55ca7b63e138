/*
 * class_lookup.h - does a user class of this name exist in the host's class
 * file (key 0, the class name)?
 */
#ifndef VELKO_FORMS_CLASS_LOOKUP_H
#define VELKO_FORMS_CLASS_LOOKUP_H

#include <stdint.h>

/* Looks NAME up in the current record file, which the caller has made the
 * host's class file (host_class_file), with operation 5 and
 * no buffer, the key being NAME in a cleared 16-byte class-name field. Returns
 * 1 when found; 0 when not found, and also (without a lookup) when NAME is
 * longer than 15 characters, which no class name is. */
int16_t host_class_exists(const char *name);

#endif
