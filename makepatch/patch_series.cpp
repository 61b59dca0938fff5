#include "patch_series.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_compare.h"
#include "file_stream.h"
#include "heap_array.h"
#include "host_system.h"
#include "file_names.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "refusal.h"

const char* base_name(const char* path)
{
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    return base;
}

bool sorts_after(const char* first, const char* second, bool upper)
{
    if (!upper)
        return strcmp(first, second) > 0;
    char a[name_field_length * 4];
    char b[name_field_length * 4];
    snprintf(a, sizeof a, "%s", first);
    snprintf(b, sizeof b, "%s", second);
    str_to_upper(a, a);
    str_to_upper(b, b);
    return strcmp(a, b) > 0;
}

bool& misleading_at(const patch_series* series, int state, int patch)
{
    return series->misleading[state * series->count + patch];
}

namespace {

// Refuses a file that patcher would stop at: its header must say "PZ",
// version 1 and the file's own length.
void check_header(const older_patch& older)
{
    unsigned char bytes[patch_header_length];
    file_info* file = open_for_reading(older.path);
    bool whole = older.size >= patch_header_length &&
                 read_from_file(file, bytes, patch_header_length);
    close_file(file);
    if (!whole || bytes[0] != 'P' || bytes[1] != 'Z')
        refuse("%s (--older) is not a patch file", older.path);
    patch_header header = decode_patch_header(bytes);
    if (header.version != '1')
        refuse("%s (--older) is a patch of version %c; patcher reads version 1", older.path,
               header.version);
    if (header.size != older.size)
        refuse("%s (--older): its header gives %ld bytes, the file has %ld; patcher refuses it",
               older.path, static_cast<long>(header.size), static_cast<long>(older.size));
}

void check_order(const char* patch, const char* older)
{
    const char* name = base_name(patch);
    if (!sorts_after(name, older, false))
        refuse("%s must sort after the older patch %s byte for byte, as patcher compares "
               "names (upper-case letters before lower-case ones), or patcher takes %s for "
               "the latest",
               name, older, older);
    if (!sorts_after(name, older, true))
        refuse("%s must sort after the older patch %s also when both are upper-cased, as DOS "
               "shows names, or patcher on DOS takes %s for the latest",
               name, older, older);
}

} // namespace

patch_series* read_series(const char* const* paths, int count, const char* patch)
{
    patch_series* series = static_cast<patch_series*>(malloc(sizeof(patch_series)));
    size_t slots = static_cast<size_t>(count > 0 ? count : 1);
    older_patch* patches = static_cast<older_patch*>(calloc(slots, sizeof(older_patch)));
    bool* misleading = static_cast<bool*>(calloc(slots * (slots + 1), sizeof(bool)));
    bool* holds_new = static_cast<bool*>(calloc(slots + 1, sizeof(bool)));
    if (series == nullptr || patches == nullptr || misleading == nullptr || holds_new == nullptr)
        fatal_error(patch, not_enough_memory);
    *series = {count, patches, false, misleading, holds_new, nullptr, 0};
    for (int i = 0; i < count; ++i) {
        older_patch& older = patches[i];
        older.path = paths[i];
        older.name = base_name(paths[i]);
        entry_kind kind = stat_entry(older.path, &older.size);
        if (kind == entry_kind::failed)
            file_error(stat_file(older.path), could_not_open_file);
        if (kind != entry_kind::file)
            refuse("%s (--older) is not a patch file", older.path);
        if (!has_suffix(older.name, patch_suffix))
            refuse("%s (--older): patcher finds only patch files whose names end in \"pat\"",
                   older.path);
        check_header(older);
        check_order(patch, older.name);
        for (int k = 0; k < i; ++k) {
            const char* other = patches[k].name;
            if (names_same_file(other, older.name, false))
                refuse("the older patches %s and %s have one name in the game's folder; "
                       "players keep only one of them",
                       patches[k].path, older.path);
            if (sorts_after(other, older.name, false) != sorts_after(other, older.name, true))
                series->order_differs_upper = true;
        }
    }
    return series;
}

void free_series(patch_series* series)
{
    for (int i = 0; i < series->count; ++i) {
        for (int n = 0; n < series->patches[i].name_count; ++n)
            free(series->patches[i].names[n]);
        free(series->patches[i].names);
    }
    free(series->misleading);
    free(series->holds_new);
    free(series->patches);
    free(series);
}
