#include "patch_survey.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_names.h"
#include "folder_listing.h"
#include "patch_checks.h"
#include "record_rules.h"
#include "preflight.h"

// The survey runs once per run: it is marked cold, which has the compiler
// build it for size (the DOS program keeps room in its code segment for the
// walks that run per record).

// Checks an open patch file's header and every record, so that a hostile or
// malformed patch stops the run before anything changes. The answer is
// validate_patch's.
static uint32_t check_patch(file_info* patch, const char* dir, bool* applied, bool checked)
{
    verify_patch_header(patch);
    return validate_patch(patch, dir, applied, checked);
}

// The object of the extra patch, shown as it would be in the folder.
__attribute__((cold)) static file_info* stat_file_shown_as(const char* path, const char* shown)
{
    file_info* file = stat_file(path);
    file->name = file->path + (shown - path);
    return file;
}

// The folder's list with the extra patch in it: in place of the entry of
// that name, else behind the others.
__attribute__((cold)) static void put_extra(dirlist* list, const char* extra)
{
    const char* name = last_name_part(extra);
    for (int i = 0; i < list->count; ++i)
        if (names_same_file(list->entries[i]->name, name, names_cut_to_8_3)) {
            close_file(list->entries[i]);
            list->entries[i] = stat_file_shown_as(extra, name);
            return;
        }
    file_info** grown = static_cast<file_info**>(
        malloc(sizeof(file_info*) * static_cast<size_t>(list->count + 1)));
    if (grown == nullptr)
        fatal_error(extra, not_enough_memory);
    memcpy(grown, list->entries, sizeof(file_info*) * static_cast<size_t>(list->count));
    free(list->entries);
    list->entries = grown;
    list->entries[list->count++] = stat_file_shown_as(extra, name);
}

// Whether the record keeps this object as one of the run's patches.
__attribute__((cold)) static bool holds(const patchdata& data, const file_info* patch)
{
    return patch != nullptr && (patch == data.latest || patch == data.applied ||
                                patch == data.run_patches[0] || patch == data.run_patches[1]);
}

patchdata* examine_patches(const char* dir)
{
    return examine_patches_with(dir, nullptr);
}

patchdata* examine_patches_with(const char* dir, const char* extra)
{
    patchdata* data = static_cast<patchdata*>(malloc(sizeof(patchdata)));
    if (data == nullptr)
        fatal_error(dir, not_enough_memory);
    data->dir = dir;
    data->applied = nullptr;
    data->latest = nullptr;
    data->run_patches[0] = data->run_patches[1] = nullptr;
    data->run_checks[0] = data->run_checks[1] = 0;
    data->interrupted = read_intent(dir, &data->run);

    file_info* folder = stat_file(dir);
    dirlist* list = list_dir(folder, patch_suffix);
    close_file(folder);
    if (extra != nullptr)
        put_extra(list, extra);
    reserve_files(dir, list->entries, list->count);

    // The survey opens and checks each patch once; the record keeps the
    // objects of the winners, open, with their checks, for the walks of the
    // run. Only those stay open: each open stream takes a handle and a
    // buffer, and a folder may hold many patches. With an intent file no
    // patch counts as applied: the interrupted run decides what is left to
    // do.
    file_info* latest = nullptr;
    file_info* applied = nullptr;
    bool by_name[2] = {false, false};
    for (int i = 0; i < list->count; ++i) {
        file_info* entry = list->entries[i];
        // The one handle that every walk of the run reads the patch through,
        // where the system can, with no other program writing the file.
        open_file_denying_writes(entry);
        const char* name = entry->name;
        printf("Found patch %s\n", name);
        // The applied check shares validation's walk, where it is asked.
        bool ask_applied = !data->interrupted &&
                           (applied == nullptr || strcmp(name, applied->name) > 0);
        bool is_applied = false;
        // The check of the intent file is computed here only for an
        // interrupted run, which compares it; the walks of a new run
        // compute it for their patches.
        uint32_t check =
            check_patch(entry, dir, ask_applied ? &is_applied : nullptr, data->interrupted);
        file_info* earlier_latest = latest;
        file_info* earlier_applied = applied;
        if (latest == nullptr || strcmp(name, latest->name) > 0)
            latest = entry;
        if (ask_applied && is_applied)
            applied = entry;
        // A walk takes the patch of its name, else one of its size and
        // check: the system may show the name otherwise (a long name that
        // DOS lists as its 8.3 alias).
        for (int w = 0; data->interrupted && w < data->run.count; ++w) {
            const intent_walk& walk = data->run.walks[w];
            bool named = names_same_file(entry->name, walk.name, names_cut_to_8_3);
            if (named ? !by_name[w]
                      : data->run_patches[w] == nullptr && recorded_size(entry) == walk.size &&
                            check == walk.check) {
                data->run_patches[w] = entry;
                data->run_checks[w] = check;
                by_name[w] = named;
            }
        }
        file_info* seen[] = {earlier_latest, earlier_applied, entry};
        for (file_info* candidate : seen)
            if (candidate != nullptr && !holds(*data, candidate) && candidate != latest &&
                candidate != applied)
                close_file_stream(candidate);
    }
    data->latest = latest;
    data->applied = applied;
    // The record owns the winners now.
    for (int i = 0; i < list->count; ++i)
        if (holds(*data, list->entries[i]))
            list->entries[i] = nullptr;
    free_dirlist(list);
    return data;
}

__attribute__((cold)) void free_patchdata(patchdata* data)
{
    // One object may stand in several places of the record.
    file_info* owned[] = {data->applied, data->latest, data->run_patches[0],
                          data->run_patches[1]};
    for (int i = 0; i < 4; ++i) {
        bool first = owned[i] != nullptr;
        for (int j = 0; j < i && first; ++j)
            first = owned[j] != owned[i];
        if (first)
            close_file(owned[i]);
    }
    free(data);
    release_reserved_files();
}
