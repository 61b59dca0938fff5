// What an apply or a removal will need, checked before the first byte of the
// walk is written, so that nothing starts that can be known to fail: every
// file that the walk writes, renames or deletes opens for update, every name
// that it gives a file is free (absent, or an empty file), and the drive has
// room for what the walk adds. A need that is not met ends the program with a
// line on standard output that names the file, or the bytes needed and free,
// and status 1; nothing has been changed then.
#ifndef PREFLIGHT_H
#define PREFLIGHT_H

#include <stdint.h>

#include "file_access.h"

// One read-only walk over a validated patch from just behind its header; the
// patch file is left where the walk ended.
void check_apply_needs(file_info* patch, const char* dir);
void check_removal_needs(file_info* patch, const char* dir);

// The bytes that a file of length bytes takes on a drive of that unit.
uint64_t allocated_bytes(int32_t length, uint32_t unit);
// value in decimal, in full; out holds at least 21 bytes.
void format_count(char* out, uint64_t value);

#endif
