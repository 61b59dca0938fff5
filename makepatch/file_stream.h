// Reading release files in stretches, and copying them so: whole files are
// never held in memory (file_stream.cpp).
#ifndef FILE_STREAM_H
#define FILE_STREAM_H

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
// A buffer for the stretches of the file name of size bytes, to free: small
// files, the most of a release, get no more than they need.
unsigned char* get_stream_buffer(const char* name, int32_t size);

// Copies the file's size bytes to a new file at destination.
void copy_whole_file(const char* source, const char* destination, int32_t size);

#endif
