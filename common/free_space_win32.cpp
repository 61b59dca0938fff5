// The free space of a drive on Windows: GetDiskFreeSpaceEx for the bytes that
// this user may fill, GetDiskFreeSpace for the size of a cluster.
#include <windows.h>

#include "file_system.h"

bool get_disk_space(const char* path, disk_space* space)
{
    ULARGE_INTEGER available, total, total_free;
    if (!GetDiskFreeSpaceExA(path, &available, &total, &total_free))
        return false;
    space->free_bytes = available.QuadPart;
    // The cluster of the drive that holds the current folder, which is where
    // the tools work; without it every byte counts alone.
    DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
    uint64_t unit = 1;
    if (GetDiskFreeSpaceA(nullptr, &sectors, &bytes, &free_clusters, &clusters))
        unit = static_cast<uint64_t>(sectors) * bytes;
    space->unit = unit >= 1 && unit <= UINT32_MAX ? static_cast<uint32_t>(unit) : 1;
    return true;
}
