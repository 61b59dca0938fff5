// What may stand at the top of a release (release_checks.cpp).
#ifndef RELEASE_CHECKS_H
#define RELEASE_CHECKS_H

#include "folder_walk.h"

// Refuses releases that are no original releases: a name at the top of
// either folder that patcher would read as a patch file (ending in "pat") or
// as its intent file.
void check_original_releases(const folder_list* old_files, const folder_list* new_files);

// A warning on standard error (the run goes on) for each file at the top of
// either release that has the name of one of the upgrade kit's own files
// (its programs on every system, its guide N2KIT.TXT): the kit's archives
// unpack into the game's folder and would replace it.
void warn_of_kit_files(const folder_list* old_files, const folder_list* new_files);

#endif
