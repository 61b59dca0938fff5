/*
 * Turns a name field of a patch record into a file object in the walk's folder, and at a step's
 * end commits the open file before the folder.
 */
#include "engine_walk.h"

#include <string.h>

#include "patch_format.h"

walk_paths::walk_paths(const char* directory) : dir(directory)
{
    memset(path, 0, sizeof path);
}

file_info* walk_paths::look_up(const char* field)
{
    char name[name_field_length + 1];
    get_filename(field, name);
    concat_path(path, dir, name);
    return stat_file(path);
}

void commit_step(const char* dir, file_info* written, bool names_changed)
{
    if (written != nullptr && written->stream != nullptr)
        commit_file(written);
    if (names_changed)
        commit_folder(dir);
}
