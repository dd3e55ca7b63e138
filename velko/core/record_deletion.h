/*
 * record_deletion.h - removing every record of the current record file that
 * a lookup finds, one after another.
 */
#ifndef VELKO_CORE_RECORD_DELETION_H
#define VELKO_CORE_RECORD_DELETION_H

#include <stddef.h>
#include <stdint.h>

/* Repeats: get_record (no buffer, KEY, KEY_NUMBER, OPERATION) and
 * delete_record on what it found, on the current record file, until nothing
 * is found. Also stops when delete_record reports a failure or the lookup
 * finds the same record again (the same record_position), so a deletion that
 * does not take cannot loop for ever. Returns the number of records removed. */
int16_t delete_found_records(const void *key, int16_t key_number, int16_t operation);

/* The same loop with each record read into RECORD (RECORD_SIZE bytes,
 * cleared before each lookup, apart from KEY) and handed to SEEN before it
 * is deleted. */
int16_t delete_found_records_seen(const void *key, int16_t key_number, int16_t operation, void *record,
                                  size_t record_size, void (*seen)(const void *record));

#endif
