// The opens and deletions of files on DOS.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "file_system.h"

FILE* open_stream(const char* path, const char* mode, bool)
{
    char plain[8];
    size_t length = strlen(mode);
    bool exclusive = length > 0 && mode[length - 1] == 'x';
    if (exclusive)
        --length;
    if (length >= sizeof plain) {
        errno = EINVAL;
        return nullptr;
    }
    memcpy(plain, mode, length);
    plain[length] = '\0';
    if (exclusive) {
        FILE* existing = fopen(path, "rb");
        if (existing != nullptr) {
            fclose(existing);
            errno = EEXIST;
            return nullptr;
        }
    }
    return fopen(path, plain);
}

bool remove_path(const char* path)
{
    return remove(path) == 0;
}
