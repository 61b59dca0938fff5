// What the runtime adds to the C library for the disk: cutting a file where
// it lies, the free space of a drive and the commits to the disk
// (dos_disk.h), over the DOS services of dos_calls.h.
#ifndef DOS_DISK_RT_H
#define DOS_DISK_RT_H

#include <stdint.h>

#include "rt.h"

namespace rt {

// dos_cut_stream, dos_disk_free and dos_commit_stream.
int cut_stream(dos_stream* s, int32_t length);
int disk_free(const char* path, uint32_t* free_clusters, uint32_t* cluster_bytes);
int flush_and_commit(dos_stream* s);

}

#endif
