#include "patch_builder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_compare.h"
#include "heap_array.h"
#include "host_system.h"
#include "patch_driver.h"
#include "patch_format.h"
#include "refusal.h"

// ---- Progress -----------------------------------------------------------------

static int progress_shown = -1; // -1: not yet asked whether standard error is a terminal
static bool progress_on_line = false;

void show_progress(const char* doing, const char* name, int32_t done, int32_t total)
{
    if (progress_shown < 0)
        progress_shown = standard_error_is_terminal() ? 1 : 0;
    if (progress_shown == 0)
        return;
    int percent = total > 0 ? static_cast<int>((static_cast<int64_t>(done) * 100) / total) : 100;
    // The name is cut so that the line stays within a console's width.
    fprintf(stderr, "\r%s %-50.50s %3d%%", doing, name, percent);
    progress_on_line = true;
}

void end_progress()
{
    if (progress_on_line)
        fprintf(stderr, "\r%79s\r", "");
    progress_on_line = false;
}

// ---- The plan -------------------------------------------------------------------

namespace {

struct planner {
    const folder_list* old_files;
    const folder_list* new_files;
    patch_plan* plan;
    int capacity;
    bool* renamed;          // per old entry: already the source of a rename
    uint32_t* old_sums;     // per old entry, once known
    bool* old_summed;

    void path_of(char* path, const folder_list* list, const char* name)
    {
        entry_path(path, 4096, list->root, name);
    }

    void add(file_change change, const char* name, const char* source, int32_t old_size,
             int32_t new_size)
    {
        make_room(&plan->files, plan->count, &capacity, 32, name);
        plan->files[plan->count++] = {change, name, source, old_size, new_size, 0, false};
    }

    // A name that goes into the patch: the field holds 63 bytes and a NUL,
    // and patcher must take it.
    void check_name(const folder_list* list, const char* name)
    {
        char path[4096];
        path_of(path, list, name);
        if (strlen(name) >= static_cast<size_t>(name_field_length))
            refuse("%s: the name is %d bytes long; a patch holds names of up to %d bytes", path,
                   static_cast<int>(strlen(name)), name_field_length - 1);
        const char* fault = check_filename(name);
        if (fault != nullptr)
            refuse("%s: patcher refuses this name (%s)", path, fault);
        // What the name means on Linux it must mean on DOS and Windows too.
        for (const char* c = name; *c != '\0'; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || strchr("\\<>\"|?*", *c) != nullptr)
                refuse("%s: DOS and Windows do not take the character 0x%02x in a name", path,
                       static_cast<unsigned char>(*c));
    }

    bool is_gone(int old_index)
    {
        return find_entry(new_files, old_files->entries[old_index].name) == nullptr;
    }

    uint32_t old_sum(int index)
    {
        if (!old_summed[index]) {
            char path[4096];
            path_of(path, old_files, old_files->entries[index].name);
            old_sums[index] = content_checksum(path, old_files->entries[index].size);
            old_summed[index] = true;
        }
        return old_sums[index];
    }

    // The old file with the same bytes as the new one: one that the new
    // release lacks and that no other file took yet comes first, since a
    // rename leaves nothing behind; -1 when there is none.
    int find_same_file(const folder_entry& entry, bool* as_rename)
    {
        char new_path[4096];
        path_of(new_path, new_files, entry.name);
        bool summed = false;
        uint32_t sum = 0;
        int copy_from = -1;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < old_files->count; ++i) {
                const folder_entry& candidate = old_files->entries[i];
                if (candidate.is_folder || candidate.size != entry.size)
                    continue;
                bool gone = is_gone(i);
                if (pass == 0 && !(gone && !renamed[i]))
                    continue;
                if (pass == 1 && copy_from >= 0)
                    break;
                if (!summed) {
                    sum = content_checksum(new_path, entry.size);
                    summed = true;
                }
                if (old_sum(i) != sum)
                    continue;
                char old_path[4096];
                path_of(old_path, old_files, candidate.name);
                if (!same_bytes(old_path, new_path, entry.size))
                    continue;
                if (pass == 0) {
                    *as_rename = true;
                    return i;
                }
                copy_from = i;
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
            if (old->size == entry.size && same_bytes(old_path, path, entry.size)) {
                ++plan->unchanged;
                return;
            }
            check_name(new_files, entry.name);
            add(file_change::inplace, entry.name, nullptr, old->size, entry.size);
            return;
        }
        check_name(new_files, entry.name);
        // patcher takes every file of the game's folder whose name ends in
        // "pat" for a patch file, and stops at one that is not.
        if (strchr(entry.name, '/') == nullptr && has_suffix(entry.name, patch_suffix))
            refuse("%s: patcher would take a new file whose name ends in \"pat\" for a patch "
                   "file",
                   path);
        char folder[4096];
        if (parent_of(entry.name, folder)) {
            const folder_entry* parent = find_entry(old_files, folder);
            if (parent == nullptr || !parent->is_folder)
                refuse("%s is new in a folder that %s does not have (%s); patcher cannot make "
                       "folders",
                       path, old_files->root, folder);
        }
        show_progress("looking for", entry.name, 0, 1);
        bool as_rename = false;
        int same = find_same_file(entry, &as_rename);
        if (same < 0) {
            add(file_change::add, entry.name, nullptr, 0, entry.size);
            return;
        }
        const folder_entry& source = old_files->entries[same];
        check_name(old_files, source.name);
        if (as_rename)
            renamed[same] = true;
        add(as_rename ? file_change::rename : file_change::copy, entry.name, source.name,
            source.size, entry.size);
    }

    // Names that DOS and Windows take for one (case, trailing dots and
    // blanks, and on DOS the cut to 8.3 names): a file that the patch makes
    // under such a name would meet the other file there.
    void check_case_clashes()
    {
        for (int i = 0; i < plan->count; ++i) {
            const planned_file& file = plan->files[i];
            if (file.change != file_change::copy && file.change != file_change::rename &&
                file.change != file_change::add)
                continue;
            for (int side = 0; side < 2; ++side) {
                const folder_list* list = side == 0 ? old_files : new_files;
                for (int k = 0; k < list->count; ++k) {
                    const char* other = list->entries[k].name;
                    if (strcmp(other, file.name) == 0 || !names_same_file(other, file.name, true))
                        continue;
                    char path[4096];
                    char other_path[4096];
                    path_of(path, new_files, file.name);
                    path_of(other_path, list, other);
                    if (names_same_file(other, file.name, false))
                        refuse("%s and %s differ only in case; DOS and Windows take them for "
                               "one file",
                               path, other_path);
                    refuse("%s and %s are one file on DOS, which cuts names to 8 and 3 "
                           "characters",
                           path, other_path);
                }
            }
        }
    }

    void plan_removed_entries(bool keep_removed)
    {
        for (int i = 0; i < old_files->count; ++i) {
            const folder_entry& entry = old_files->entries[i];
            if (renamed[i] || !is_gone(i))
                continue;
            char path[4096];
            path_of(path, old_files, entry.name);
            if (!keep_removed)
                refuse("%s is not in %s: a patch cannot delete %s (--keep-removed leaves such "
                       "files as they are)",
                       path, new_files->root, entry.is_folder ? "folders" : "files");
            if (!entry.is_folder) {
                add(file_change::kept, entry.name, nullptr, entry.size, entry.size);
                ++plan->kept;
            }
        }
    }
};

// The order of the patch: copies are taken before their sources are renamed
// or patched; the kept files, which have no record, come last.
int change_rank(file_change change)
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

} // namespace

patch_plan* plan_patch(const folder_list* old_files, const folder_list* new_files,
                       bool keep_removed)
{
    patch_plan* plan = static_cast<patch_plan*>(malloc(sizeof(patch_plan)));
    size_t count = static_cast<size_t>(old_files->count > 0 ? old_files->count : 1);
    bool* renamed = static_cast<bool*>(calloc(count, sizeof(bool)));
    bool* summed = static_cast<bool*>(calloc(count, sizeof(bool)));
    uint32_t* sums = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
    if (plan == nullptr || renamed == nullptr || summed == nullptr || sums == nullptr)
        fatal_error(old_files->root, no_memory);
    *plan = {old_files, new_files, 0, nullptr, 0, 0, keep_removed, 0, nullptr};
    planner work = {old_files, new_files, plan, 0, renamed, sums, summed};
    for (int i = 0; i < new_files->count; ++i) {
        stop_if_interrupted();
        work.plan_new_entry(i);
    }
    end_progress();
    work.plan_removed_entries(keep_removed);
    work.check_case_clashes();
    if (plan->count == plan->kept) {
        if (plan->count == 0 && old_files->count == new_files->count)
            refuse("%s and %s hold the same files: there is nothing to patch", old_files->root,
                   new_files->root);
        refuse("there is nothing to patch: every file of %s is in %s as it is", new_files->root,
               old_files->root);
    }
    if (plan->count > 1)
        qsort(plan->files, static_cast<size_t>(plan->count), sizeof(planned_file),
              by_rank_then_name);
    free(sums);
    free(summed);
    free(renamed);
    return plan;
}

void free_patch_plan(patch_plan* plan)
{
    for (int i = 0; i < plan->mark_count; ++i)
        free(plan->marks[i].older);
    free(plan->marks);
    free(plan->files);
    free(plan);
}

static char* copy_text(const char* first, const char* second)
{
    size_t length = strlen(first) + (second != nullptr ? strlen(second) + 2 : 0);
    char* text = static_cast<char*>(malloc(length + 1));
    if (text == nullptr)
        fatal_error(first, no_memory);
    strcpy(text, first);
    if (second != nullptr) {
        strcat(text, ", ");
        strcat(text, second);
    }
    return text;
}

void add_series_mark(patch_plan* plan, const char* name, int32_t offset, const char* older)
{
    // The plan grows one at a time here: a series adds a mark or two.
    series_mark* marks = static_cast<series_mark*>(
        realloc(plan->marks, sizeof(series_mark) * static_cast<size_t>(plan->mark_count + 1)));
    if (marks == nullptr)
        fatal_error(name, no_memory);
    plan->marks = marks;
    marks[plan->mark_count++] = {name, offset, copy_text(older, nullptr)};
    for (int i = 0; i < plan->count; ++i)
        if (plan->files[i].change == file_change::inplace && strcmp(plan->files[i].name, name) == 0)
            return;
    const folder_entry* entry = find_entry(plan->old_files, name);
    int32_t size = entry != nullptr ? entry->size : 0;
    planned_file* files = static_cast<planned_file*>(
        realloc(plan->files, sizeof(planned_file) * static_cast<size_t>(plan->count + 1)));
    if (files == nullptr)
        fatal_error(name, no_memory);
    plan->files = files;
    files[plan->count++] = {file_change::inplace, name, nullptr, size, size, 0, true};
    // It was counted among the files left out, being the same in both.
    --plan->unchanged;
    qsort(plan->files, static_cast<size_t>(plan->count), sizeof(planned_file), by_rank_then_name);
}

void share_series_mark(series_mark* mark, const char* older)
{
    char* joined = copy_text(mark->older, older);
    free(mark->older);
    mark->older = joined;
}

// ---- Writing the patch ------------------------------------------------------------

namespace {

struct patch_writer {
    file_info* patch;
    int64_t length;
    unsigned char* bytes; // a record's data on its way into the patch

    void put(const void* data, int32_t count)
    {
        length += count;
        if (length > INT32_MAX)
            refuse("the patch would be 2 GiB or larger, more than patcher can read");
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

    void put_replace()
    {
        int32_t size = run_end - run_start;
        out->put_data_header(run_start, size, data_replace);
        if (run_start >= chunk_at && run_end <= chunk_at + chunk_length) {
            out->put(old_chunk + (run_start - chunk_at), size);
            out->put(new_chunk + (run_start - chunk_at), size);
        } else {
            out->put_from(old_data, run_start, size);
            out->put_from(new_data, run_start, size);
        }
        ++records;
        run_start = -1;
    }

    // A changed byte at offset: it joins the record being gathered when the
    // gap is cheaper than a second record and the record stays within the
    // limit.
    void note_change(int32_t offset)
    {
        if (run_start >= 0 && offset - run_end <= max_merged_gap &&
            offset - run_start < max_record_data) {
            run_end = offset + 1;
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
        fatal_error(name, no_memory);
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
                          0, 0, -1, -1, 0, marks, mark_count, 0};
    int32_t shared = old_size < new_size ? old_size : new_size;
    unsigned char* old_chunk = const_cast<unsigned char*>(diff.old_chunk);
    unsigned char* new_chunk = const_cast<unsigned char*>(diff.new_chunk);
    for (int32_t at = 0; at < shared; at += stream_chunk) {
        int32_t count = shared - at < stream_chunk ? shared - at : stream_chunk;
        read_exactly(old_stream, old_chunk, count);
        read_exactly(new_stream, new_chunk, count);
        diff.chunk_at = at;
        diff.chunk_length = count;
        diff.scan_chunk();
        show_progress("comparing", name, at + count, shared);
        stop_if_interrupted();
    }
    if (diff.run_start >= 0)
        diff.put_replace();
    int records = diff.records;
    if (new_size > old_size) {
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
        fatal_error(name, no_memory);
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

int write_added(patch_writer* out, const char* path, int32_t size)
{
    file_info* file = open_for_reading(path);
    int records = 0;
    for (int32_t at = 0; at < size; at += max_record_data) {
        int32_t count = size - at < max_record_data ? size - at : max_record_data;
        out->put_data_header(at, count, data_append);
        read_exactly(file, out->bytes, count);
        out->put(out->bytes, count);
        ++records;
    }
    close_file(file);
    return records;
}

} // namespace

int32_t write_patch(patch_plan* plan, file_info* patch)
{
    patch_writer out = {patch, 0, get_bytes(patch->name, max_record_data)};
    unsigned char header[patch_header_length];
    encode_patch_header(build_patch_header(0), header);
    out.put(header, patch_header_length);
    for (int i = 0; i < plan->count; ++i) {
        planned_file& file = plan->files[i];
        char old_path[4096];
        char new_path[4096];
        entry_path(new_path, sizeof new_path, plan->new_files->root, file.name);
        switch (file.change) {
        case file_change::copy:
            out.put_file_record(file.source, file.name, file_copy, file.old_size);
            break;
        case file_change::rename:
            out.put_file_record(file.source, file.name, file_rename, file.old_size);
            break;
        case file_change::inplace: {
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
        case file_change::add:
            out.put_file_record(nullptr, file.name, file_add, 0);
            file.data_records = write_added(&out, new_path, file.new_size);
            break;
        case file_change::kept:
            break;
        }
    }
    end_progress();
    int32_t length = static_cast<int32_t>(out.length);
    encode_patch_header(build_patch_header(length), header);
    seek_through_file(patch, 0, SEEK_SET);
    write_to_file(patch, header, patch_header_length);
    free(out.bytes);
    return length;
}
