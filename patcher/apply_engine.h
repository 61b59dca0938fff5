// The apply engine: carries a validated patch out on the game's files,
// record by record, with one progress line for each record it carries out.
#ifndef APPLY_ENGINE_H
#define APPLY_ENGINE_H

#include "file_access.h"
#include "patch_format.h"

// Walks the patch from just behind its header to its end; the patch file
// stays open and belongs to the caller.
void apply_patch(file_info* patch, const char* dir);

// Each is entered just behind the data header and leaves the patch file at
// the end of the record's data. True when the old bytes did not match, in
// which case nothing was changed.
bool patch_replace(file_info* patch, file_info* source, file_info* destination,
                   data_header record);
bool patch_truncate(file_info* patch, file_info* source, file_info* destination,
                    data_header record);
bool patch_append(file_info* patch, file_info* destination, data_header record);
// Writes the record's next size bytes from the patch file at its offset.
void add_new_data(file_info* patch, file_info* target, data_header record);

void patch_file_message(file_header record);
void patch_data_message(data_header record);

#endif
