// The checks of a patch: its header, the rules of a well-formed patch that
// this system can carry (the first walk over every patch), and the two state
// checks, which tell whether a folder stands as the patch expects before or
// leaves after.
#ifndef PATCH_CHECKS_H
#define PATCH_CHECKS_H

#include <stdint.h>

#include "file_access.h"

// Returns only when the header is valid, leaving the patch file at offset 8;
// otherwise reports on standard error and ends the program with status -1.
void verify_patch_header(file_info* patch);

// Walks every record from just behind the header and ends the program with
// status 1 and a message on standard output at the first record that breaks
// a rule of a well-formed patch or that this system cannot carry. Leaves the
// patch file at its end. Returns the CRC-32 of every record header of the
// patch in order, the patch header first (the intent file's check). dir is
// the folder that the patch's names are joined to: the system's answer on
// which file a name reaches is asked there.
uint32_t validate_patch(file_info* patch, const char* dir);

// The state checks, walks over a validated patch. They change
// nothing on disk; with verbose they print the reason of the first failure.
bool is_patch_unapplied(file_info* patch, const char* dir, bool verbose);
bool is_patch_applied(file_info* patch, const char* dir, bool verbose);

#endif
