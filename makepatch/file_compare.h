// Comparing release files in streams (file_compare.cpp).
#ifndef FILE_COMPARE_H
#define FILE_COMPARE_H

#include <stdint.h>

// True when the two files, both of size bytes, hold the same bytes.
bool same_bytes(const char* first, const char* second, int32_t size);
// A checksum of the file's size bytes, to find candidates for same_bytes.
uint32_t content_checksum(const char* path, int32_t size);

#endif
