// The patch driver: the survey of the folder, the question and the actions.
#ifndef PATCH_DRIVER_H
#define PATCH_DRIVER_H

#include "file_access.h"
#include "intent_file.h"
#include "interrupted_walk.h"

// The candidate patch files of a folder, in the order the folder gave them.
struct dirlist {
    int count;
    file_info** entries; // owned, as is every object in it (null: handed on)
};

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
// The last part of a path.
const char* last_name_part(const char* path);
void free_patchdata(patchdata* data);
// The walks of the run, with what they met (walk_report in patch_format.h).
walk_report do_upgrade(patchdata data);
walk_report do_downgrade(patchdata data);
// With an intent file: checks that the patches of the interrupted run are
// there as it walked them; where one is missing or has changed, that is said
// and the program ends with status 1.
void find_finish(patchdata* data);
// Prints which walk was interrupted and what the run will do.
void report_interrupted(patchdata data);
// Finishes the interrupted run and deletes its intent file. First the
// folder is checked against the position that the run recorded
// (interrupted_walk.h): where the position is none that a run records, or a
// file is not as the run left it, that is said and the program ends with
// status 1, nothing changed.
walk_report do_finish(patchdata data);

// The first character of the first line whose last character is one of
// accepted (upper case), upper-cased; '\0' when input ends first.
char get_option(const char* accepted);
// True only for an accepted answer of Y; the end of input counts as N.
bool get_yesno();

// The entries of the folder whose name ends in suffix in any case (all of
// them when suffix is null), as objects of their paths in the folder that
// show the bare entry name.
dirlist* list_dir(const file_info* dir, const char* suffix);
void free_dirlist(dirlist* list);

#endif
