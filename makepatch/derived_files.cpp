/*
 * Picks, for a new file, a few old files worth comparing with it. index_sources sorts the indices
 * of the non-empty old files in two orders, and find_sources binary-searches each order for the
 * place where the new file would stand and takes the neighbours on both sides. The index keeps a
 * pointer to the folder list and positions in its entries, so the list must stay alive and in the
 * same order until free_source_index.
 */
#include "derived_files.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "heap_array.h"

// Of each ordering, the entries this many places to either side of where
// the new file would stand.
static const int nearest_by_size = 3;
// Both windows together give at most 2 * 3 + 2 * 2 = 10 indices, which is max_sources; a wider
// window needs a larger max_sources, or note_source drops the last ones.
static const int nearest_by_extension = 2;

// The list is borrowed; the two arrays belong to the index, and both hold the same count indices
// in different order.
struct source_index {
    const folder_list* files;
    int count;
    int* by_size;      // entry indices by size, then name
    int* by_extension; // entry indices by extension, then size, then name
};

namespace {

// The extension of the name's last part, behind its last dot; "" for none.
const char* extension_of(const char* name)
{
    // Dots in folder names must not count: "A.B/README" has no extension, though the whole path
    // has a dot.
    const char* slash = strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = strrchr(base, '.');
    return dot != nullptr ? dot + 1 : "";
}

// The end of the shorter string compares as 0, so "" comes before "C" and "C" before "CPP". Equal
// strings leave the loop at their common terminator.
int compare_extensions(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int x = toupper(static_cast<unsigned char>(*a));
        int y = toupper(static_cast<unsigned char>(*b));
        if (x != y || x == '\0')
            return x - y;
    }
}

// qsort hands its comparison nothing but the two items, here bare indices, so the list they point
// into has to be set here before each sort.
const folder_list* sorted_files; // what the qsort comparisons read

int compare_sizes(int32_t a, int32_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int by_size_then_name(const void* a, const void* b)
{
    const folder_entry& x = sorted_files->entries[*static_cast<const int*>(a)];
    const folder_entry& y = sorted_files->entries[*static_cast<const int*>(b)];
    // Names settle equal sizes, since qsort promises no order for items that compare equal.
    int order = compare_sizes(x.size, y.size);
    return order != 0 ? order : strcmp(x.name, y.name);
}

int by_extension_then_size(const void* a, const void* b)
{
    const folder_entry& x = sorted_files->entries[*static_cast<const int*>(a)];
    const folder_entry& y = sorted_files->entries[*static_cast<const int*>(b)];
    int order = compare_extensions(extension_of(x.name), extension_of(y.name));
    if (order == 0)
        order = compare_sizes(x.size, y.size);
    return order != 0 ? order : strcmp(x.name, y.name);
}

// The first place in the ordering whose entry does not come before the key.
template <class Before> int first_not_before(const int* order, int count, Before before)
{
    int low = 0;
    int high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (before(order[middle]))
            low = middle + 1;
        else
            high = middle;
    }
    // This is count when every entry comes before the key, so callers must check the place before
    // reading there.
    return low;
}

// A file can be near in both orderings; its second mention is dropped here.
void note_source(int index, int* found, int* count)
{
    for (int i = 0; i < *count; ++i)
        if (found[i] == index)
            return;
    if (*count < max_sources)
        found[(*count)++] = index;
}

} // namespace

source_index* index_sources(const folder_list* old_files)
{
    source_index* index = static_cast<source_index*>(malloc(sizeof(source_index)));
    // Room for at least one index, because malloc(0) may return null and would pass for a lack of
    // memory.
    size_t room = static_cast<size_t>(old_files->count > 0 ? old_files->count : 1);
    int* by_size = static_cast<int*>(malloc(room * sizeof(int)));
    int* by_extension = static_cast<int*>(malloc(room * sizeof(int)));
    if (index == nullptr || by_size == nullptr || by_extension == nullptr)
        fatal_error(old_files->root, not_enough_memory);
    int count = 0;
    for (int i = 0; i < old_files->count; ++i)
        if (!old_files->entries[i].is_folder && old_files->entries[i].size > 0)
            by_size[count++] = i;
    memcpy(by_extension, by_size, static_cast<size_t>(count) * sizeof(int));
    sorted_files = old_files;
    qsort(by_size, static_cast<size_t>(count), sizeof(int), by_size_then_name);
    qsort(by_extension, static_cast<size_t>(count), sizeof(int), by_extension_then_size);
    *index = {old_files, count, by_size, by_extension};
    return index;
}

void free_source_index(source_index* index)
{
    free(index->by_extension);
    free(index->by_size);
    free(index);
}

int find_sources(const source_index* index, const char* name, int32_t size, int* found)
{
    const folder_entry* entries = index->files->entries;
    int count = 0;
    // With sizes 10, 20, 30, 40, 50, 60, 70, 80 and a new size of 45, the place is 4 (the 50), and
    // the loop takes places 1 to 6: 20 to 70.
    int at = first_not_before(index->by_size, index->count,
                              [&](int i) { return entries[i].size < size; });
    for (int i = at - nearest_by_size; i < at + nearest_by_size; ++i)
        if (i >= 0 && i < index->count)
            note_source(index->by_size[i], found, &count);

    const char* extension = extension_of(name);
    // The test must follow the order of by_extension_then_size, or the binary search goes astray;
    // the name can be left out, as it only orders equal sizes.
    at = first_not_before(index->by_extension, index->count, [&](int i) {
        int order = compare_extensions(extension_of(entries[i].name), extension);
        return order < 0 || (order == 0 && entries[i].size < size);
    });
    // Near the edge of an extension's run the window reaches into the next extension, so each
    // entry's extension is checked again.
    for (int i = at - nearest_by_extension; i < at + nearest_by_extension; ++i)
        if (i >= 0 && i < index->count &&
            compare_extensions(extension_of(entries[index->by_extension[i]].name), extension) == 0)
            note_source(index->by_extension[i], found, &count);
    return count;
}
