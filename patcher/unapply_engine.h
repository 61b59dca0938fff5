// The unapply engine: undoes a validated patch on the game's files, record by
// record, in the order the records stand in the patch file.
#ifndef UNAPPLY_ENGINE_H
#define UNAPPLY_ENGINE_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"

// Walks the patch from just behind its header to its end; the patch file
// stays open and belongs to the caller. Every step (a file record with its
// data records) is committed to the disk before the next begins.
walk_report unapply_patch(file_info* patch, const char* dir);
// The same walk finishing an interrupted removal (interrupted_walk.h): the
// steps before the file record at redo_at are passed over in silence, and
// that step is done over whole, whatever part of it is there.
walk_report unapply_patch_from(file_info* patch, const char* dir, int32_t redo_at);

void unpatch_file_message(file_header record);
void unpatch_data_message(const data_header& record);

#endif
