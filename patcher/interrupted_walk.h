// Finding an apply or a removal that the end of the program interrupted.
//
// Both engines walk a patch's records from first to last and every change
// reaches the system in record order, so an interrupted walk leaves a shape
// that the folder itself shows: after an apply, the records before some
// point carried out and those after it untouched, with at most the one at
// the point torn (partly written); after a removal, the records before the
// point undone and those after it still applied. find_interrupted_walk tests
// a patch for either shape in one read-only walk, and the engines' resumed
// walks (apply_patch_from, unapply_patch_from) finish it from the point.
#ifndef INTERRUPTED_WALK_H
#define INTERRUPTED_WALK_H

#include <stdint.h>

#include "file_access.h"

// Where a resumed walk starts: records before `at` are left as they are; the
// record at `at` is carried out first, and with torn set it is written whole
// whatever part of it is there. file_at is the offset of the file record
// that holds the point (at itself when the point is a file record). A walk
// from the start has both at the first record.
struct resume_point {
    int32_t file_at;
    int32_t at;
    bool torn;
};

enum class walk_kind { none, apply, removal };

struct interrupted_walk {
    walk_kind kind; // none: the folder shows no interrupted walk of the patch
    resume_point from;
    // The same walk's finding that the patch fits the folder as
    // is_patch_unapplied tests it; when false, that check decides.
    bool unapplied;
};

// Reads a validated patch from offset 8 to its end and the game files it
// names; changes nothing. An apply is found when at least one record is seen
// carried out or one torn, a removal when at least one is seen undone or
// torn: a folder that shows the patch wholly applied or wholly untouched is
// no interrupted walk. Where both shapes fit, the apply is taken.
// Reads every record unless the folder fits no shape and not the patch.
interrupted_walk find_interrupted_walk(file_info* patch, const char* dir);

#endif
