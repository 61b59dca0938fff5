// The free space of a drive on DOS: the runtime asks DOS (int 21h, function
// 36h) for the free clusters and their size.
#include <dos_disk.h>

#include "file_system.h"

bool get_disk_space(const char* path, disk_space* space)
{
    unsigned long free_clusters = 0, cluster_bytes = 0;
    if (dos_disk_free(path, &free_clusters, &cluster_bytes) != 0 || cluster_bytes == 0)
        return false;
    space->free_bytes = static_cast<uint64_t>(free_clusters) * cluster_bytes;
    space->unit = static_cast<uint32_t>(cluster_bytes);
    return true;
}
