#include "patch_builder.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "derived_files.h"
#include "file_compare.h"
#include "file_stream.h"
#include "heap_array.h"
#include "host_system.h"
#include "interrupt_stop.h"
#include "name_checks.h"
#include "patch_format.h"
#include "run_progress.h"
#include "refusal.h"

// ---- The plan -------------------------------------------------------------------

namespace {

// What a file record and the data records that turn the old file's bytes
// into the new one's cost in the patch, or a figure above limit as soon as
// they cost more than that.
int64_t derived_cost(const char* old_path, const char* new_path, const char* name,
                     int32_t old_size, int32_t new_size, int64_t limit);

// A limit that a count of the patch's bytes never reaches.
const int64_t unlimited_cost = INT64_MAX / 2;

// What a file record that adds the file costs in the patch.
int64_t added_cost(int32_t size)
{
    int64_t records = (static_cast<int64_t>(size) + max_record_data - 1) / max_record_data;
    return file_header_length + records * data_header_length + size;
}

struct planner {
    const folder_list* old_files;
    const folder_list* new_files;
    patch_plan* plan;
    int capacity;
    bool* renamed;          // per old entry: already the source of a rename
    bool* gone;             // per old entry: the new release lacks its name
    uint32_t* old_sums;     // per old entry, once its size group is sorted
    // The old files in groups of one size, by size; each group, once a new
    // file of its size asks, sorted by checksum. Within equal keys the
    // entries keep the order of their names.
    int* by_size;
    int by_size_count;
    bool* group_sorted;     // per position in by_size: its group is sorted
    uint8_t name_rules;     // what the patch's names must meet (file_names.h)

    void path_of(char* path, const folder_list* list, const char* name)
    {
        entry_path(path, 4096, list->root, name);
    }

    void add(planned_change change, const char* name, const char* source, int32_t old_size,
             int32_t new_size)
    {
        make_room(&plan->files, plan->count, &capacity, 32, name);
        plan->files[plan->count++] = {change, name, source, old_size, new_size, 0, false, false};
    }

    // The positions in by_size of the old files of that size, [*first, *last).
    void size_group(int32_t size, int* first, int* last)
    {
        int low = 0;
        int high = by_size_count;
        while (low < high) {
            int middle = low + (high - low) / 2;
            if (old_files->entries[by_size[middle]].size < size)
                low = middle + 1;
            else
                high = middle;
        }
        *first = low;
        high = by_size_count;
        while (low < high) {
            int middle = low + (high - low) / 2;
            if (old_files->entries[by_size[middle]].size <= size)
                low = middle + 1;
            else
                high = middle;
        }
        *last = low;
    }

    // The positions in by_size of the old files with the same size and
    // checksum as the new file, [*first, *last).
    void same_sum_group(const folder_entry& entry, const char* new_path, int* first, int* last)
    {
        int group_first = 0;
        int group_last = 0;
        size_group(entry.size, &group_first, &group_last);
        *first = *last = group_first;
        if (group_first == group_last)
            return;
        if (!group_sorted[group_first]) {
            for (int k = group_first; k < group_last; ++k) {
                int index = by_size[k];
                char path[4096];
                path_of(path, old_files, old_files->entries[index].name);
                old_sums[index] = content_checksum(path, entry.size);
            }
            sorting_sums = old_sums;
            qsort(by_size + group_first, static_cast<size_t>(group_last - group_first),
                  sizeof(int), by_sum_then_index);
            group_sorted[group_first] = true;
        }
        uint32_t sum = content_checksum(new_path, entry.size);
        int low = group_first;
        int high = group_last;
        while (low < high) {
            int middle = low + (high - low) / 2;
            if (old_sums[by_size[middle]] < sum)
                low = middle + 1;
            else
                high = middle;
        }
        *first = low;
        while (low < group_last && old_sums[by_size[low]] == sum)
            ++low;
        *last = low;
    }

    // What the comparisons of qsort, which takes no context, sort by.
    static const uint32_t* sorting_sums;
    static const folder_entry* sorting_entries;

    static int by_sum_then_index(const void* a, const void* b)
    {
        int x = *static_cast<const int*>(a);
        int y = *static_cast<const int*>(b);
        if (sorting_sums[x] != sorting_sums[y])
            return sorting_sums[x] < sorting_sums[y] ? -1 : 1;
        return x - y;
    }

    // The old file with the same bytes as the new one: one that the new
    // release lacks and that no other file took yet comes first, since a
    // rename leaves nothing behind; -1 when there is none.
    int find_same_file(const folder_entry& entry, bool* as_rename)
    {
        char new_path[4096];
        path_of(new_path, new_files, entry.name);
        int first = 0;
        int last = 0;
        same_sum_group(entry, new_path, &first, &last);
        int copy_from = -1;
        for (int pass = 0; pass < 2 && copy_from < 0; ++pass) {
            for (int k = first; k < last; ++k) {
                int i = by_size[k];
                if (pass == 0 && !(gone[i] && !renamed[i]))
                    continue;
                char old_path[4096];
                path_of(old_path, old_files, old_files->entries[i].name);
                if (!same_bytes(old_path, new_path, entry.size))
                    continue;
                if (pass == 0) {
                    *as_rename = true;
                    return i;
                }
                copy_from = i;
                break;
            }
        }
        *as_rename = false;
        return copy_from;
    }

    // The parent folder of a name, in folder (4096 bytes); false for a name
    // at the top.
    static bool parent_of(const char* name, char* folder)
    {
        const char* slash = strrchr(name, '/');
        if (slash == nullptr)
            return false;
        size_t length = static_cast<size_t>(slash - name);
        memcpy(folder, name, length);
        folder[length] = '\0';
        return true;
    }

    void refuse_new_folder(int index)
    {
        const char* folder = new_files->entries[index].name;
        char path[4096];
        size_t length = strlen(folder);
        // A file in it is named, since that is what the patch would need.
        for (int i = index + 1; i < new_files->count; ++i) {
            const folder_entry& inner = new_files->entries[i];
            if (strncmp(inner.name, folder, length) != 0)
                break;
            if (inner.name[length] == '/' && !inner.is_folder) {
                path_of(path, new_files, inner.name);
                refuse("%s is new in a folder that %s does not have (%s); patcher cannot make "
                       "folders",
                       path, old_files->root, folder);
            }
        }
        path_of(path, new_files, folder);
        refuse("%s is a folder that %s does not have; patcher cannot make folders", path,
               old_files->root);
    }

    void plan_new_entry(int index)
    {
        const folder_entry& entry = new_files->entries[index];
        const folder_entry* old = find_entry(old_files, entry.name);
        char path[4096];
        char old_path[4096];
        path_of(path, new_files, entry.name);
        path_of(old_path, old_files, entry.name);
        if (entry.is_folder) {
            if (old == nullptr)
                refuse_new_folder(index);
            if (!old->is_folder)
                refuse("%s is a folder where %s is a file; a patch cannot turn one into the other",
                       path, old_path);
            return;
        }
        if (old != nullptr && old->is_folder)
            refuse("%s is a file where %s is a folder; a patch cannot turn one into the other",
                   path, old_path);
        if (old != nullptr && old->size == 0 && entry.size == 0) {
            ++plan->unchanged;
            return;
        }
        if (entry.size == 0)
            refuse("%s is empty: patcher takes an empty file for a missing one, so no patch can "
                   "make it",
                   path);
        if (old != nullptr && old->size == 0)
            refuse("%s is empty and %s is not: patcher takes an empty file for a missing one",
                   old_path, path);
        if (old != nullptr) {
            if (old->size == entry.size) {
                show_progress("comparing", entry.name);
                if (same_bytes(old_path, path, entry.size)) {
                    ++plan->unchanged;
                    return;
                }
            }
            add(planned_change::inplace, entry.name, nullptr, old->size, entry.size);
            return;
        }
        char folder[4096];
        if (parent_of(entry.name, folder)) {
            const folder_entry* parent = find_entry(old_files, folder);
            if (parent == nullptr || !parent->is_folder)
                refuse("%s is new in a folder that %s does not have (%s); patcher cannot make "
                       "folders",
                       path, old_files->root, folder);
        }
        show_progress("looking for", entry.name);
        bool as_rename = false;
        int same = find_same_file(entry, &as_rename);
        if (same < 0) {
            add(planned_change::add, entry.name, nullptr, 0, entry.size);
            return;
        }
        const folder_entry& source = old_files->entries[same];
        if (as_rename)
            renamed[same] = true;
        add(as_rename ? planned_change::rename : planned_change::copy, entry.name, source.name,
            source.size, entry.size);
    }

    // Names that DOS and Windows take for one (case, trailing dots and
    // blanks, and on DOS the cut to 8.3 names): a file that the patch makes
    // under such a name would meet the other file there. Every name of both
    // releases is keyed as those systems see it and sorted, so that each
    // name made is looked up once; short_names: the patch is for DOS.
    void check_case_clashes(bool short_names)
    {
        // No key is longer than its name: one block holds them all.
        size_t room = 1;
        for (int side = 0; side < 2; ++side) {
            const folder_list* list = side == 0 ? old_files : new_files;
            for (int k = 0; k < list->count; ++k)
                room += strlen(list->entries[k].name) + 1;
        }
        int total = old_files->count + new_files->count;
        name_keyed* keyed =
            static_cast<name_keyed*>(malloc(sizeof(name_keyed) * static_cast<size_t>(total + 1)));
        char* keys = static_cast<char*>(malloc(room));
        if (keyed == nullptr || keys == nullptr)
            fatal_error(new_files->root, not_enough_memory);
        int count = 0;
        char* free_key = keys;
        for (int side = 0; side < 2; ++side) {
            const folder_list* list = side == 0 ? old_files : new_files;
            for (int k = 0; k < list->count; ++k) {
                const char* name = list->entries[k].name;
                name_key(name, short_names, free_key, strlen(name) + 1);
                keyed[count++] = {free_key, name, list, side * old_files->count + k};
                free_key += strlen(free_key) + 1;
            }
        }
        qsort(keyed, static_cast<size_t>(count), sizeof(name_keyed), by_key_then_order);
        for (int i = 0; i < plan->count; ++i) {
            const planned_file& file = plan->files[i];
            if (file.change != planned_change::copy && file.change != planned_change::rename &&
                file.change != planned_change::add)
                continue;
            char key[name_field_length + 1];
            if (!name_key(file.name, short_names, key, sizeof key))
                continue;
            name_keyed made = {key, file.name, new_files, -1};
            const name_keyed* at = static_cast<const name_keyed*>(
                bsearch(&made, keyed, static_cast<size_t>(count), sizeof(name_keyed), by_key));
            if (at == nullptr)
                continue;
            while (at > keyed && strcmp(at[-1].key, key) == 0)
                --at;
            for (; at < keyed + count && strcmp(at->key, key) == 0; ++at)
                if (strcmp(at->name, file.name) != 0)
                    refuse_clash(file.name, at->list, at->name);
        }
        free(keys);
        free(keyed);
    }

    struct name_keyed {
        const char* key;
        const char* name;
        const folder_list* list;
        int order; // old entries first, each list in its order
    };

    static int by_key(const void* a, const void* b)
    {
        return strcmp(static_cast<const name_keyed*>(a)->key,
                      static_cast<const name_keyed*>(b)->key);
    }

    static int by_key_then_order(const void* a, const void* b)
    {
        int keys = by_key(a, b);
        if (keys != 0)
            return keys;
        return static_cast<const name_keyed*>(a)->order - static_cast<const name_keyed*>(b)->order;
    }

    static bool differ_only_in_case(const char* a, const char* b)
    {
        for (; *a != '\0' && *b != '\0'; ++a, ++b)
            if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b)))
                return false;
        return *a == *b;
    }

    [[noreturn]] void refuse_clash(const char* name, const folder_list* list, const char* other)
    {
        char path[4096];
        char other_path[4096];
        path_of(path, new_files, name);
        path_of(other_path, list, other);
        // A file of the old release that the new one lacks: the new name is
        // its rename, which no patcher can make (patcher refuses a copy or
        // rename onto its own source, names compared as DOS and Windows
        // compare them, and its check before an apply finds the new name
        // taken there); one that both hold: the new release holds two names
        // of one file.
        bool renamed_away = list == old_files && find_entry(new_files, other) == nullptr;
        char advice[4096 + 200];
        if (renamed_away)
            snprintf(advice, sizeof advice,
                     "; no patcher can rename one to the other, nor make the new name beside "
                     "the old: name the file %s in %s as in %s, or give it a name that DOS and "
                     "Windows tell from that one",
                     other, new_files->root, old_files->root);
        else
            snprintf(advice, sizeof advice, "; give one of them another name in %s",
                     new_files->root);
        if (differ_only_in_case(name, other))
            refuse("%s and %s differ only in case; DOS and Windows take them for one file%s",
                   path, other_path, advice);
        if (names_same_file(name, other, false))
            refuse("%s and %s are one file on DOS and Windows, which drop the dots and blanks "
                   "at the end of a name%s",
                   path, other_path, advice);
        refuse("%s and %s are one file on DOS, which cuts names to 8 and 3 characters%s", path,
               other_path, advice);
    }

    // A new file that no old file holds whole becomes a copy or rename of
    // the candidate that costs least with its data records, when that is
    // less than adding it. A candidate that the new release lacks comes
    // first, since its rename leaves nothing behind that would be refused or
    // kept; a copy is taken before its source changes (see change_rank).
    void plan_derived(planned_file* file, const source_index* sources)
    {
        int found[max_sources];
        int count = find_sources(sources, file->name, file->new_size, found);
        char new_path[4096];
        path_of(new_path, new_files, file->name);
        int64_t limit = added_cost(file->new_size) - 1;
        int best = -1;
        bool best_gone = false;
        for (int pass = 0; pass < 2 && best < 0; ++pass) {
            for (int k = 0; k < count; ++k) {
                int i = found[k];
                const folder_entry& candidate = old_files->entries[i];
                bool source_gone = gone[i] && !renamed[i];
                if ((pass == 0) != source_gone)
                    continue;
                // The growth appended or the cut truncated costs at least this
                // much, whatever the bytes they share.
                int32_t tail = candidate.size > file->new_size ? candidate.size - file->new_size
                                                               : file->new_size - candidate.size;
                if (file_header_length + static_cast<int64_t>(tail) > limit)
                    continue;
                char old_path[4096];
                path_of(old_path, old_files, candidate.name);
                int64_t cost = derived_cost(old_path, new_path, file->name, candidate.size,
                                            file->new_size, limit);
                if (cost <= limit) {
                    limit = cost - 1;
                    best = i;
                    best_gone = source_gone;
                }
                stop_if_interrupted();
            }
        }
        if (best < 0)
            return;
        const folder_entry& source = old_files->entries[best];
        if (best_gone)
            renamed[best] = true;
        file->change = best_gone ? planned_change::rename : planned_change::copy;
        file->source = source.name;
        file->old_size = source.size;
        file->with_data = true;
    }

    void plan_derived_files()
    {
        begin_progress_part(run_part::deriving);
        source_index* sources = index_sources(old_files);
        for (int i = 0; i < plan->count; ++i)
            if (plan->files[i].change == planned_change::add) {
                begin_progress_item(plan->files[i].new_size);
                plan_derived(&plan->files[i], sources);
            }
        free_source_index(sources);
        end_progress();
    }

    // What the record of a new file that no old one of its name had costs as
    // planned: an added file, a copy, or a copy with data records.
    int64_t planned_cost(const planned_file& file)
    {
        if (file.change == planned_change::add)
            return added_cost(file.new_size);
        if (!file.with_data)
            return file_header_length;
        char old_path[4096];
        char new_path[4096];
        path_of(old_path, old_files, file.source);
        path_of(new_path, new_files, file.name);
        return derived_cost(old_path, new_path, file.name, file.old_size, file.new_size,
                            unlimited_cost);
    }

    // A file that the new release lacks goes only by a rename: patcher
    // deletes no file. So every such old file that no new file took yet
    // takes a new file whose name only the new release has and that no
    // rename took (one added or copied as planned) and is renamed onto it
    // with the data records that make it, even where adding it whole would
    // cost less. Names of both releases are never a rename's destination:
    // patcher's check before an apply finds them taken, and a removal, which
    // undoes records in the patch's order, could not chain renames through
    // them. Each old file, in the order of its name, takes the new one that
    // adds least to the patch of those nearest to it in size that are left;
    // the old files that none is left for are refused or kept.
    void plan_forced_renames()
    {
        int leftovers = 0;
        for (int i = 0; i < old_files->count; ++i)
            if (is_leftover(i))
                ++leftovers;
        int* targets = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(plan->count + 1)));
        if (targets == nullptr)
            fatal_error(new_files->root, not_enough_memory);
        int count = 0;
        for (int k = 0; k < plan->count; ++k)
            if (plan->files[k].change == planned_change::add ||
                plan->files[k].change == planned_change::copy)
                targets[count++] = k;
        if (leftovers == 0 || count == 0) {
            free(targets);
            return;
        }
        sorting_files = plan->files;
        qsort(targets, static_cast<size_t>(count), sizeof(int), by_new_size_then_name);
        nearest_free free_targets(count);
        int64_t* costs = static_cast<int64_t*>(malloc(sizeof(int64_t) * static_cast<size_t>(count)));
        if (costs == nullptr)
            fatal_error(new_files->root, not_enough_memory);
        for (int t = 0; t < count; ++t)
            costs[t] = -1;
        for (int i = 0; i < old_files->count && free_targets.left > 0; ++i) {
            if (!is_leftover(i))
                continue;
            const folder_entry& gone_file = old_files->entries[i];
            begin_progress_item(gone_file.size);
            show_progress("looking for", gone_file.name);
            char old_path[4096];
            path_of(old_path, old_files, gone_file.name);
            int found[max_sources];
            int candidates = nearest_targets(targets, count, &free_targets, gone_file.size, found);
            int best = -1;
            int64_t best_added = 0;
            for (int c = 0; c < candidates; ++c) {
                int t = found[c];
                planned_file& file = plan->files[targets[t]];
                if (costs[t] < 0)
                    costs[t] = planned_cost(file);
                // The growth appended or the cut truncated costs at least this
                // much, whatever the bytes they share.
                int32_t tail = gone_file.size > file.new_size ? gone_file.size - file.new_size
                                                              : file.new_size - gone_file.size;
                if (best >= 0 &&
                    file_header_length + static_cast<int64_t>(tail) - costs[t] >= best_added)
                    continue;
                char new_path[4096];
                path_of(new_path, new_files, file.name);
                int64_t limit = best < 0 ? unlimited_cost : best_added + costs[t] - 1;
                int64_t cost = derived_cost(old_path, new_path, file.name, gone_file.size,
                                            file.new_size, limit);
                if (best < 0 || cost - costs[t] < best_added) {
                    best = t;
                    best_added = cost - costs[t];
                }
                stop_if_interrupted();
            }
            planned_file& file = plan->files[targets[best]];
            file.change = planned_change::rename;
            file.source = gone_file.name;
            file.old_size = gone_file.size;
            file.with_data = true;
            renamed[i] = true;
            free_targets.take(best);
        }
        free(costs);
        free(targets);
        end_progress();
    }

    // An old file that the new release lacks and that no new file took,
    // which a rename can take: a file with bytes (patcher takes an empty
    // file for a missing one, and could not rename it where none stands)
    // under a name that a record may carry.
    bool is_leftover(int index) const
    {
        const folder_entry& entry = old_files->entries[index];
        return gone[index] && !renamed[index] && !entry.is_folder && entry.size > 0 &&
               name_can_be_carried(entry.name, name_rules);
    }

    // The places of a sorted list that are not taken yet, each found from
    // any place in about constant time (paths halved as they are followed).
    struct nearest_free {
        int* up;   // per place: a place at or above it that may be free
        int* down; // per place: one at or below it, -1 for none
        int count;
        int left;

        explicit nearest_free(int places)
            : up(static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(places + 1)))),
              down(static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(places + 1)))),
              count(places), left(places)
        {
            if (up == nullptr || down == nullptr)
                fatal_error("makepatch", not_enough_memory);
            for (int k = 0; k <= places; ++k)
                up[k] = down[k] = k;
        }
        ~nearest_free()
        {
            free(up);
            free(down);
        }

        // The first free place at or above at (count for none).
        int above(int at)
        {
            while (at < count && up[at] != at) {
                int next = up[at];
                up[at] = up[next];
                at = next;
            }
            return at;
        }
        // The last free place at or below at (-1 for none).
        int below(int at)
        {
            while (at >= 0 && down[at] != at) {
                int next = down[at];
                if (next >= 0)
                    down[at] = down[next];
                at = next;
            }
            return at;
        }
        void take(int at)
        {
            up[at] = at + 1;
            down[at] = at - 1;
            --left;
        }
    };

    // Up to max_sources free places of targets (sorted by new size) whose
    // files are nearest to size, nearest first.
    int nearest_targets(const int* targets, int count, nearest_free* places, int32_t size,
                        int* found)
    {
        int low = 0;
        int high = count;
        while (low < high) {
            int middle = low + (high - low) / 2;
            if (plan->files[targets[middle]].new_size < size)
                low = middle + 1;
            else
                high = middle;
        }
        int above = places->above(low);
        int below = places->below(low - 1);
        int taken = 0;
        while (taken < max_sources && (above < count || below >= 0)) {
            bool take_above = below < 0 ||
                              (above < count && plan->files[targets[above]].new_size - size <=
                                                    size - plan->files[targets[below]].new_size);
            if (take_above) {
                found[taken++] = above;
                above = places->above(above + 1);
            } else {
                found[taken++] = below;
                below = places->below(below - 1);
            }
        }
        return taken;
    }

    static const planned_file* sorting_files;

    static int by_new_size_then_name(const void* a, const void* b)
    {
        const planned_file& x = sorting_files[*static_cast<const int*>(a)];
        const planned_file& y = sorting_files[*static_cast<const int*>(b)];
        if (x.new_size != y.new_size)
            return x.new_size < y.new_size ? -1 : 1;
        return strcmp(x.name, y.name);
    }

    void plan_removed_entries(bool keep_removed)
    {
        for (int i = 0; i < old_files->count; ++i) {
            const folder_entry& entry = old_files->entries[i];
            if (renamed[i] || !gone[i])
                continue;
            char path[4096];
            path_of(path, old_files, entry.name);
            if (!keep_removed && entry.is_folder)
                refuse("%s is not in %s: a patch cannot delete folders (--keep-removed leaves "
                       "such files as they are)",
                       path, new_files->root);
            if (!keep_removed && entry.size == 0)
                refuse("%s is empty and not in %s: patcher takes an empty file for a missing "
                       "one, so no patch can rename it away (--keep-removed leaves it as it "
                       "is)",
                       path, new_files->root);
            if (!keep_removed && !name_can_be_carried(entry.name, name_rules))
                refuse("%s is not in %s: a patch cannot delete files, and no record may carry "
                       "this name to rename it away (--keep-removed leaves it as it is; "
                       "--exclude PATTERN leaves files out of both releases)",
                       path, new_files->root);
            if (!keep_removed)
                refuse("%s is not in %s and no name that only %s has is left for it: a patch "
                       "cannot delete files, only rename them onto such names (--keep-removed "
                       "leaves such files as they are)",
                       path, new_files->root, new_files->root);
            if (!entry.is_folder) {
                add(planned_change::kept, entry.name, nullptr, entry.size, entry.size);
                ++plan->kept;
            }
        }
    }
};

// The order of the patch: copies are taken before their sources are renamed
// or patched; the kept files, which have no record, come last.
int change_rank(planned_change change)
{
    return static_cast<int>(change);
}

int by_rank_then_name(const void* a, const void* b)
{
    const planned_file* x = static_cast<const planned_file*>(a);
    const planned_file* y = static_cast<const planned_file*>(b);
    if (change_rank(x->change) != change_rank(y->change))
        return change_rank(x->change) - change_rank(y->change);
    return strcmp(x->name, y->name);
}

const uint32_t* planner::sorting_sums = nullptr;
const planned_file* planner::sorting_files = nullptr;
const folder_entry* planner::sorting_entries = nullptr;

int by_size_then_index(const void* a, const void* b)
{
    const folder_entry* entries = planner::sorting_entries;
    int x = *static_cast<const int*>(a);
    int y = *static_cast<const int*>(b);
    if (entries[x].size != entries[y].size)
        return entries[x].size < entries[y].size ? -1 : 1;
    return x - y;
}

} // namespace

patch_plan* plan_patch(const folder_list* old_files, const folder_list* new_files,
                       bool keep_removed, uint8_t name_rules)
{
    patch_plan* plan = static_cast<patch_plan*>(malloc(sizeof(patch_plan)));
    size_t count = static_cast<size_t>(old_files->count > 0 ? old_files->count : 1);
    bool* renamed = static_cast<bool*>(calloc(count, sizeof(bool)));
    bool* gone = static_cast<bool*>(calloc(count, sizeof(bool)));
    uint32_t* sums = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
    int* by_size = static_cast<int*>(calloc(count, sizeof(int)));
    bool* group_sorted = static_cast<bool*>(calloc(count, sizeof(bool)));
    if (plan == nullptr || renamed == nullptr || gone == nullptr || sums == nullptr ||
        by_size == nullptr || group_sorted == nullptr)
        fatal_error(old_files->root, not_enough_memory);
    *plan = {old_files, new_files, 0, nullptr, 0, 0, keep_removed, false, 0, nullptr};
    int files = 0;
    for (int i = 0; i < old_files->count; ++i) {
        gone[i] = find_entry(new_files, old_files->entries[i].name) == nullptr;
        if (!old_files->entries[i].is_folder)
            by_size[files++] = i;
    }
    planner::sorting_entries = old_files->entries;
    qsort(by_size, static_cast<size_t>(files), sizeof(int), by_size_then_index);
    planner work = {old_files, new_files, plan, 0, renamed, gone, sums, by_size, files,
                    group_sorted, name_rules};
    begin_progress_part(run_part::planning);
    for (int i = 0; i < new_files->count; ++i) {
        stop_if_interrupted();
        begin_progress_item(new_files->entries[i].size);
        work.plan_new_entry(i);
    }
    end_progress();
    work.plan_derived_files();
    work.plan_forced_renames();
    work.plan_removed_entries(keep_removed);
    plan->not_for_dos = check_carried_names(plan, name_rules);
    work.check_case_clashes(!plan->not_for_dos);
    if (plan->count > 1)
        qsort(plan->files, static_cast<size_t>(plan->count), sizeof(planned_file),
              by_rank_then_name);
    free(group_sorted);
    free(by_size);
    free(sums);
    free(gone);
    free(renamed);
    return plan;
}

void refuse_empty_plan(const patch_plan* plan)
{
    if (plan->count > plan->kept)
        return;
    const folder_list* old_files = plan->old_files;
    const folder_list* new_files = plan->new_files;
    if (plan->count == 0 && old_files->count == new_files->count)
        refuse("%s and %s hold the same files: there is nothing to patch", old_files->root,
               new_files->root);
    refuse("there is nothing to patch: every file of %s is in %s as it is", new_files->root,
           old_files->root);
}

void free_patch_plan(patch_plan* plan)
{
    for (int i = 0; i < plan->mark_count; ++i)
        free(plan->marks[i].older);
    free(plan->marks);
    free(plan->files);
    free(plan);
}

void plan_marks_only(patch_plan* plan, const char* name)
{
    for (int i = 0; i < plan->count; ++i)
        if (plan->files[i].change == planned_change::inplace &&
            strcmp(plan->files[i].name, name) == 0)
            return;
    const folder_entry* entry = find_entry(plan->old_files, name);
    int32_t size = entry != nullptr ? entry->size : 0;
    make_room_for_one(&plan->files, plan->count, name);
    plan->files[plan->count++] = {planned_change::inplace, name, nullptr, size, size, 0, false, true};
    // It was counted among the files left out, being the same in both.
    --plan->unchanged;
    qsort(plan->files, static_cast<size_t>(plan->count), sizeof(planned_file), by_rank_then_name);
}

// ---- Writing the patch ------------------------------------------------------------

namespace {

// Writes a patch, or with no patch file only counts its bytes: up to limit,
// beyond which a count that only weighs one choice against another can stop.
struct patch_writer {
    file_info* patch;
    int64_t length;
    unsigned char* bytes; // a record's data on its way into the patch
    int64_t limit;

    bool over_limit() const
    {
        return length > limit;
    }

    void put(const void* data, int32_t count)
    {
        length += count;
        if (length > INT32_MAX && limit == INT64_MAX)
            refuse("the patch would be 2 GiB or larger, more than patcher can read");
        if (patch != nullptr)
            write_to_file(patch, data, count);
    }

    void put_file_record(const char* src, const char* dst, uint8_t type, int32_t size)
    {
        unsigned char header[file_header_length];
        encode_file_header(build_file_header(src, dst, type, size), header);
        put(header, file_header_length);
    }

    void put_data_header(int32_t offset, int32_t size, uint16_t type)
    {
        unsigned char header[data_header_length];
        encode_data_header(build_data_header(offset, size, type), header);
        put(header, data_header_length);
    }

    // count bytes of the file from offset.
    void put_from(file_info* file, int32_t offset, int32_t count)
    {
        if (patch == nullptr) {
            put(nullptr, count);
            return;
        }
        seek_through_file(file, offset, SEEK_SET);
        read_exactly(file, bytes, count);
        put(bytes, count);
    }
};

// Compares an old and a new file of one name and writes the data records
// that turn one into the other.
struct in_place_diff {
    patch_writer* out;
    file_info* old_data; // read for the records' bytes
    file_info* new_data;
    const unsigned char* old_chunk; // the chunk being compared, from chunk_at
    const unsigned char* new_chunk;
    int32_t chunk_at;
    int32_t chunk_length;
    int32_t run_start; // the replace record being gathered, or -1
    int32_t run_end;
    int records;
    const int32_t* marks; // series marks in this file, ascending, each counted as a change
    int mark_count;
    int next_mark;

    // Gaps of each width up to max_merged_gap: where the last one of the
    // record being gathered starts, or -1.
    int32_t last_gap[max_merged_gap + 1];

    void put_replace(int32_t start, int32_t end)
    {
        int32_t size = end - start;
        out->put_data_header(start, size, data_replace);
        if (start >= chunk_at && end <= chunk_at + chunk_length) {
            out->put(old_chunk + (start - chunk_at), size);
            out->put(new_chunk + (start - chunk_at), size);
        } else {
            out->put_from(old_data, start, size);
            out->put_from(new_data, start, size);
        }
        ++records;
    }

    void put_replace()
    {
        put_replace(run_start, run_end);
        run_start = -1;
    }

    // Puts out the front of a record grown past max_replace_data. A split in
    // a gap of w equal bytes costs a header less the 2 * w bytes that the gap
    // no longer carries, so the widest gap is taken, the last of its width
    // (the front record is then the longest); in a run without a gap the
    // record is cut at the limit. The gaps behind the split stay known: the
    // last gap of a width lies behind it whenever any gap of that width does.
    void split_run()
    {
        int32_t cut = run_start + max_replace_data;
        int32_t resume = cut;
        for (int32_t width = max_merged_gap; width > 0; --width) {
            int32_t at = last_gap[width];
            if (at > run_start && at <= run_start + max_replace_data) {
                cut = at;
                resume = at + width;
                break;
            }
        }
        put_replace(run_start, cut);
        run_start = resume;
    }

    // A changed byte at offset: it joins the record being gathered when the
    // gap is cheaper than a second record.
    void note_change(int32_t offset)
    {
        int32_t gap = offset - run_end;
        if (run_start >= 0 && gap <= max_merged_gap) {
            if (gap > 0)
                last_gap[gap] = run_end;
            run_end = offset + 1;
            while (run_end - run_start > max_replace_data)
                split_run();
            return;
        }
        if (run_start >= 0)
            put_replace();
        run_start = offset;
        run_end = offset + 1;
    }

    void scan_chunk()
    {
        const unsigned char* a = old_chunk;
        const unsigned char* b = new_chunk;
        int32_t i = 0;
        while (i < chunk_length) {
            int32_t mark = next_mark < mark_count ? marks[next_mark] - chunk_at : chunk_length;
            if (i + 8 <= chunk_length && (mark < i || mark >= i + 8) &&
                memcmp(a + i, b + i, 8) == 0) {
                i += 8;
                continue;
            }
            if (a[i] != b[i] || i == mark)
                note_change(chunk_at + i);
            if (i == mark)
                ++next_mark;
            ++i;
        }
    }
};

unsigned char* get_bytes(const char* name, int32_t size)
{
    unsigned char* bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (bytes == nullptr)
        fatal_error(name, not_enough_memory);
    return bytes;
}

// Replace records for the bytes that both lengths share, then the growth
// appended or the cut truncated. Each tail record is at most 65,535 bytes,
// and the tail records stand from the far end in: patcher undoes records in
// the order of the patch, so an append undone first cuts the file back to
// its own offset, and a truncation carried out first keeps the bytes that
// the next one compares.
//
// A change that shifts the rest of the file costs the same bytes either way:
// replacing the shifted part and appending (or cutting) the difference
// carries every old and every new byte behind the first difference once, as
// cutting there and appending the new tail would, with no more records, and
// the replace records leave out the spans that happen to match. So the
// builder replaces; cutting and appending in one file would also not come
// off again, since the old tail put back first would overwrite the appended
// bytes that the removal must find.
int write_in_place(patch_writer* out, const char* old_path, const char* new_path,
                   const char* name, int32_t old_size, int32_t new_size, const int32_t* marks,
                   int mark_count)
{
    file_info* old_stream = open_for_reading(old_path);
    file_info* new_stream = open_for_reading(new_path);
    in_place_diff diff = {out, open_for_reading(old_path), open_for_reading(new_path),
                          get_bytes(old_path, stream_chunk), get_bytes(new_path, stream_chunk),
                          0, 0, -1, -1, 0, marks, mark_count, 0, {}};
    for (int32_t& at : diff.last_gap)
        at = -1;
    int32_t shared = old_size < new_size ? old_size : new_size;
    show_progress("comparing", name);
    unsigned char* old_chunk = const_cast<unsigned char*>(diff.old_chunk);
    unsigned char* new_chunk = const_cast<unsigned char*>(diff.new_chunk);
    // The offsets step by count, never past shared: a step of a whole chunk
    // from the last one would pass 2^31 - 1 in a file that ends within one
    // chunk of it.
    for (int32_t at = 0, count = 0; at < shared && !out->over_limit(); at += count) {
        count = shared - at < stream_chunk ? shared - at : stream_chunk;
        read_exactly(old_stream, old_chunk, count);
        read_exactly(new_stream, new_chunk, count);
        diff.chunk_at = at;
        diff.chunk_length = count;
        diff.scan_chunk();
        show_file_progress(at + count, shared);
        stop_if_interrupted();
    }
    if (diff.run_start >= 0 && !out->over_limit())
        diff.put_replace();
    int records = diff.records;
    if (out->over_limit()) {
        // A count that is over its limit already: the tail does not matter.
    } else if (new_size > old_size) {
        int32_t growth = new_size - old_size;
        int32_t last = old_size + (growth - 1) / max_record_data * max_record_data;
        for (int32_t at = last; at >= old_size; at -= max_record_data) {
            int32_t count = new_size - at < max_record_data ? new_size - at : max_record_data;
            out->put_data_header(at, count, data_append);
            out->put_from(diff.new_data, at, count);
            ++records;
        }
    } else if (new_size < old_size) {
        for (int32_t end = old_size; end > new_size;) {
            int32_t at = end - new_size > max_record_data ? end - max_record_data : new_size;
            out->put_data_header(at, end - at, data_truncate);
            out->put_from(diff.old_data, at, end - at);
            ++records;
            end = at;
        }
    }
    free(new_chunk);
    free(old_chunk);
    close_file(diff.new_data);
    close_file(diff.old_data);
    close_file(new_stream);
    close_file(old_stream);
    return records;
}

int64_t derived_cost(const char* old_path, const char* new_path, const char* name,
                     int32_t old_size, int32_t new_size, int64_t limit)
{
    patch_writer count = {nullptr, file_header_length, nullptr, limit};
    write_in_place(&count, old_path, new_path, name, old_size, new_size, nullptr, 0);
    return count.length;
}

int by_offset(const void* a, const void* b)
{
    int32_t x = *static_cast<const int32_t*>(a);
    int32_t y = *static_cast<const int32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The bytes that the series marks name in the file, ascending, each once
// (two older patches may share one); null when there are none.
int32_t* marks_of(const patch_plan* plan, const char* name, int* count)
{
    *count = 0;
    if (plan->mark_count == 0)
        return nullptr;
    int32_t* offsets = static_cast<int32_t*>(
        malloc(sizeof(int32_t) * static_cast<size_t>(plan->mark_count)));
    if (offsets == nullptr)
        fatal_error(name, not_enough_memory);
    for (int i = 0; i < plan->mark_count; ++i)
        if (plan->marks[i].offset >= 0 && strcmp(plan->marks[i].name, name) == 0)
            offsets[(*count)++] = plan->marks[i].offset;
    qsort(offsets, static_cast<size_t>(*count), sizeof(int32_t), by_offset);
    int kept = 0;
    for (int i = 0; i < *count; ++i)
        if (kept == 0 || offsets[kept - 1] != offsets[i])
            offsets[kept++] = offsets[i];
    *count = kept;
    return offsets;
}

// The records of a file that does not change: each mark a replace of its
// own byte by itself.
int write_marks(patch_writer* out, const char* path, const int32_t* marks, int count)
{
    file_info* file = open_for_reading(path);
    for (int i = 0; i < count; ++i) {
        unsigned char byte;
        seek_through_file(file, marks[i], SEEK_SET);
        read_exactly(file, &byte, 1);
        out->put_data_header(marks[i], 1, data_replace);
        out->put(&byte, 1);
        out->put(&byte, 1);
    }
    close_file(file);
    return count;
}

int write_added(patch_writer* out, const char* path, const char* name, int32_t size)
{
    file_info* file = open_for_reading(path);
    int records = 0;
    show_progress("adding", name);
    for (int32_t at = 0, count = 0; at < size; at += count) {
        count = size - at < max_record_data ? size - at : max_record_data;
        out->put_data_header(at, count, data_append);
        read_exactly(file, out->bytes, count);
        out->put(out->bytes, count);
        ++records;
        show_file_progress(at + count, size);
        stop_if_interrupted();
    }
    close_file(file);
    return records;
}

} // namespace

int32_t write_patch(patch_plan* plan, file_info* patch)
{
    patch_writer out = {patch, 0, get_bytes("makepatch", max_record_data), INT64_MAX};
    unsigned char header[patch_header_length];
    encode_patch_header(build_patch_header(0), header);
    out.put(header, patch_header_length);
    begin_progress_part(run_part::writing);
    for (int i = 0; i < plan->count; ++i) {
        planned_file& file = plan->files[i];
        if (file.change != planned_change::kept)
            begin_progress_item(file.new_size);
        char old_path[4096];
        char new_path[4096];
        entry_path(new_path, sizeof new_path, plan->new_files->root, file.name);
        switch (file.change) {
        case planned_change::copy:
        case planned_change::rename:
            out.put_file_record(file.source, file.name,
                                file.change == planned_change::copy ? file_copy : file_rename,
                                file.old_size);
            if (file.with_data) {
                entry_path(old_path, sizeof old_path, plan->old_files->root, file.source);
                file.data_records = write_in_place(&out, old_path, new_path, file.name,
                                                   file.old_size, file.new_size, nullptr, 0);
            }
            break;
        case planned_change::inplace: {
            entry_path(old_path, sizeof old_path, plan->old_files->root, file.name);
            out.put_file_record(file.name, nullptr, file_inplace, file.old_size);
            int mark_count = 0;
            int32_t* marks = marks_of(plan, file.name, &mark_count);
            if (file.marks_only)
                file.data_records = write_marks(&out, old_path, marks, mark_count);
            else
                file.data_records = write_in_place(&out, old_path, new_path, file.name,
                                                   file.old_size, file.new_size, marks,
                                                   mark_count);
            free(marks);
            break;
        }
        case planned_change::add:
            out.put_file_record(nullptr, file.name, file_add, 0);
            file.data_records = write_added(&out, new_path, file.name, file.new_size);
            break;
        case planned_change::kept:
            break;
        }
    }
    end_progress();
    int32_t length = static_cast<int32_t>(out.length);
    if (patch != nullptr) {
        encode_patch_header(build_patch_header(length), header);
        seek_through_file(patch, 0, SEEK_SET);
        write_to_file(patch, header, patch_header_length);
    }
    free(out.bytes);
    return length;
}
