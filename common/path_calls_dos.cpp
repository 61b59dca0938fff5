// The opens and deletions of files on DOS: the runtime opens files only and
// knows the "x" of a mode and the sharing mode that denies writes. DOS has
// no links to follow.
#include <dos_disk.h>
#include <stdio.h>

#include "file_system.h"

FILE* open_stream(const char* path, const char* mode, bool deny_writes)
{
    return dos_open_stream(path, mode, deny_writes);
}

bool remove_path(const char* path)
{
    return remove(path) == 0;
}
