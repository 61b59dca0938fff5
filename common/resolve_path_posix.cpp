// Linux takes a name as its bytes: a path reaches the file it spells.
#include <string.h>

#include "file_system.h"

bool resolve_path(const char* path, char* out, size_t size)
{
    if (strlen(path) >= size)
        return false;
    strcpy(out, path);
    return true;
}
