// The unapply engine: undoes a validated patch on the game's files, record by
// record, in the order the records stand in the patch file.
#ifndef UNAPPLY_ENGINE_H
#define UNAPPLY_ENGINE_H

#include <stdint.h>

#include "engine_walk.h"
#include "file_access.h"
#include "patch_format.h"
#include "walk_position.h"

// Walks the patch from just behind its header to its end; the patch file
// stays open and belongs to the caller. Every step (a file record with its
// data records) is committed to the disk before the next begins. Nothing is
// recorded: the walk of a run with no intent file.
walk_report unapply_patch(file_info* patch, const char* dir);
// The walk of a run whose intent file names it as walk walk_index, as
// apply_patch_at (apply_engine.h) for a removal.
walk_report unapply_patch_at(file_info* patch, const char* dir, int walk_index,
                             const walk_position* redo, int32_t settled_until);

#endif
