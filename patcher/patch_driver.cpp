#include "patch_driver.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apply_engine.h"
#include "patch_format.h"
#include "preflight.h"
#include "target_limits.h"
#include "unapply_engine.h"

static const char no_memory[] = "Not enough memory";

// Checks an open patch file's header and every record, so that a hostile or
// malformed patch stops the run before anything changes, and leaves it just
// behind the header. The answer is validate_patch's.
static bool check_patch(file_info* patch)
{
    verify_patch_header(patch);
    bool unseen = validate_patch(patch);
    seek_through_file(patch, patch_header_length, SEEK_SET);
    return unseen;
}

static void open_patch(file_info* patch)
{
    open_file(patch, "rb");
    check_patch(patch);
}

patchdata* examine_patches(const char* dir)
{
    file_info* folder = stat_file(dir);
    dirlist* list = list_dir(folder, patch_suffix);
    close_file(folder);

    patchdata* data = static_cast<patchdata*>(malloc(sizeof(patchdata)));
    if (data == nullptr)
        fatal_error(dir, no_memory);
    data->dir = dir;
    data->applied = nullptr;
    data->latest = nullptr;
    data->interrupted = nullptr;
    data->walk = interrupted_walk{walk_kind::none, {0, 0, false}, false};
    data->latest_fits = false;

    // The survey compares the entries themselves; the record gets fresh
    // objects of the winners below.
    file_info* latest = nullptr;
    file_info* applied = nullptr;
    bool applied_unseen = false;
    // Only the latest and the applied patch so far stay open: each open
    // stream takes a handle and a buffer, and a folder may hold many patches.
    for (int i = 0; i < list->count; ++i) {
        file_info* entry = list->entries[i];
        open_file(entry, "rb");
        printf("Found patch %s\n", entry->name);
        bool unseen = check_patch(entry);
        file_info* earlier_latest = latest;
        file_info* earlier_applied = applied;
        if (latest == nullptr || strcmp(entry->name, latest->name) > 0)
            latest = entry;
        if ((applied == nullptr || strcmp(entry->name, applied->name) > 0) &&
            is_patch_applied(entry, dir, false)) {
            applied = entry;
            applied_unseen = unseen;
        }
        file_info* seen[] = {earlier_latest, earlier_applied, entry};
        for (file_info* candidate : seen)
            if (candidate != nullptr && candidate != latest && candidate != applied)
                close_file_stream(candidate);
    }
    // With no patch applied, the folder may show an apply or a removal that
    // the end of a run interrupted: one more read of each patch tells.
    // is_patch_applied looks neither at the bytes of a copy nor at cut
    // tails, so a patch found applied that copies or cuts files may still be
    // an apply interrupted in a copy or before a cut.
    file_info* interrupted = nullptr;
    if (applied_unseen) {
        seek_through_file(applied, patch_header_length, SEEK_SET);
        interrupted_walk walk = find_interrupted_walk(applied, dir);
        if (walk.kind == walk_kind::apply) {
            interrupted = applied;
            data->walk = walk;
        }
    }
    for (int i = 0; applied == nullptr && i < list->count; ++i) {
        file_info* entry = list->entries[i];
        if (interrupted != nullptr && strcmp(entry->name, interrupted->name) < 0)
            continue;
        if (entry->stream == nullptr)
            open_file(entry, "rb");
        seek_through_file(entry, patch_header_length, SEEK_SET);
        interrupted_walk walk = find_interrupted_walk(entry, dir);
        if (entry == latest)
            data->latest_fits = walk.unapplied;
        if (walk.kind != walk_kind::none) {
            interrupted = entry;
            data->walk = walk;
        }
        if (entry != latest)
            close_file_stream(entry);
    }
    if (latest != nullptr)
        data->latest = stat_file(latest->name);
    if (applied != nullptr)
        data->applied = stat_file(applied->name);
    if (interrupted != nullptr)
        data->interrupted = stat_file(interrupted->name);
    free_dirlist(list);
    return data;
}

void free_patchdata(patchdata* data)
{
    if (data->applied != nullptr)
        close_file(data->applied);
    if (data->latest != nullptr && data->latest != data->applied)
        close_file(data->latest);
    if (data->interrupted != nullptr)
        close_file(data->interrupted);
    free(data);
}

// fits: the survey found the latest patch fitting the folder, and nothing
// has changed it since.
static void apply_latest(patchdata data, bool fits)
{
    open_patch(data.latest);
    if (!fits && !is_patch_unapplied(data.latest, data.dir, true)) {
        printf("Cannot apply patch! Missing or unexpected version of binaries found.");
        exit(1);
    }
    seek_through_file(data.latest, patch_header_length, SEEK_SET);
    check_apply_needs(data.latest, data.dir);
    seek_through_file(data.latest, patch_header_length, SEEK_SET);
    apply_patch(data.latest, data.dir);
}

void do_upgrade(patchdata data)
{
    if (data.applied != nullptr)
        do_downgrade(data);
    apply_latest(data, data.applied == nullptr && data.latest_fits);
}

static bool also_applies_latest(patchdata data)
{
    return data.walk.kind == walk_kind::removal &&
           strcmp(data.interrupted->name, data.latest->name) != 0;
}

void report_interrupted(patchdata data)
{
    printf("%s patch %s was interrupted; this run finishes it",
           data.walk.kind == walk_kind::apply ? "Applying" : "Removing", data.interrupted->name);
    if (also_applies_latest(data))
        printf(" and applies patch %s", data.latest->name);
    printf(".\n");
}

void do_finish(patchdata data)
{
    open_patch(data.interrupted);
    if (data.walk.kind == walk_kind::apply) {
        apply_patch_from(data.interrupted, data.dir, data.walk.from);
        return;
    }
    unapply_patch_from(data.interrupted, data.dir, data.walk.from);
    // The removal was the first half of replacing an older patch by the
    // latest, which the player had agreed to.
    if (also_applies_latest(data))
        apply_latest(data, false);
}

void do_downgrade(patchdata data)
{
    open_patch(data.applied);
    check_removal_needs(data.applied, data.dir);
    seek_through_file(data.applied, patch_header_length, SEEK_SET);
    unapply_patch(data.applied, data.dir);
}

char get_option(const char* accepted)
{
    char line[work_buffer_size];
    int stored = 0;
    bool last_accepted = false;
    // The prompt stands before the answer is read.
    fflush(stdout);
    for (;;) {
        int c = getchar();
        if (c == EOF)
            return '\0';
        if (c == '\n') {
            if (last_accepted)
                return line[0];
            stored = 0;
            last_accepted = false;
            continue;
        }
        c = toupper(c);
        // A line longer than the buffer is read to its end but not stored.
        if (stored < work_buffer_size - 1)
            line[stored++] = static_cast<char>(c);
        last_accepted = c != '\0' && strchr(accepted, c) != nullptr;
    }
}

bool get_yesno()
{
    return get_option("YN") == 'Y';
}

dirlist* list_dir(const file_info* dir, const char* suffix)
{
    DIR* stream = opendir(dir->name);
    if (stream == nullptr)
        file_error(dir, "Could not open directory");
    int counted = 0;
    for (dirent* entry = readdir(stream); entry != nullptr; entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix))
            ++counted;
    closedir(stream);

    stream = opendir(dir->name);
    if (stream == nullptr)
        file_error(dir, "Could not open directory");
    dirlist* list = static_cast<dirlist*>(malloc(sizeof(dirlist)));
    file_info** entries = static_cast<file_info**>(
        malloc(sizeof(file_info*) * static_cast<size_t>(counted > 0 ? counted : 1)));
    if (list == nullptr || entries == nullptr)
        fatal_error(dir->name, no_memory);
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

bool has_suffix(const char* name, const char* suffix)
{
    // Each text is compared in a buffer of 256 bytes; of a longer name only
    // its last 255 characters matter here.
    static const size_t longest = 255;
    char upper_name[longest + 1];
    char upper_suffix[longest + 1];
    size_t name_length = strlen(name);
    size_t suffix_length = strlen(suffix);
    if (suffix_length > longest)
        return false;
    if (name_length > longest) {
        name += name_length - longest;
        name_length = longest;
    }
    str_to_upper(upper_name, name);
    str_to_upper(upper_suffix, suffix);
    if (name_length < suffix_length)
        return false;
    return strcmp(upper_name + name_length - suffix_length, upper_suffix) == 0;
}

void str_to_upper(char* destination, const char* source)
{
    while (*source != '\0')
        *destination++ = static_cast<char>(toupper(static_cast<unsigned char>(*source++)));
    *destination = '\0';
}

void free_dirlist(dirlist* list)
{
    for (int i = 0; i < list->count; ++i)
        close_file(list->entries[i]);
    free(list->entries);
    free(list);
}
