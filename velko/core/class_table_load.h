/*
 * class_table_load.h - filling class_table from VELKOCS.DAT at start-up.
 */
#ifndef VELKO_CORE_CLASS_TABLE_LOAD_H
#define VELKO_CORE_CLASS_TABLE_LOAD_H

/* Clears all 15 entries of class_table, then reads the first 15 records of
 * VELKOCS.DAT in class-name order into entries 0, 1, 2, ... without gaps. An
 * empty file leaves the table all zero. Leaves VELKOCS.DAT the current record
 * file. */
void load_class_table(void);

#endif
