/*
 * Lists a folder in two passes, one that counts the matching entries and one that stores them in
 * an array of that size. free_dirlist closes the entries still in the list and then frees both
 * blocks.
 */
#include "folder_listing.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include "file_names.h"

__attribute__((cold)) dirlist* list_dir(const file_info* dir, const char* suffix)
{
    DIR* stream = opendir(dir->path);
    if (stream == nullptr)
        file_error(dir, could_not_open_directory);
    int counted = 0;
    for (dirent* entry = readdir(stream); entry != nullptr; entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix))
            ++counted;
    closedir(stream);

    stream = opendir(dir->path);
    if (stream == nullptr)
        file_error(dir, could_not_open_directory);
    dirlist* list = static_cast<dirlist*>(malloc(sizeof(dirlist)));
    // Room for one entry at least: malloc(0) may return null, which the test below would take for
    // a lack of memory.
    file_info** entries = static_cast<file_info**>(
        malloc(sizeof(file_info*) * static_cast<size_t>(counted > 0 ? counted : 1)));
    if (list == nullptr || entries == nullptr)
        fatal_error(dir->name, not_enough_memory);
    int stored = 0;
    // Entries that appeared since the first pass beyond its count are left out.
    for (dirent* entry = readdir(stream); entry != nullptr && stored < counted;
         entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix)) {
            char path[work_buffer_size];
            // The 1 is the separator, and >= keeps a byte for the end: a folder of 10 characters
            // and a name of 12 need 24 bytes.
            if (strlen(dir->path) + 1 + strlen(entry->d_name) >= sizeof path)
                fatal_error(entry->d_name, path_too_long);
            size_t at = concat_path(path, dir->path, entry->d_name);
            file_info* file = stat_file(path);
            file->name = file->path + at;
            entries[stored++] = file;
        }
    closedir(stream);
    // Fewer than counted when entries vanished between the passes, so the count comes from what
    // was stored.
    list->count = stored;
    list->entries = entries;
    return list;
}

__attribute__((cold)) void free_dirlist(dirlist* list)
{
    for (int i = 0; i < list->count; ++i)
        if (list->entries[i] != nullptr)
            close_file(list->entries[i]);
    free(list->entries);
    free(list);
}
