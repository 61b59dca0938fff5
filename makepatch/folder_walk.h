// The files and subfolders of a release folder, read once.
#ifndef FOLDER_WALK_H
#define FOLDER_WALK_H

#include <stdint.h>

#include "host_system.h"

struct folder_entry {
    char* name;     // relative to the folder, parts joined with "/"; owned
    bool is_folder;
    int32_t size;   // of a file; 0 for a folder
};

// A file of the list that has other names (hard links), here or elsewhere.
struct linked_file {
    char* name; // as in folder_entry; owned
    entry_identity identity;
};

struct folder_list {
    const char* root; // borrowed
    int count;
    folder_entry* entries; // sorted by name, byte for byte
    int linked_count;
    linked_file* linked; // owned, in no order that callers may rely on; names
                         // that later leave entries stay here
};

// Every entry under root, subfolders and what they hold included. A folder
// that cannot be read ends the run with the file layer's "Could not open
// directory"; a file of 2 GiB or more, or folders nested more than 32 deep,
// are refused. So, each named on a line of its own before the run ends, is
// every entry that a release may not hold: a symbolic link, never followed
// (root itself may be reached through one), an entry that is neither a file
// nor a folder, and a folder met a second time by its identity (a mount can
// show one twice). The walk thus reads each folder once, and stops when a
// request to stop comes.
folder_list* list_folder(const char* root);
// list_folder of both releases, the entries refused in either all named
// before the run ends.
void list_releases(const char* old_dir, const char* new_dir, folder_list** old_files,
                   folder_list** new_files);
// Refuses the files that either release holds under two names or more (hard
// links), of the names still in its entries (--exclude may have taken some
// out): each name after the first of its file named on a line of its own,
// then their count. A name shared with the other release or with a file
// outside both is no matter: nothing that patcher does reaches it.
void refuse_linked_files(folder_list* old_files, folder_list* new_files);
void free_folder_list(folder_list* list);
// The entry of that name, or null.
const folder_entry* find_entry(const folder_list* list, const char* name);
// root/name in path (size bytes); a path that does not fit ends the run.
void entry_path(char* path, int size, const char* root, const char* name);

#endif
