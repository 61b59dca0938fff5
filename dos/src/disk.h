// What the runtime adds to the C library for the disk: cutting a file where
// it lies, the free space of a drive and the commits to the disk
// (dos_disk.h), over four DOS services.
#ifndef DOS_DISK_RT_H
#define DOS_DISK_RT_H

#include <stdint.h>

#include "rt.h"

namespace dos {

// Function 0x40 with a count of 0: the file ends at the DOS file pointer.
int end_file_here(uint16_t handle);
// Function 0x36: drive 0 is the current one, 1 is A:. Invalid drive: 15.
int get_free_space(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                   uint16_t* bytes_per_sector);
// Function 0x68: the file's buffers and directory entry to the disk.
int commit_file(uint16_t handle);
// Function 0x0D: every buffer of DOS to the disk.
void reset_disk();
// Function 0x60: the canonical form of path into out (128 bytes).
int true_name(const char* path, char* out);

}

namespace rt {

// dos_cut_stream, dos_disk_free and dos_commit_stream.
int cut_stream(dos_stream* s, int32_t length);
int disk_free(const char* path, uint32_t* free_clusters, uint32_t* cluster_bytes);
int commit_stream(dos_stream* s);

}

#endif
