#include "folder_listing.h"

#include <dirent.h>
#include <stdlib.h>

#include "file_names.h"

__attribute__((cold)) dirlist* list_dir(const file_info* dir, const char* suffix)
{
    DIR* stream = opendir(dir->name);
    if (stream == nullptr)
        file_error(dir, could_not_open_directory);
    int counted = 0;
    for (dirent* entry = readdir(stream); entry != nullptr; entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix))
            ++counted;
    closedir(stream);

    stream = opendir(dir->name);
    if (stream == nullptr)
        file_error(dir, could_not_open_directory);
    dirlist* list = static_cast<dirlist*>(malloc(sizeof(dirlist)));
    file_info** entries = static_cast<file_info**>(
        malloc(sizeof(file_info*) * static_cast<size_t>(counted > 0 ? counted : 1)));
    if (list == nullptr || entries == nullptr)
        fatal_error(dir->name, not_enough_memory);
    int stored = 0;
    // Entries that appeared since the first pass beyond its count are left out.
    for (dirent* entry = readdir(stream); entry != nullptr && stored < counted;
         entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix))
            entries[stored++] = stat_file(entry->d_name);
    closedir(stream);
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
