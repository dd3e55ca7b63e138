/*
 * host_record_files.h - the host's keyed record-file service, as a module sees it.
 *
 * A record file holds fixed-length records and a set of numbered keys. Each key
 * orders the records by its segments (signed 16-bit integers compared as numbers,
 * fixed-width text compared byte by byte over the whole width); records with equal
 * keys keep their insertion order. The host keeps one current record file for all
 * callers (select_record_file) and, per file, one current record and the key of
 * reference whose order query_record follows.
 *
 * A key value is passed as the concatenation of the key's segments in segment
 * order: for a key over one field, the bare field; for a composite key over the
 * leading fields of the record, the start of the record.
 *
 * Results are 16-bit: non-zero when found / done, 0 when not. Not found is an
 * answer, never an error; a miss leaves the buffer and the current record as
 * they were.
 */
#ifndef BBS_HOST_RECORD_FILES_H
#define BBS_HOST_RECORD_FILES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of an open record file. */
typedef struct HostRecordFile *RECORD_FILE;

/* get_record operations. */
enum {
    GET_EQUAL = 5,            /* the first record whose key equals the key value */
    GET_GREATER = 8,          /* the first record whose key is greater */
    GET_GREATER_OR_EQUAL = 9, /* the first record whose key is greater or equal */
    GET_LESS_OR_EQUAL = 11    /* the last record whose key is less or equal */
};

/* query_record operation: step to the next record in the order of the key of
 * reference, without reading it. */
enum { QUERY_NEXT = 56 };

/* Opens the record file NAME of the data folder, whose records are
 * RECORD_LENGTH bytes long. Returns its handle. A file that does not exist or
 * whose definition does not match stops the host's start-up with an error that
 * names the file; the handle returned then refuses every operation. */
RECORD_FILE open_record_file(const char *name, int16_t record_length);

/* Closes the file. Its handle must not be used afterwards. */
void close_record_file(RECORD_FILE file);

/* Makes FILE the current record file of every operation below. */
void select_record_file(RECORD_FILE file);

/* Finds a record of the current file by KEY on key KEY_NUMBER with OPERATION
 * (GET_*). When found: copies it into BUFFER unless BUFFER is null, makes it the
 * current record, makes KEY_NUMBER the key of reference and returns 1. KEY may
 * lie inside BUFFER: it is read before BUFFER is written. When not found:
 * returns 0 and changes nothing. */
int16_t get_record(void *buffer, const void *key, int16_t key_number, int16_t operation);

/* QUERY_NEXT: makes the record after the current one, in the order of the key
 * of reference, current (without reading it) and returns 1; returns 0 past the
 * last record, or when there is no current position. */
int16_t query_record(int16_t operation);

/* The position of the current record: a 32-bit value that get_record_at takes
 * back; 0 when there is no current record. */
int32_t record_position(void);

/* Reads the record at POSITION into BUFFER, makes it current and KEY_NUMBER the
 * key of reference. Returns 1, or 0 when no record is at POSITION. */
int16_t get_record_at(void *buffer, int32_t position, int16_t key_number);

/* Adds RECORD (record-length bytes) to the current file and makes it the
 * current record. Returns 1, or 0 when a key that admits no duplicates already
 * holds its value (nothing is written). */
int16_t insert_record(const void *record);

/* Removes the current record. Returns 1, or 0 when there is none. The key
 * position stays, so QUERY_NEXT steps on to the record that followed it. */
int16_t delete_record(void);

/* The handle of the host's own class file (record: HostClassRecord of
 * host_session.h; key 0 the class name). */
extern RECORD_FILE host_class_file;

#ifdef __cplusplus
}
#endif

#endif
