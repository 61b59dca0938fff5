// Comparing release files in streams (file_compare.cpp).
#ifndef FILE_COMPARE_H
#define FILE_COMPARE_H

#include <stdint.h>

// True when the two files, both of size bytes, hold the same bytes.
bool same_bytes(const char* first, const char* second, int32_t size);
// A checksum of the file's size bytes, to find candidates for same_bytes.
uint32_t content_checksum(const char* path, int32_t size);
// The first offset below both first_size and second_size where the files
// first and second hold the same byte and the file third (third_size bytes)
// another one or none; -1 when there is none.
int32_t first_byte_changed_only_in(const char* first, int32_t first_size, const char* second,
                                   int32_t second_size, const char* third, int32_t third_size);

#endif
