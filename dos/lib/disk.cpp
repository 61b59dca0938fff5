// dos_disk.h: the runtime's own calls for the disk, over src/disk.cpp.
#include <dos_disk.h>

#include "../src/disk.h"

// Gives C callers the disk calls by handing them to the rt and dos layers, converting types and
// error results where the two sides differ.
int dos_cut_stream(FILE* stream, long length)
{
    return rt::cut_stream(stream, static_cast<int32_t>(length));
}

int dos_disk_free(const char* path, unsigned long* free_clusters, unsigned long* cluster_bytes)
{
    uint32_t clusters = 0, bytes = 0;
    // The caller's variables are written only after success, so a failure leaves them as they
    // were.
    if (rt::disk_free(path, &clusters, &bytes) != 0)
        return -1;
    *free_clusters = clusters;
    *cluster_bytes = bytes;
    return 0;
}

int dos_commit_stream(FILE* stream)
{
    return rt::commit_stream(stream);
}

void dos_commit_disk(void)
{
    dos::reset_disk();
}

int dos_true_name(const char* path, char* out)
{
    char dos_path[rt::dos_path_size];
    if (!rt::to_dos_path(dos_path, path))
        return -1;
    int error = dos::true_name(dos_path, out);
    if (error == 0)
        return 0;
    // dos::true_name returns its error code, so errno is set here.
    rt_errno = error;
    return -1;
}
