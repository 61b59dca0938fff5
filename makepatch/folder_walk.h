// The files and subfolders of a release folder, read once.
#ifndef FOLDER_WALK_H
#define FOLDER_WALK_H

#include <stdint.h>

struct folder_entry {
    char* name;     // relative to the folder, parts joined with "/"; owned
    bool is_folder;
    int32_t size;   // of a file; 0 for a folder
};

struct folder_list {
    const char* root; // borrowed
    int count;
    folder_entry* entries; // sorted by name, byte for byte
};

// Every entry under root, subfolders and what they hold included. A folder
// that cannot be read ends the run with the file layer's "Could not open
// directory"; a file of 2 GiB or more, or an entry that is neither a file
// nor a folder, is refused.
folder_list* list_folder(const char* root);
void free_folder_list(folder_list* list);
// The entry of that name, or null.
const folder_entry* find_entry(const folder_list* list, const char* name);
// root/name in path (size bytes); a path that does not fit ends the run.
void entry_path(char* path, int size, const char* root, const char* name);

#endif
