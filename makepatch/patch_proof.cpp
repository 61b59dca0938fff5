#include "patch_proof.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apply_engine.h"
#include "exclude_pattern.h"
#include "file_compare.h"
#include "file_stream.h"
#include "heap_array.h"
#include "host_system.h"
#include "interrupt.h"
#include "interrupt_stop.h"
#include "patch_driver.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "progress_line.h"
#include "refusal.h"
#include "unapply_engine.h"

// ---- What the exit handler removes -----------------------------------------------

namespace {

struct leftovers {
    bool registered;
    bool have_patch;
    char patch[4096];
    bool have_scratch;
    char scratch[4096];
    bool diverted;
    bool in_patch_tool; // the checks or engines run: their report went to the log
    char log[4096];
    // What the patch tool's end of the run means, for the message.
    char tool_fault[4200];
    bool moved; // the current folder is a scratch folder, home the run's own
    char home[4096];
};

leftovers left;

// Removes a folder and everything in it, as far as it can: this runs while
// the program ends and reports nothing.
void remove_tree(const char* path)
{
    DIR* stream = opendir(path);
    if (stream != nullptr) {
        for (dirent* item = readdir(stream); item != nullptr; item = readdir(stream)) {
            if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
                continue;
            char inner[4096];
            if (strlen(path) + strlen(item->d_name) + 2 > sizeof inner)
                continue;
            concat_path(inner, path, item->d_name);
            int32_t size = 0;
            if (stat_entry(inner, &size) == entry_kind::folder)
                remove_tree(inner);
            else
                remove(inner);
        }
        closedir(stream);
    }
    remove_folder(path);
}

// The last line of the log that is not empty, in line (size bytes).
void last_log_line(char* line, size_t size)
{
    line[0] = '\0';
    FILE* log = fopen(left.log, "rb");
    if (log == nullptr)
        return;
    char buffer[512];
    size_t held = 0;
    int c;
    while ((c = fgetc(log)) != EOF) {
        if (c == '\n' || c == '\r') {
            if (held > 0) {
                buffer[held] = '\0';
                snprintf(line, size, "%s", buffer);
            }
            held = 0;
        } else if (held < sizeof buffer - 1) {
            buffer[held++] = static_cast<char>(c);
        }
    }
    if (held > 0) {
        buffer[held] = '\0';
        snprintf(line, size, "%s", buffer);
    }
    fclose(log);
}

void clean_up()
{
    if (left.diverted) {
        restore_standard_output();
        left.diverted = false;
        if (left.in_patch_tool && interrupt_requested()) {
            // The engine stopped between two records of the scratch copy.
            say_interrupted();
        } else if (left.in_patch_tool) {
            // The patch tool ended the run; what it said is in the log.
            char line[512];
            last_log_line(line, sizeof line);
            say_line("%s; the patch tool's last words: %s",
                     left.tool_fault[0] != '\0' ? left.tool_fault : "the patch failed its proof",
                     line[0] != '\0' ? line : "(none)");
        }
    }
    // Files that the run left open would keep their names on some systems.
    close_open_files();
    if (left.moved)
        change_folder(left.home);
    left.moved = false;
    if (left.have_scratch)
        remove_tree(left.scratch);
    left.have_scratch = false;
    if (left.have_patch)
        remove(left.patch);
    left.have_patch = false;
}

void register_clean_up()
{
    if (!left.registered)
        atexit(clean_up);
    left.registered = true;
}

} // namespace

void track_temporary_patch(const char* path)
{
    register_clean_up();
    snprintf(left.patch, sizeof left.patch, "%s", path);
    left.have_patch = true;
}

void forget_temporary_patch()
{
    left.have_patch = false;
}

// ---- The proof -------------------------------------------------------------------

namespace {

// Every file that a patch names, in a list of owned names.
struct name_list {
    int count;
    int capacity;
    char** names;

    void add(const char* name)
    {
        if (name[0] == '\0')
            return;
        for (int i = 0; i < count; ++i)
            if (strcmp(names[i], name) == 0)
                return;
        make_room(&names, count, &capacity, 16, name);
        char* copy = static_cast<char*>(malloc(strlen(name) + 1));
        if (copy == nullptr)
            fatal_error(name, not_enough_memory);
        strcpy(copy, name);
        names[count++] = copy;
    }

    bool has(const char* name) const
    {
        for (int i = 0; i < count; ++i)
            if (strcmp(names[i], name) == 0)
                return true;
        return false;
    }

    void release()
    {
        for (int i = 0; i < count; ++i)
            free(names[i]);
        free(names);
        *this = {0, 0, nullptr};
    }
};

// The walk that gathers the names of a patch's file records.
struct name_gatherer {
    name_list* list;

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

struct proof {
    const patch_plan* plan;
    patch_series* series;
    const char* patch_path; // the new patch, under its temporary name
    char game[4096];  // the scratch copy of the old release
    file_info* patch;
    name_list named;  // what the new patch and every older one name: all the proof copies

    [[noreturn]] void failed(const char* what, const char* detail)
    {
        stop_patch_tool();
        refuse("the patch failed its proof: %s%s%s", what, detail[0] != '\0' ? ": " : "",
               detail);
    }

    // A check that reports its reason: when it failed, the reason is the last
    // line it wrote to the log.
    void require_check(bool passed, const char* what)
    {
        if (passed)
            return;
        char line[512];
        last_log_line(line, sizeof line);
        failed(what, line);
    }

    // The log holds what the patch tool said since the last call, so that a
    // report of an earlier stage is not taken for one of this.
    void fresh_log()
    {
        restore_standard_output();
        if (!divert_standard_output(left.log))
            file_error(stat_file(left.log), could_not_open_file);
    }

    void start_patch_tool()
    {
        fresh_log();
        left.in_patch_tool = true;
    }

    void stop_patch_tool()
    {
        fflush(stdout);
        left.in_patch_tool = false;
    }

    void show_step(const char* what)
    {
        begin_progress_part(run_part::proving);
        show_progress("proving", what);
        stop_if_interrupted();
    }

    // A report of the engines that says that a record did not go as planned.

    file_info* open_patch(const char* file)
    {
        file_info* opened = stat_file(file);
        open_file(opened, "rb");
        return opened;
    }

    void name_planned_files()
    {
        for (int i = 0; i < plan->count; ++i) {
            const planned_file& file = plan->files[i];
            if (file.change == planned_change::kept)
                continue;
            named.add(file.name);
            if (file.source != nullptr)
                named.add(file.source);
        }
    }

    // Each older patch: patcher's own walk takes it, it applies to the old
    // release as it stands, and what it names is copied for every state.
    void read_older_patches()
    {
        for (int i = 0; i < series->count; ++i) {
            older_patch& older = series->patches[i];
            file_info* file = open_patch(older.path);
            snprintf(left.tool_fault, sizeof left.tool_fault, "%s (--older): patcher refuses it",
                     older.path);
            start_patch_tool();
            verify_patch_header(file);
            validate_patch(file, ".");
            stop_patch_tool();
            left.tool_fault[0] = '\0';

            name_list names = {0, 0, nullptr};
            name_gatherer gather = {&names};
            walk_records(file, ".", gather);
            older.name_count = names.count;
            older.names = names.names;
            for (int n = 0; n < names.count; ++n)
                if (is_excluded(names.names[n], series->excluded, series->excluded_count))
                    refuse("%s (--older) names %s, which --exclude leaves out: an upgrade "
                           "takes back what %s did to it, so this patch must say what it "
                           "becomes",
                           older.path, names.names[n], older.name);
            for (int n = 0; n < names.count; ++n)
                named.add(names.names[n]);

            start_patch_tool();
            bool fits = is_patch_unapplied(file, plan->old_files->root, true);
            stop_patch_tool();
            if (!fits) {
                char line[512];
                last_log_line(line, sizeof line);
                refuse("%s (--older) does not apply to %s, so it is not of this series (%s)",
                       older.path, plan->old_files->root, line);
            }
            close_file(file);
        }
    }

    // The old release's files that no patch of the series names stay as they
    // are in every state: they must be in the new release as they are, or
    // kept.
    void check_unnamed_files()
    {
        const folder_list* old_files = plan->old_files;
        const folder_list* new_files = plan->new_files;
        for (int i = 0; i < old_files->count; ++i) {
            const folder_entry& entry = old_files->entries[i];
            if (entry.is_folder || named.has(entry.name) || is_kept(entry.name))
                continue;
            const folder_entry* want = find_entry(new_files, entry.name);
            char old_path[4096];
            char new_path[4096];
            entry_path(old_path, sizeof old_path, old_files->root, entry.name);
            entry_path(new_path, sizeof new_path, new_files->root, entry.name);
            begin_progress_item(entry.size);
            show_progress("checking", entry.name);
            if (want == nullptr || want->is_folder || want->size != entry.size ||
                (entry.size > 0 && !same_bytes(old_path, new_path, entry.size)))
                failed("a file that the patch does not name differs", entry.name);
        }
        for (int i = 0; i < new_files->count; ++i) {
            const folder_entry& entry = new_files->entries[i];
            if (!entry.is_folder && !named.has(entry.name) &&
                find_entry(old_files, entry.name) == nullptr)
                failed("a new file that the patch does not name", entry.name);
        }
        end_progress();
    }

    // The scratch folder as a player has it: the old release (the files that
    // the series names, and every folder) and, from state 1 on, the older
    // patch state - 1 applied.
    void make_state(int state)
    {
        remove_tree(game);
        if (!make_folder(game))
            file_error(stat_file(game), could_not_make_folder);
        const folder_list* old_files = plan->old_files;
        for (int i = 0; i < old_files->count; ++i) {
            const folder_entry& entry = old_files->entries[i];
            if (!entry.is_folder && !named.has(entry.name))
                continue;
            char from[4096];
            char to[4096];
            entry_path(from, sizeof from, old_files->root, entry.name);
            entry_path(to, sizeof to, game, entry.name);
            if (entry.is_folder) {
                if (!make_folder(to))
                    file_error(stat_file(to), could_not_make_folder);
            } else if (entry.size == 0) {
                file_info* file = stat_file(to);
                open_file(file, "wb");
                close_file(file);
            } else {
                begin_progress_item(entry.size);
                show_progress("copying", entry.name);
                copy_whole_file(from, to, entry.size);
            }
        }
        end_progress();
        if (state == 0)
            return;
        const older_patch& older = series->patches[state - 1];
        file_info* file = open_patch(older.path);
        start_patch_tool();
        walk_report report = apply_patch(file, game);
        stop_patch_tool();
        if (!report.clean())
            refuse("%s (--older) reports a mismatch when applied to a copy of %s", older.path,
                   plan->old_files->root);
        close_file(file);
    }

    // Whether the scratch copy holds what it should of every file that the
    // series names: the new release (and the kept files of the old one)
    // after applying or upgrading, the old one after removing. Folders are
    // the old release's: no patch makes or removes one. Files at the top
    // named in ignored (the patch files put there) are passed over.
    void compare_scratch(bool applied, const char* stage, const name_list* ignored)
    {
        char which[4096];
        if (scratch_differs(applied, ignored, which, sizeof which))
            failed(stage, which);
    }

    // Whether the scratch copy differs from what compare_scratch asks; the
    // first name that differs, or that files are missing, goes to which.
    bool scratch_differs(bool applied, const name_list* ignored, char* which, size_t size)
    {
        const folder_list* old_files = plan->old_files;
        int expected = 0;
        for (int i = 0; i < named.count; ++i)
            if (expected_entry(named.names[i], applied, nullptr) != nullptr)
                ++expected;
        folder_list* found = list_folder(game);
        int files = 0;
        const char* differs = nullptr;
        for (int i = 0; i < found->count && differs == nullptr; ++i) {
            const folder_entry& entry = found->entries[i];
            if (entry.is_folder) {
                const folder_entry* want = find_entry(old_files, entry.name);
                if (want == nullptr || !want->is_folder)
                    differs = entry.name;
                continue;
            }
            if (ignored != nullptr && ignored->has(entry.name))
                continue;
            const folder_list* source = nullptr;
            const folder_entry* want =
                named.has(entry.name) ? expected_entry(entry.name, applied, &source) : nullptr;
            if (want == nullptr || want->is_folder || want->size != entry.size) {
                differs = entry.name;
                continue;
            }
            char path[4096];
            char source_path[4096];
            entry_path(path, sizeof path, game, entry.name);
            entry_path(source_path, sizeof source_path, source->root, want->name);
            begin_progress_item(entry.size);
            show_progress("checking", entry.name);
            if (entry.size > 0 && !same_bytes(path, source_path, entry.size))
                differs = entry.name;
            ++files;
        }
        end_progress();
        if (differs == nullptr && files != expected)
            differs = "files are missing";
        if (differs != nullptr)
            snprintf(which, size, "%s", differs);
        free_folder_list(found);
        return differs != nullptr;
    }

    // What should stand under a name that the series names, and in which
    // release; null for nothing.
    const folder_entry* expected_entry(const char* name, bool applied, const folder_list** source)
    {
        const folder_list* list = applied ? plan->new_files : plan->old_files;
        const folder_entry* want = find_entry(list, name);
        if (want == nullptr && applied && is_kept(name)) {
            list = plan->old_files;
            want = find_entry(list, name);
        }
        if (want != nullptr && want->is_folder)
            want = nullptr;
        if (source != nullptr)
            *source = list;
        return want;
    }

    // A file of the old release that the new one lacks and that stays with
    // --keep-removed.
    bool is_kept(const char* name)
    {
        for (int i = 0; i < plan->count; ++i)
            if (plan->files[i].change == planned_change::kept && strcmp(plan->files[i].name, name) == 0)
                return true;
        return false;
    }

    bool names_in_place(const char* name)
    {
        for (int i = 0; i < plan->count; ++i)
            if (plan->files[i].change == planned_change::inplace && strcmp(plan->files[i].name, name) == 0)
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
        entry_path(path, sizeof path, game, mark.name);
        int32_t size = 0;
        if (stat_entry(path, &size) != entry_kind::file || size == 0)
            return true;
        if (mark.offset < 0)
            return false;
        if (mark.offset >= size)
            return true;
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
    bool find_mark(const older_patch& older, patch_plan* marked)
    {
        const char* best_name = nullptr;
        int32_t best_offset = -1;
        int best_cost = 0;
        for (int n = 0; n < older.name_count; ++n) {
            const char* name = older.names[n];
            const folder_entry* in_old = find_entry(plan->old_files, name);
            const folder_entry* in_new = find_entry(plan->new_files, name);
            if (in_old == nullptr || in_new == nullptr || in_old->is_folder || in_new->is_folder ||
                in_old->size == 0 || in_new->size == 0)
                continue;
            char path[4096];
            entry_path(path, sizeof path, game, name);
            int32_t size = 0;
            int32_t offset = -1;
            int cost;
            bool in_place = names_in_place(name);
            if (stat_entry(path, &size) != entry_kind::file || size == 0) {
                cost = file_header_length;
            } else {
                char old_path[4096];
                char new_path[4096];
                entry_path(old_path, sizeof old_path, plan->old_files->root, name);
                entry_path(new_path, sizeof new_path, plan->new_files->root, name);
                offset = first_byte_changed_only_in(old_path, in_old->size, new_path,
                                                    in_new->size, path, size);
                if (offset < 0)
                    continue;
                cost = data_header_length + 2 + (in_place ? 0 : file_header_length);
            }
            if (best_name == nullptr || cost < best_cost) {
                best_name = in_new->name;
                best_offset = offset;
                best_cost = cost;
            }
        }
        if (best_name == nullptr)
            return false;
        add_series_mark(marked, best_name, best_offset, older.name);
        return true;
    }

    // Where an older patch stands, the new one must not look applied, nor
    // may an older patch that sorts after it (or, on the original release,
    // any older patch): patcher would take that one for the applied patch.
    // Marks are added to the plan where the new patch needs them.
    bool prepare_series(patch_plan* marked)
    {
        int marks_before = marked->mark_count;
        for (int state = 0; state <= series->count; ++state) {
            const older_patch* standing = state > 0 ? &series->patches[state - 1] : nullptr;
            char what[512];
            if (standing != nullptr)
                snprintf(what, sizeof what, "the series with %s applied", standing->name);
            else
                snprintf(what, sizeof what, "the series on %s", plan->old_files->root);
            show_step(what);
            make_state(state);
            // A release equal to that of the older patch: players there hold
            // the new release, and patcher rightly finds the new patch applied
            // (it sorts after every older one, so the survey takes it for the
            // applied patch whatever else looks applied); no mark is wanted.
            // So does the original release where the new one is the same:
            // that patch takes every older one back with marks alone.
            char which[4096];
            if (!scratch_differs(true, nullptr, which, sizeof which)) {
                series->holds_new[state] = true;
                continue;
            }
            for (int j = 0; j < series->count; ++j) {
                const older_patch& other = series->patches[j];
                if (&other == standing)
                    continue;
                if (standing != nullptr && !sorts_after(other.name, standing->name, false) &&
                    !(series->order_differs_upper && sorts_after(other.name, standing->name, true)))
                    continue;
                file_info* file = open_patch(other.path);
                start_patch_tool();
                bool looks_applied = is_patch_applied(file, game, false);
                stop_patch_tool();
                close_file(file);
                if (!looks_applied)
                    continue;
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
            if (standing == nullptr)
                continue;
            patch = open_patch(patch_path);
            start_patch_tool();
            bool looks_applied = is_patch_applied(patch, game, false);
            stop_patch_tool();
            close_file(patch);
            if (!looks_applied)
                continue;
            bool shared = false;
            for (int m = 0; !shared && m < marked->mark_count; ++m)
                if (mark_tells(marked->marks[m])) {
                    share_series_mark(&marked->marks[m], standing->name);
                    shared = true;
                }
            if (!shared && !find_mark(*standing, marked))
                refuse("with %s applied, patcher would take %s for applied (all that it "
                       "changes, %s changes the same way), and the format has no record that "
                       "tells them apart: %s changes no byte that %s keeps as in %s and renames "
                       "away no file that %s keeps; players who applied %s could never reach %s",
                       standing->name, base_name(plan_patch_name), standing->name,
                       standing->name, plan->new_files->root, plan->old_files->root,
                       plan->new_files->root, standing->name, plan->new_files->root);
        }
        end_progress();
        return marked->mark_count > marks_before;
    }

    // A player's folder in a state, with the patches of the series beside
    // the files (upper-cased as DOS shows them, with upper), is upgraded by
    // patcher's survey and upgrade to the new release.
    void prove_upgrade(int state, bool upper)
    {
        const older_patch* standing = state > 0 ? &series->patches[state - 1] : nullptr;
        char what[512];
        if (standing != nullptr)
            snprintf(what, sizeof what, "with %s applied and the series beside it%s",
                     standing->name, upper ? ", named in upper case" : "");
        else
            snprintf(what, sizeof what, "on %s with the series beside it%s",
                     plan->old_files->root, upper ? ", named in upper case" : "");
        show_step(what);
        make_state(state);
        name_list placed = {0, 0, nullptr};
        for (int j = 0; j <= series->count; ++j) {
            if (j < series->count && misleading_at(series, state, j))
                continue;
            const char* from = j < series->count ? series->patches[j].path : patch_path;
            char name[name_field_length * 4];
            snprintf(name, sizeof name, "%s",
                     base_name(j < series->count ? series->patches[j].name : plan_patch_name));
            if (upper)
                str_to_upper(name, name);
            char to[4096];
            entry_path(to, sizeof to, game, name);
            int32_t size = 0;
            stat_entry(from, &size);
            copy_whole_file(from, to, size);
            placed.add(name);
        }
        char latest[name_field_length * 4];
        char applied[name_field_length * 4];
        snprintf(latest, sizeof latest, "%s", base_name(plan_patch_name));
        snprintf(applied, sizeof applied, "%s", standing != nullptr ? standing->name : "");
        if (upper) {
            str_to_upper(latest, latest);
            str_to_upper(applied, applied);
        }

        fresh_log();
        left.in_patch_tool = true;
        if (!change_folder(game))
            file_error(stat_file(game), could_not_open_directory);
        left.moved = true;
        // Where the folder holds the new release already, the survey must
        // find the new patch applied and the folder stays as it is.
        bool holds_new = series->holds_new[state];
        if (holds_new)
            snprintf(applied, sizeof applied, "%s", latest);
        patchdata* data = examine_patches(".");
        bool as_planned = !data->interrupted && data->latest != nullptr &&
                          strcmp(data->latest->name, latest) == 0 &&
                          (standing == nullptr && !holds_new
                               ? data->applied == nullptr
                               : data->applied != nullptr &&
                                     strcmp(data->applied->name, applied) == 0);
        char found[512];
        snprintf(found, sizeof found, "it finds %s applied and %s the latest",
                 data->applied != nullptr ? data->applied->name : "no patch",
                 data->latest != nullptr ? data->latest->name : "no patch");
        walk_report report = {0, 0, 0};
        if (as_planned && !holds_new)
            report = do_upgrade(*data);
        free_patchdata(data);
        if (!change_folder(left.home))
            file_error(stat_file(left.home), could_not_open_directory);
        left.moved = false;
        stop_patch_tool();
        char stage[1024];
        snprintf(stage, sizeof stage, "%s, patcher's survey does not %s", what,
                 holds_new              ? "find this patch applied, as that release is the new one"
                 : standing != nullptr ? "offer to remove it and apply this patch"
                                       : "offer to apply this patch");
        if (!as_planned)
            failed(stage, found);
        if (!report.clean())
            failed(what, "patcher reports a mismatch");
        snprintf(stage, sizeof stage, "%s, patcher does not give the new release", what);
        compare_scratch(true, stage, &placed);
        placed.release();
    }

    const char* plan_patch_name;

    void begin()
    {
        register_clean_up();
        char scratch[4096];
        if (!make_scratch_folder(scratch, sizeof scratch - 80))
            file_error(stat_file(scratch), could_not_make_folder);
        left.have_scratch = true;
        snprintf(left.scratch, sizeof left.scratch, "%s", scratch);
        // The survey runs inside the scratch folder; every path it is left by
        // stays valid.
        if (!full_path(scratch, left.scratch, sizeof left.scratch - 80) ||
            !full_path(".", left.home, sizeof left.home))
            file_error(stat_file(scratch), could_not_open_directory);
        entry_path(game, sizeof game, left.scratch, "game");
        entry_path(left.log, sizeof left.log, left.scratch, "patch-tool.log");
        if (!divert_standard_output(left.log))
            file_error(stat_file(left.log), could_not_open_file);
        left.diverted = true;
        name_planned_files();
    }

    void end()
    {
        restore_standard_output();
        left.diverted = false;
        remove_tree(left.scratch);
        left.have_scratch = false;
        end_progress();
    }

    void run_base_proof()
    {
        show_step("the patch alone");
        make_state(0);
        patch = open_patch(patch_path);

        // The survey's own walk: the header and every record.
        left.in_patch_tool = true;
        verify_patch_header(patch);
        validate_patch(patch, game);
        stop_patch_tool();

        start_patch_tool();
        bool unapplied = is_patch_unapplied(patch, game, true);
        stop_patch_tool();
        require_check(unapplied, "patcher's check before applying fails on the old release");
        start_patch_tool();
        bool applied = is_patch_applied(patch, game, false);
        stop_patch_tool();
        // A new release equal to the original looks applied there, rightly
        // (prepare_series).
        bool holds_new = series->count > 0 && series->holds_new[0];
        if (applied && !holds_new)
            refuse("patcher could not tell %s from %s: its check for an applied patch passes on "
                   "the old release (a patch that only cuts files shorter leaves nothing to "
                   "find)",
                   plan->old_files->root, plan->new_files->root);

        start_patch_tool();
        walk_report report = apply_patch(patch, game);
        stop_patch_tool();
        if (!report.clean())
            failed("applying it reports a mismatch", "");
        compare_scratch(true, "applied, it does not give the new release", nullptr);

        start_patch_tool();
        applied = is_patch_applied(patch, game, true);
        stop_patch_tool();
        require_check(applied, "patcher's check for an applied patch fails on the new release");

        start_patch_tool();
        report = unapply_patch(patch, game);
        stop_patch_tool();
        if (!report.clean())
            failed("removing it reports a mismatch", "");
        compare_scratch(false, "removed, it does not give the old release back", nullptr);
        close_file(patch);
    }
};

} // namespace

int proof_steps(const patch_series* series)
{
    // prepare_series: each state of the series; prove_patch: the files that
    // the patch does not name, the patch alone, and each state in each order.
    int orders = series->order_differs_upper ? 2 : 1;
    int states = series->count > 0 ? series->count + 1 : 0;
    return states + 2 + states * orders;
}

bool prepare_series(const char* path, const char* patch_name, patch_plan* plan,
                    patch_series* series)
{
    if (series->count == 0)
        return false;
    proof work = {};
    work.plan = plan;
    work.series = series;
    work.patch_path = path;
    work.plan_patch_name = patch_name;
    work.begin();
    work.read_older_patches();
    bool marked = work.prepare_series(plan);
    work.end();
    work.named.release();
    return marked;
}

void prove_patch(const char* path, const char* patch_name, const patch_plan* plan,
                 patch_series* series)
{
    proof work = {};
    work.plan = plan;
    work.series = series;
    work.patch_path = path;
    work.plan_patch_name = patch_name;
    int orders = series->order_differs_upper ? 2 : 1;
    work.begin();
    for (int i = 0; i < series->count; ++i)
        for (int n = 0; n < series->patches[i].name_count; ++n)
            work.named.add(series->patches[i].names[n]);
    work.show_step("the files that the patch does not name");
    work.check_unnamed_files();
    work.run_base_proof();
    for (int state = 0; series->count > 0 && state <= series->count; ++state)
        for (int order = 0; order < orders; ++order)
            work.prove_upgrade(state, order == 1);
    work.end();
    work.named.release();
}
