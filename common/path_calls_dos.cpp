// The opens, renames and deletions of files on DOS, and whether a path's folders
// stand: the runtime opens files only and knows the "x" of a mode and the
// sharing mode that denies writes. DOS has no links to follow.
#include <dos_disk.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "file_system.h"

FILE* open_stream(const char* path, const char* mode, bool deny_writes)
{
    return dos_open_stream(path, mode, deny_writes);
}

// The runtime's rename: DOS refuses a name that exists, and the file layer
// makes way for the renamed file itself.
bool rename_path(const char* from, const char* to)
{
    return rename(from, to) == 0;
}

bool remove_path(const char* path)
{
    return remove(path) == 0;
}

// DOS answers "path not found" for a name whose folder is missing or is a
// file, and "file not found" where only the name is.
bool path_folders_stand(const char* path)
{
    const int path_not_found = 3; // DOS error 3
    struct stat status;
    return stat(path, &status) == 0 || errno != path_not_found;
}
