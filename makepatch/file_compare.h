// Reading release files in streams: whole files are never held in memory.
#ifndef FILE_COMPARE_H
#define FILE_COMPARE_H

#include <stdint.h>

#include "file_access.h"

// The bytes read at a time from each file.
static const int32_t stream_chunk = 256 * 1024;

// An open file read for comparing ("rb"); close it with close_file.
file_info* open_for_reading(const char* path);
// Reads the next count bytes into buffer; a file that ends sooner than its
// size said (it changed under the run) ends the run with the file layer's
// "Could not read from file".
void read_exactly(file_info* file, void* buffer, int32_t count);

// True when the two files, both of size bytes, hold the same bytes.
bool same_bytes(const char* first, const char* second, int32_t size);
// A checksum of the file's size bytes, to find candidates for same_bytes.
uint32_t content_checksum(const char* path, int32_t size);
// The first offset below both first_size and second_size where the files
// first and second hold the same byte and the file third (third_size bytes)
// another one or none; -1 when there is none.
int32_t first_byte_changed_only_in(const char* first, int32_t first_size, const char* second,
                                   int32_t second_size, const char* third, int32_t third_size);
// Copies the file's size bytes to a new file at destination.
void copy_whole_file(const char* source, const char* destination, int32_t size);

#endif
