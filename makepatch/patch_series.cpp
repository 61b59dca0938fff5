// The patches of a series, read and checked, and the marks that tell the
// new patch from them.
#include "patch_series.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apply_engine.h"
#include "exclude_pattern.h"
#include "file_names.h"
#include "file_stream.h"
#include "heap_array.h"
#include "host_system.h"
#include "interrupt_stop.h"
#include "patch_builder.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "record_walk.h"
#include "run_progress.h"
#include "refusal.h"
#include "scratch_folder.h"

// Checks the older patches given for a series and finds the states in which patcher would mistake
// one patch for another, then adds marks to the plan that make the new patch recognisable.
// read_series comes first and needs nothing but the paths; mark_series needs its result, a plan,
// and the new patch already written at the scratch folder's patch path. Inside it, the names of
// the older patches must be gathered before a state is built in the scratch folder. Findings
// travel in three places: the marks in the plan, holds_new and misleading in the series, and the
// names in scratch.named, which the proof reads later.
bool sorts_after(const char* first, const char* second, bool upper)
{
    // Byte order puts every upper-case ASCII letter before the lower-case ones, so "b.pat" sorts
    // after "C.PAT" here, while upper-cased it sorts before it. Equal names give false in both
    // orders.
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

// The table has a row for each state, from 0 (the original release) to count, and a column for
// each older patch: with 3 older patches, state 2 and patch 1 stand at index 2 * 3 + 1 = 7. The
// reference can be written through although the series is const, since the table is separate
// memory.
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
    // The size is tested first, so that a file shorter than a header is not read at all and is
    // refused below as no patch.
    bool whole = older.size >= patch_header_length &&
                 read_from_file(file, bytes, patch_header_length);
    close_file(file);
    if (!whole || bytes[0] != 'P' || bytes[1] != 'Z')
        refuse("%s (--older) is not a patch file", older.path);
    patch_header header = decode_patch_header(bytes);
    if (header.version != '1')
        refuse("%s (--older) is a patch of version %c; patcher reads version 1", older.path,
               header.version);
    // This compares with the length that stat_entry stored in older.size, so read_series must fill
    // that in before it calls this check. A patch cut short or with bytes appended is caught here.
    if (header.size != older.size)
        refuse("%s (--older): its header gives %ld bytes, the file has %ld; patcher refuses it",
               older.path, static_cast<long>(header.size), static_cast<long>(older.size));
}

// The new name must win in both orders, because the survey picks the latest patch by name. A new
// "b1.pat" beside an older "B2.PAT" passes byte for byte ('b' is above 'B') but fails upper-cased,
// where "B1.PAT" comes before "B2.PAT". An equal name fails too.
void check_order(const char* patch, const char* older)
{
    const char* name = last_name_part(patch);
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
    // At least one slot is allocated, since calloc may return null for zero elements and a series
    // without older patches would then be reported as out of memory.
    size_t slots = static_cast<size_t>(count > 0 ? count : 1);
    // The zeroed entries matter: until the names are gathered, name_count is 0 and names is null,
    // so free_series can take a series that mark_series never saw.
    older_patch* patches = static_cast<older_patch*>(calloc(slots, sizeof(older_patch)));
    bool* misleading = static_cast<bool*>(calloc(slots * (slots + 1), sizeof(bool)));
    bool* holds_new = static_cast<bool*>(calloc(slots + 1, sizeof(bool)));
    if (series == nullptr || patches == nullptr || misleading == nullptr || holds_new == nullptr)
        fatal_error(patch, not_enough_memory);
    *series = {count, patches, false, misleading, holds_new, nullptr, 0};
    for (int i = 0; i < count; ++i) {
        older_patch& older = patches[i];
        // The path is borrowed from the caller's array and is not freed with the series, so it
        // must outlive it.
        older.path = paths[i];
        older.name = last_name_part(paths[i]);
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
        // Comparing with the earlier patches alone covers each pair once.
        for (int k = 0; k < i; ++k) {
            const char* other = patches[k].name;
            if (names_same_file(other, older.name, false))
                refuse("the older patches %s and %s have one name in the game's folder; "
                       "players keep only one of them",
                       patches[k].path, older.path);
            // One pair that changes places is enough. "b.pat" and "C.PAT" do: the first is the
            // later one byte for byte, the second when upper-cased. The flag makes mark_series
            // look at both orders and doubles the upgrade runs of the proof.
            if (sorts_after(other, older.name, false) != sorts_after(other, older.name, true))
                series->order_differs_upper = true;
        }
    }
    return series;
}

// Releases what the series owns: the gathered names with their arrays, and the tables. The name
// arrays hang on the patches, so they go before the patches array does. The paths and the exclude
// patterns are left to their owner.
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

// ---- The marks -------------------------------------------------------------------

namespace {

// The first offset below both first_size and second_size where the files
// first and second hold the same byte and the file third (third_size bytes)
// another one or none; -1 when there is none.
int32_t first_byte_changed_only_in(const char* first, int32_t first_size, const char* second,
                                   int32_t second_size, const char* third, int32_t third_size)
{
    // Offsets beyond the shorter of the two files cannot hold the same byte in both, so neither
    // reading nor buffers go past this length.
    int32_t shared = first_size < second_size ? first_size : second_size;
    file_info* a = open_for_reading(first);
    file_info* b = open_for_reading(second);
    file_info* c = open_for_reading(third);
    unsigned char* in_a = get_stream_buffer(first, shared);
    unsigned char* in_b = get_stream_buffer(second, shared);
    unsigned char* in_c = get_stream_buffer(third, shared);
    int32_t found = -1;
    for (int32_t done = 0; found < 0 && done < shared;) {
        int32_t count = shared - done < stream_chunk ? shared - done : stream_chunk;
        read_exactly(a, in_a, count);
        read_exactly(b, in_b, count);
        // How much of this chunk the third file still covers, clamped to 0..count. With third_size
        // 10, done 8 and count 4 it is 2; once done has passed the end of the file the difference
        // is negative and becomes 0.
        int32_t in_third = third_size - done;
        in_third = in_third < 0 ? 0 : in_third < count ? in_third : count;
        if (in_third > 0)
            read_exactly(c, in_c, in_third);
        // The test against in_third stands before the look into in_c, whose bytes from there on
        // were not read for this chunk. With "AXCD", "AYCD" and "AZC" the result is 3: offsets 0
        // and 2 are equal in all three, at 1 the first two differ, and at 3 the third file has
        // ended.
        for (int32_t i = 0; i < count; ++i)
            if (in_a[i] == in_b[i] && (i >= in_third || in_c[i] != in_a[i])) {
                // The offset counts from the start of the file, so it is taken before done moves
                // on to the next chunk.
                found = done + i;
                break;
            }
        done += count;
        stop_if_interrupted();
    }
    free(in_c);
    free(in_b);
    free(in_a);
    close_file(c);
    close_file(b);
    close_file(a);
    return found;
}

// The walk that gathers the names of a patch's file records.
struct name_gatherer {
    // Borrowed; the names stay in the caller's list after the walk.
    name_list* list;

    // Both name fields are gathered because a rename or copy touches two files, while an in-place
    // record names its file as the source and an added file stands as the destination.
    bool on_file(file_header record, int32_t)
    {
        char name[name_field_length + 1];
        get_filename(record.src_filename, name);
        list->add(name);
        get_filename(record.dst_filename, name);
        list->add(name);
        return true;
    }

    bool on_data(const data_header&, int32_t)
    {
        return true;
    }
};

// The work of one mark_series call. It owns none of the three objects, and changes all of them:
// read_older_patches fills in names, and mark_series, which relies on those, adds marks and
// records the states.
struct series_marking {
    scratch_folder& scratch;
    patch_plan* plan;
    patch_series* series;

    // Each older patch: patcher's own walk takes it, it applies to the old
    // release as it stands, and what it names is copied for every state.
    void read_older_patches()
    {
        for (int i = 0; i < series->count; ++i) {
            older_patch& older = series->patches[i];
            file_info* file = scratch.open_patch(older.path);
            char fault[4200];
            snprintf(fault, sizeof fault, "%s (--older): patcher refuses it", older.path);
            // Set just for this walk and cleared after it, so that a fault the tool reports here
            // is laid to the --older file, and later faults are not.
            scratch.name_tool_fault(fault);
            scratch.start_patch_tool();
            verify_patch_header(file);
            validate_patch(file, ".");
            scratch.stop_patch_tool();
            scratch.name_tool_fault("");

            name_list names = {0, 0, nullptr};
            name_gatherer gather = {&names};
            walk_records(file, ".", gather);
            // The list is handed over to the series without a copy, so it is not released here;
            // free_series frees the strings and the array.
            older.name_count = names.count;
            older.names = names.names;
            for (int n = 0; n < names.count; ++n)
                if (is_excluded(names.names[n], series->excluded, series->excluded_count))
                    refuse("%s (--older) names %s, which --exclude leaves out: an upgrade "
                           "takes back what %s did to it, so this patch must say what it "
                           "becomes",
                           older.path, names.names[n], older.name);
            // The scratch copy holds the files named here, and check_unnamed_files in the proof
            // skips them, so the names of all older patches must be in before the first
            // make_state.
            for (int n = 0; n < names.count; ++n)
                scratch.named.add(names.names[n]);

            scratch.start_patch_tool();
            // Asked of the old release where it stands, as no state has been made in the scratch
            // folder yet.
            bool fits = is_patch_unapplied(file, plan->old_files->root, true);
            scratch.stop_patch_tool();
            if (!fits) {
                char line[512];
                scratch.last_log_line(line, sizeof line);
                refuse("%s (--older) does not apply to %s, so it is not of this series (%s)",
                       older.path, plan->old_files->root, line);
            }
            close_file(file);
        }
    }

    // Records that exist only for marks count as well, since they too are planned as in-place. A
    // further mark in such a file therefore needs no second file record.
    bool names_in_place(const char* name)
    {
        for (int i = 0; i < plan->count; ++i)
            if (plan->files[i].change == planned_change::inplace &&
                strcmp(plan->files[i].name, name) == 0)
                return true;
        return false;
    }

    // Whether the file under name in the scratch folder, next to the old
    // release's, holds another byte at offset, or is shorter (offset -1:
    // whether it is missing); a mark there fails patcher's check for an
    // applied patch.
    bool mark_tells(const series_mark& mark)
    {
        char path[4096];
        entry_path(path, sizeof path, scratch.game, mark.name);
        int32_t size = 0;
        // A missing or empty file settles the question for both kinds of mark, before the offset
        // is looked at.
        if (stat_entry(path, &size) != entry_kind::file || size == 0)
            return true;
        // The file is there, and a mark without an offset says nothing about its bytes, so it
        // cannot tell this state from the new release.
        if (mark.offset < 0)
            return false;
        if (mark.offset >= size)
            return true;
        // The old release serves as the reference because find_mark picks offsets where the old
        // and the new release hold the same byte. Those offsets lie below both sizes, so the read
        // from the old file stays within it.
        char old_path[4096];
        entry_path(old_path, sizeof old_path, plan->old_files->root, mark.name);
        unsigned char here = 0;
        unsigned char there = 0;
        file_info* file = open_for_reading(path);
        seek_through_file(file, mark.offset, SEEK_SET);
        read_exactly(file, &here, 1);
        close_file(file);
        file = open_for_reading(old_path);
        seek_through_file(file, mark.offset, SEEK_SET);
        read_exactly(file, &there, 1);
        close_file(file);
        return here != there;
    }

    // The cheapest mark that tells the new patch from the older one applied
    // in the scratch folder: a byte of a file that the patch patches in place
    // (a data record), a file that the older patch renamed away (a file
    // record), a byte of a file that the patch leaves (both). False when the
    // format offers none.
    bool find_mark(const older_patch& older)
    {
        const char* best_name = nullptr;
        int32_t best_offset = -1;
        int best_cost = 0;
        for (int n = 0; n < older.name_count; ++n) {
            const char* name = older.names[n];
            // A mark must hold before and after the patch is applied, so the file has to be in
            // both releases, with content. Names that the older patch added or that the new
            // release drops fall out here.
            const folder_entry* in_old = find_entry(plan->old_files, name);
            const folder_entry* in_new = find_entry(plan->new_files, name);
            if (in_old == nullptr || in_new == nullptr || in_old->is_folder || in_new->is_folder ||
                in_old->size == 0 || in_new->size == 0)
                continue;
            char path[4096];
            entry_path(path, sizeof path, scratch.game, name);
            int32_t size = 0;
            int32_t offset = -1;
            int cost;
            bool in_place = names_in_place(name);
            // The older patch has taken the file away, so an in-place record for it is enough to
            // fail the check. The offset stays at -1, which marks this kind.
            if (stat_entry(path, &size) != entry_kind::file || size == 0) {
                cost = file_header_length;
            } else {
                char old_path[4096];
                char new_path[4096];
                entry_path(old_path, sizeof old_path, plan->old_files->root, name);
                entry_path(new_path, sizeof new_path, plan->new_files->root, name);
                // The mark replaces a byte by itself, so that byte must be equal in the old and
                // new releases, and it tells the patches apart only where the older patch left
                // another byte or cut the file shorter.
                offset = first_byte_changed_only_in(old_path, in_old->size, new_path,
                                                    in_new->size, path, size);
                if (offset < 0)
                    continue;
                // A replace record of one byte carries the old byte and the new one, hence the 2
                // after its header. A file that the patch does not yet patch in place needs a file
                // record as well.
                cost = data_header_length + 2 + (in_place ? 0 : file_header_length);
            }
            // On equal cost the earlier name stays, so the choice follows the order of names in
            // the older patch.
            if (best_name == nullptr || cost < best_cost) {
                // The name comes from the new release's list and not from older.names: the mark
                // keeps the pointer, and free_series may free the older patch's names while the
                // plan is still in use.
                best_name = in_new->name;
                best_offset = offset;
                best_cost = cost;
            }
        }
        if (best_name == nullptr)
            return false;
        add_series_mark(plan, best_name, best_offset, older.name);
        return true;
    }

    // Where an older patch stands, the new one must not look applied, nor
    // may an older patch that sorts after it (or, on the original release,
    // any older patch): patcher would take that one for the applied patch.
    // Marks are added to the plan where the new patch needs them; true
    // when any were.
    bool mark_series()
    {
        // Only added marks count towards the result. A run that merely shares existing ones
        // returns false, although the text of those marks has changed.
        int marks_before = plan->mark_count;
        for (int state = 0; state <= series->count; ++state) {
            // State 0 is the original release with nothing applied; state n has the older patch at
            // index n - 1 applied.
            const older_patch* standing = state > 0 ? &series->patches[state - 1] : nullptr;
            char what[512];
            if (standing != nullptr)
                snprintf(what, sizeof what, "the series with %s applied", standing->name);
            else
                snprintf(what, sizeof what, "the series on %s", plan->old_files->root);
            scratch.show_step(what);
            scratch.make_state(state);
            // A release equal to that of the older patch: players there hold
            // the new release, and patcher rightly finds the new patch applied
            // (it sorts after every older one, so the survey takes it for the
            // applied patch whatever else looks applied); no mark is wanted.
            // So does the original release where the new one is the same:
            // that patch takes every older one back with marks alone.
            char which[4096];
            if (!scratch.differs(true, nullptr, which, sizeof which)) {
                // Kept for the proof, which then expects the survey to find the new patch applied
                // in this state and runs no upgrade.
                series->holds_new[state] = true;
                continue;
            }
            for (int j = 0; j < series->count; ++j) {
                const older_patch& other = series->patches[j];
                if (&other == standing)
                    continue;
                // An older patch that sorts before the standing one does no harm even if it looks
                // applied, since the later name is taken. If upper-casing reorders the series,
                // coming later in that order is enough to be examined.
                if (standing != nullptr && !sorts_after(other.name, standing->name, false) &&
                    !(series->order_differs_upper && sorts_after(other.name, standing->name, true)))
                    continue;
                if (!scratch.finds_applied(other.path))
                    continue;
                // The proof leaves this patch out of the folder in this state, as the player is
                // told to do. It is a warning and no refusal because marks go into the new patch
                // and cannot change how an older one looks.
                misleading_at(series, state, j) = true;
                if (standing != nullptr)
                    say_line("warning: the older patches %s and %s cannot be told apart: "
                             "where %s is applied, patcher%s takes %s for the applied patch; "
                             "players who applied %s must delete %s before they run patcher",
                             standing->name, other.name, standing->name,
                             sorts_after(other.name, standing->name, false) ? "" : " on DOS",
                             other.name, standing->name, other.name);
                else
                    say_line("warning: the older patch %s looks applied on %s itself; "
                             "players who applied no patch must delete it before they run "
                             "patcher",
                             other.name, plan->old_files->root);
            }
            // On the original release no mark is sought; a new patch that looks applied there is
            // refused by run_base_proof.
            if (standing == nullptr)
                continue;
            // This asks the patch file as it was written, which knows nothing of marks added to
            // the plan during this call. The loop below looks at those.
            if (!scratch.finds_applied(scratch.patch_path))
                continue;
            // A mark made for an earlier state may serve here too and costs nothing more. If the
            // mark for UP1.PAT is offset 40 of A.DAT and UP2.PAT also leaves another byte there,
            // its text becomes "UP1.PAT, UP2.PAT" and no record is added.
            bool shared = false;
            for (int m = 0; !shared && m < plan->mark_count; ++m)
                if (mark_tells(plan->marks[m])) {
                    share_series_mark(&plan->marks[m], standing->name);
                    shared = true;
                }
            if (!shared && !find_mark(*standing))
                refuse("with %s applied, patcher would take %s for applied (all that it "
                       "changes, %s changes the same way), and the format has no record that "
                       "tells them apart: %s changes no byte that %s keeps as in %s and renames "
                       "away no file that %s keeps; players who applied %s could never reach %s",
                       standing->name, last_name_part(scratch.patch_name), standing->name,
                       standing->name, plan->new_files->root, plan->old_files->root,
                       plan->new_files->root, standing->name, plan->new_files->root);
        }
        end_progress();
        return plan->mark_count > marks_before;
    }
};

// Returns new memory that the caller must free. The 2 is for the ", " between the names: "A.PAT"
// and "B.PAT" take 5 + 5 + 2 = 12 bytes and one for the end. With second null it is a plain copy.
char* copy_text(const char* first, const char* second)
{
    size_t length = strlen(first) + (second != nullptr ? strlen(second) + 2 : 0);
    char* text = static_cast<char*>(malloc(length + 1));
    if (text == nullptr)
        fatal_error(first, not_enough_memory);
    strcpy(text, first);
    if (second != nullptr) {
        strcat(text, ", ");
        strcat(text, second);
    }
    return text;
}

} // namespace

bool mark_series(scratch_folder* scratch, patch_plan* plan, patch_series* series)
{
    // Without older patches there is nothing to confuse the new one with, so the scratch folder is
    // not touched.
    if (series->count == 0)
        return false;
    series_marking work = {*scratch, plan, series};
    work.read_older_patches();
    return work.mark_series();
}

// The mark keeps the name pointer as given, so the string must live as long as the plan; the older
// patch's name is copied, as share_series_mark later replaces it.
void add_series_mark(patch_plan* plan, const char* name, int32_t offset, const char* older)
{
    make_room_for_one(&plan->marks, plan->mark_count, name);
    plan->marks[plan->mark_count++] = {name, offset, copy_text(older, nullptr)};
    // A mark needs a file record to stand under; this supplies one where the plan has no in-place
    // record for the file.
    plan_marks_only(plan, name);
}

void share_series_mark(series_mark* mark, const char* older)
{
    // The joined text is built from the old one, so that is freed only afterwards.
    char* joined = copy_text(mark->older, older);
    free(mark->older);
    mark->older = joined;
}

void print_series_marks(const patch_plan* plan)
{
    for (int i = 0; i < plan->mark_count; ++i) {
        const series_mark& mark = plan->marks[i];
        // An offset of 0 is a real byte position, and just a negative one means a mark without
        // data.
        if (mark.offset >= 0)
            printf("%s: a replace record of its own byte at offset %ld tells this patch from "
                   "%s\n",
                   mark.name, static_cast<long>(mark.offset), mark.older);
        else
            printf("%s: an in-place record without data tells this patch from %s, which "
                   "renames the file away\n",
                   mark.name, mark.older);
    }
}
