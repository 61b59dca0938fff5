/*
 * Reads a folder tree into one flat array of entries and sorts it by name. list_folder starts the
 * recursive walk at the root; each level first appends the names of its folder, then finds out the
 * kind of each and descends into subfolders, whose entries go behind. The array is in order only
 * after the final sort, on which the binary search of find_entry depends.
 */
#include "folder_walk.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "file_access.h"
#include "heap_array.h"
#include "host_system.h"
#include "refusal.h"

void entry_path(char* path, int size, const char* root, const char* name)
{
    // Counts the separator and the terminator: root "old" and name "A/B" need 3 + 1 + 3 + 1 = 8
    // bytes. The check has to come before concat_path, which is not told the size of the buffer.
    size_t needed = strlen(root) + 1 + strlen(name) + 1;
    if (needed > static_cast<size_t>(size))
        fatal_error(name, path_too_long);
    // An empty name means the root itself, so the path is then overwritten with the root alone.
    concat_path(path, root, name);
    if (name[0] == '\0')
        strcpy(path, root);
}

namespace {

// Carries the capacity of the array during the walk; folder_list itself keeps just the count.
struct walk {
    folder_list* list;
    int capacity;

    void add(const char* name, bool is_folder, int32_t size)
    {
        // The array may move here, so a pointer or reference to an entry does not outlive an add;
        // read uses indices for that reason.
        make_room(&list->entries, list->count, &capacity, 64, name);
        size_t length = strlen(name);
        char* copy = static_cast<char*>(malloc(length + 1));
        if (copy == nullptr)
            fatal_error(name, not_enough_memory);
        memcpy(copy, name, length + 1);
        folder_entry& entry = list->entries[list->count++];
        entry.name = copy;
        entry.is_folder = is_folder;
        entry.size = size;
    }

    // The entries of the subfolder named by prefix ("" for the root), depth
    // folders below the root.
    void read(const char* prefix, int depth)
    {
        // A name 32 folders deep is longer than a patch can hold, and a link
        // that leads back up would never end.
        if (depth > 32)
            refuse("%s/%s: folders nested more than 32 deep (does a link lead back up?)",
                   list->root, prefix);
        char folder[4096];
        entry_path(folder, sizeof folder, list->root, prefix);
        DIR* stream = opendir(folder);
        if (stream == nullptr) {
            file_info* info = stat_file(folder);
            file_error(info, could_not_open_directory);
        }
        // The names are taken first and the subfolders read after, so that
        // only one folder is open at a time.
        int first = list->count;
        for (dirent* item = readdir(stream); item != nullptr; item = readdir(stream)) {
            // Following these two would lead into the same folder again or up out of it.
            if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
                continue;
            char name[4096];
            entry_path(name, sizeof name, prefix, item->d_name);
            // Kind and size are placeholders until the second loop has looked at the entry.
            add(name, false, 0);
        }
        closedir(stream);
        // The end is fixed before any descent: subfolders append behind it, and their own calls of
        // read deal with those entries.
        int last = list->count;
        for (int i = first; i < last; ++i) {
            char path[4096];
            entry_path(path, sizeof path, list->root, list->entries[i].name);
            int32_t size = 0;
            switch (stat_entry(path, &size)) {
            case entry_kind::file:
                list->entries[i].size = size;
                break;
            case entry_kind::folder:
                list->entries[i].is_folder = true;
                // The array may move during this call, but the name is a separate allocation and
                // stays where it is, so it can serve as the prefix.
                read(list->entries[i].name, depth + 1);
                break;
            case entry_kind::too_large:
                refuse("%s is 2 GiB or larger: a patch describes files of up to 2 GiB", path);
            case entry_kind::other:
                refuse("%s is neither a file nor a folder", path);
            case entry_kind::failed: {
                file_info* info = stat_file(path);
                file_error(info, could_not_open_file);
            }
            }
        }
    }
};

// Used by both the sort and the search; they must agree on the order, or find_entry misses names
// that are there.
int by_name(const void* a, const void* b)
{
    return strcmp(static_cast<const folder_entry*>(a)->name,
                  static_cast<const folder_entry*>(b)->name);
}

} // namespace

folder_list* list_folder(const char* root)
{
    folder_list* list = static_cast<folder_list*>(malloc(sizeof(folder_list)));
    if (list == nullptr)
        fatal_error(root, not_enough_memory);
    list->root = root;
    list->count = 0;
    list->entries = nullptr;
    // A capacity of 0 goes with the null array, so the first add allocates; an empty root leaves
    // entries null and count 0.
    walk reader = {list, 0};
    reader.read("", 0);
    if (list->count > 1)
        qsort(list->entries, static_cast<size_t>(list->count), sizeof(folder_entry), by_name);
    return list;
}

// The names and the array belong to the list, the root does not and is left to the caller.
void free_folder_list(folder_list* list)
{
    for (int i = 0; i < list->count; ++i)
        free(list->entries[i].name);
    free(list->entries);
    free(list);
}

const folder_entry* find_entry(const folder_list* list, const char* name)
{
    // The other fields stay unset, which is fine as long as by_name reads nothing but the name.
    folder_entry key;
    key.name = const_cast<char*>(name);
    return static_cast<const folder_entry*>(bsearch(&key, list->entries,
                                                     static_cast<size_t>(list->count),
                                                     sizeof(folder_entry), by_name));
}
