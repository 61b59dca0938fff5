// The apply engine: carries a validated patch out on the game's files,
// record by record, with one progress line for each record it carries out.
#ifndef APPLY_ENGINE_H
#define APPLY_ENGINE_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"

// Walks the patch from just behind its header to its end; the patch file
// stays open and belongs to the caller. Every step (a file record with its
// data records) is committed to the disk before the next begins.
walk_report apply_patch(file_info* patch, const char* dir);
// The same walk finishing an interrupted apply (interrupted_walk.h): the
// steps before the file record at redo_at are passed over in silence, and
// that step is done over whole, whatever part of it is there.
walk_report apply_patch_from(file_info* patch, const char* dir, int32_t redo_at);

void patch_file_message(file_header record);
void patch_data_message(const data_header& record);

#endif
