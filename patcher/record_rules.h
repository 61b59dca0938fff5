// The rules of a well-formed patch, asked of each record as the one record
// walk reads it (record_walk.h), and the refusal of a record that breaks one.
#ifndef RECORD_RULES_H
#define RECORD_RULES_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"

// Ends the run with status 1: the patch breaks a rule of a well-formed
// patch at the record at offset at (validate_patch and read_record).
[[noreturn]] void malformed(const file_info* patch, int32_t at, const char* reason);
// The same for a field of the record whose value breaks a rule: the reason
// is what, a space and the value.
[[noreturn]] void malformed_value(const file_info* patch, int32_t at, const char* what,
                                  long value);
static const char past_the_end[] = "record runs past the end of the file";

// The rules of a well-formed patch that this system can carry, asked of each
// record by read_record as it reads it, in every walk (of a data record
// through one quick test first, and these only to name the rule it breaks):
// a record that breaks one ends the program with status 1 and a message on
// standard output (malformed). file_type is the type of the file record
// that the data record belongs to, or no_file_yet.
void check_file_record(const file_info* patch, int32_t at, const file_header& record);
void check_data_record(const file_info* patch, int32_t at, const data_header& record,
                       uint8_t file_type);
// The rules that ask the system where a file record's names lead in dir,
// asked by every walk that has a folder: not onto a folder, not onto a
// reserved file (reserve_files), a copy or rename not onto its own source,
// and a new name that the system holds as itself.
void check_file_reach(const file_info* patch, const char* dir, int32_t at,
                      const file_header& record);
// The files that no record may reach under any name, as the system tells
// files apart (identify_file): the intent file and its draft in dir, and the
// patch files of the survey (null entries passed over). Each survey sets
// them anew, and the end of its run releases them: a file deleted since may
// have given its identity to another.
void reserve_files(const char* dir, file_info* const* patches, int count);
void release_reserved_files();

#endif
