// How DOS resolves a path: int 21h function 60h, asked through the runtime.
#include <dos_disk.h>
#include <string.h>

#include "file_system.h"

bool resolve_path(const char* path, char* out, size_t size)
{
    char canonical[128];
    if (dos_true_name(path, canonical) != 0)
        return false;
    canonical[sizeof canonical - 1] = '\0';
    size_t length = strlen(canonical);
    if (length >= size)
        return false;
    memcpy(out, canonical, length + 1);
    return true;
}
