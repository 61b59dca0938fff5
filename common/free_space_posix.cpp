// The free space of a drive on Linux (and the host): statvfs, counting the
// blocks that a program without special rights may use.
#include <sys/statvfs.h>

#include "file_system.h"

bool get_disk_space(const char* path, disk_space* space)
{
    struct statvfs status;
    if (statvfs(path, &status) != 0)
        return false;
    uint64_t unit = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    if (unit == 0 || unit > UINT32_MAX)
        unit = 1;
    space->free_bytes = static_cast<uint64_t>(status.f_bavail) * unit;
    space->unit = static_cast<uint32_t>(unit);
    return true;
}
