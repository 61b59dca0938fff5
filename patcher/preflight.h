// What an apply or a removal will need, checked before the first byte of the
// walk is written, so that nothing starts that can be known to fail: every
// file that the walk writes, renames or deletes opens for update, every name
// that it gives a file is free (absent, or an empty file), and the drive has
// room for what the walk adds. A need that is not met is said in a line on
// standard output that names the file, or the bytes needed and free, and the
// check answers false; the caller ends the run with status 1, nothing changed.
#ifndef PREFLIGHT_H
#define PREFLIGHT_H

#include <stdint.h>

#include "file_access.h"

// One read-only walk over a validated patch from just behind its header; the
// patch file is left where the walk ended. A finishing run (interrupted_walk.h)
// passes redo_at, the step it does over: what the steps before it need is
// met already. 0 checks the whole walk. beside: the length of a file that the
// run writes beside the walk's files (its intent file), or 0.
bool check_apply_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside);
bool check_removal_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside);

// The bytes that a file of length bytes takes on a drive of that unit.
uint64_t allocated_bytes(int32_t length, uint32_t unit);
// value in decimal, in full; out holds at least 21 bytes.
void format_count(char* out, uint64_t value);

#endif
