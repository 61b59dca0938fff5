// The unapply engine: undoes a validated patch on the game's files, record by
// record, in the order the records stand in the patch file.
#ifndef UNAPPLY_ENGINE_H
#define UNAPPLY_ENGINE_H

#include "file_access.h"
#include "interrupted_walk.h"
#include "patch_format.h"

// Walks the patch from just behind its header to its end; the patch file
// stays open and belongs to the caller.
void unapply_patch(file_info* patch, const char* dir);
// The same walk resumed at the point of an interrupted removal
// (interrupted_walk.h): the records before it are passed over in silence.
void unapply_patch_from(file_info* patch, const char* dir, resume_point from);

// The undo operations; data_at is where the record's data starts in the
// patch file. True when the new bytes did not match, in which case nothing
// was changed.
bool patch_unreplace(file_info* patch, file_info* target, data_header record, int32_t data_at);
bool patch_untruncate(file_info* patch, file_info* target, data_header record, int32_t data_at);
bool patch_unappend(file_info* patch, file_info* target, data_header record, int32_t data_at);
// Writes the record's old bytes from the patch file back at its offset.
void add_old_data(file_info* patch, file_info* target, data_header record, int32_t data_at);

void unpatch_file_message(file_header record);
void unpatch_data_message(data_header record);

#endif
