// The listing of a folder's entries, by name.
#ifndef FOLDER_LISTING_H
#define FOLDER_LISTING_H

#include "file_access.h"

// The candidate patch files of a folder, in the order the folder gave them.
struct dirlist {
    int count;
    file_info** entries; // owned, as is every object in it (null: handed on)
};

// The entries of the folder whose name ends in suffix in any case (all of
// them when suffix is null), as objects of their paths in the folder that
// show the bare entry name.
dirlist* list_dir(const file_info* dir, const char* suffix);
void free_dirlist(dirlist* list);

#endif
