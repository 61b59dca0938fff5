// Linux takes a name as its bytes: a path reaches the file it spells; the
// file itself is known by its device and inode.
#include <string.h>
#include <sys/stat.h>

#include "file_system.h"

bool resolve_path(const char* path, char* out, size_t size)
{
    if (strlen(path) >= size)
        return false;
    strcpy(out, path);
    return true;
}

bool identify_file(const char* path, file_identity* identity, bool* folder)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    if (folder != nullptr)
        *folder = S_ISDIR(status.st_mode);
    uint64_t device = static_cast<uint64_t>(status.st_dev);
    uint64_t inode = static_cast<uint64_t>(status.st_ino);
    identity->parts[0] = static_cast<uint32_t>(device);
    identity->parts[1] = static_cast<uint32_t>(device >> 32);
    identity->parts[2] = static_cast<uint32_t>(inode);
    identity->parts[3] = static_cast<uint32_t>(inode >> 32);
    return true;
}
