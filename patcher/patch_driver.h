// The patch driver: the survey of the folder, the question and the actions.
#ifndef PATCH_DRIVER_H
#define PATCH_DRIVER_H

#include "file_access.h"
#include "interrupted_walk.h"

// The candidate patch files of a folder, in the order the folder gave them.
struct dirlist {
    int count;
    file_info** entries; // owned, as is every object in it
};

// The survey's result. applied, latest and interrupted are separate objects,
// closed when examine_patches returns; dir is borrowed.
struct patchdata {
    const char* dir;
    file_info* applied;
    file_info* latest;
    // When no patch is applied: the patch whose interrupted apply or removal
    // the folder shows (the greatest name, should several show one), or null.
    // When one is: that patch, if it is an apply interrupted in a copy or
    // before a cut, which is_patch_applied does not look for.
    file_info* interrupted;
    interrupted_walk walk;
    // The survey's shape test found that the latest patch fits the folder,
    // which spares do_upgrade its own is_patch_unapplied walk.
    bool latest_fits;
};

patchdata* examine_patches(const char* dir);
void free_patchdata(patchdata* data);
void do_upgrade(patchdata data);
void do_downgrade(patchdata data);
// Prints which patch was interrupted and what the run will do.
void report_interrupted(patchdata data);
// Finishes the interrupted walk; after a removal of a patch other than the
// latest, applies the latest as do_upgrade does.
void do_finish(patchdata data);

// The first character of the first line whose last character is one of
// accepted (upper case), upper-cased; '\0' when input ends first.
char get_option(const char* accepted);
// True only for an accepted answer of Y; the end of input counts as N.
bool get_yesno();

// The entries of the folder whose name ends in suffix in any case (all of
// them when suffix is null), as objects named by the bare entry name.
dirlist* list_dir(const file_info* dir, const char* suffix);
bool has_suffix(const char* name, const char* suffix);
// What the name of a patch file ends in, in any case (has_suffix).
static const char patch_suffix[] = "pat";
void str_to_upper(char* destination, const char* source);
void free_dirlist(dirlist* list);

#endif
