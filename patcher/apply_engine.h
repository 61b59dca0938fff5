// The apply engine: carries a validated patch out on the game's files,
// record by record, with one progress line for each record it carries out.
#ifndef APPLY_ENGINE_H
#define APPLY_ENGINE_H

#include <stdint.h>

#include "engine_walk.h"
#include "file_access.h"
#include "patch_format.h"
#include "walk_position.h"

// Walks the patch from just behind its header to its end; the patch file
// stays open and belongs to the caller. Every step (a file record with its
// data records) is committed to the disk before the next begins. Nothing is
// recorded: the walk of a run with no intent file.
walk_report apply_patch(file_info* patch, const char* dir);
// The walk of a run whose intent file names it as walk walk_index: it
// records its position where a part begins (walk_position.h). With redo, a
// finishing run's position: the steps and records before it are passed
// over (the steps in silence), and the part that begins there is done over,
// its data records before settled_until passed over as the folder shows
// them done (finish_point in interrupted_walk.h).
walk_report apply_patch_at(file_info* patch, const char* dir, int walk_index,
                           const walk_position* redo, int32_t settled_until);

#endif
