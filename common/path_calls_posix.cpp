// The opens and deletions of files on Linux (and the host).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "file_system.h"

FILE* open_stream(const char* path, const char* mode, bool)
{
    return fopen(path, mode);
}

bool remove_path(const char* path)
{
    return remove(path) == 0;
}
