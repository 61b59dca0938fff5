// What the C library has no call for, one small file per target chosen by the
// build: cutting an open file in place (cut_file_<target>.cpp) and the free
// space of a drive (free_space_<target>.cpp).
#ifndef FILE_SYSTEM_H
#define FILE_SYSTEM_H

#include <stdint.h>
#include <stdio.h>

// Cuts the file open on stream to length bytes, where it lies, after passing
// on what the stream holds written. The stream's position and buffer are left
// for the caller to set anew. False, with errno set, when the system refuses.
bool cut_file(FILE* stream, int32_t length);

// The space of a drive as this program may use it.
struct disk_space {
    uint64_t free_bytes; // free for this program
    uint32_t unit;       // the bytes a file takes at a time (a cluster), at least 1
};

// The space of the drive that holds path (a file or folder). False when the
// system cannot tell.
bool get_disk_space(const char* path, disk_space* space);

#endif
