// The survey of the game folder: the patches it holds, the one applied and
// the latest, and an interrupted run's walks with the patches they name.
#ifndef PATCH_SURVEY_H
#define PATCH_SURVEY_H

#include <stdint.h>

#include "file_access.h"
#include "intent_file.h"

// The survey's result: the patches that the run may walk, open and checked
// by the survey, owned by the record (one object may stand in several
// places); dir is borrowed.
struct patchdata {
    const char* dir;
    file_info* applied;
    file_info* latest;
    // The folder holds an intent file: a run was interrupted, and these are
    // its walks and the patches they name (found by the survey, or null).
    bool interrupted;
    intent run;
    file_info* run_patches[2];
    uint32_t run_checks[2]; // their checks (validate_patch's), for find_finish
    int32_t settled_until; // what of the part in hand the folder shows done (do_finish)
};

patchdata* examine_patches(const char* dir);
// The same survey with one more patch file, at the path extra, taken as if
// it stood in the folder under the last part of its path (in place of a
// patch file there of that name), and shown by that part.
patchdata* examine_patches_with(const char* dir, const char* extra);
void free_patchdata(patchdata* data);

#endif
