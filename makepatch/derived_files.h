// The old files that a new file may be derived from: a new file whose bytes
// are mostly those of an old one at the same offsets is cheaper as a copy or
// rename of it followed by data records than added whole. Only a bounded set
// of candidates is compared, so that planning stays n log n in the number of
// files.
#ifndef DERIVED_FILES_H
#define DERIVED_FILES_H

#include <stdint.h>

#include "folder_walk.h"

// The most candidates that find_sources gives for one new file.
static const int max_sources = 10;

struct source_index;

// The files of the old release (folders and empty files left out), sorted
// by size, and by extension and size.
source_index* index_sources(const folder_list* old_files);
void free_source_index(source_index* index);

// Writes to found the indices in old_files->entries of the old files nearest
// in size to a new file of that name and size, and of those with the same
// extension (without regard to case) the ones nearest in size; each once,
// at most max_sources. Returns how many.
int find_sources(const source_index* index, const char* name, int32_t size, int* found);

#endif
