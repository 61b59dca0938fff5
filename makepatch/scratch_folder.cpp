// The scratch folder of a run, and the exit handler that removes what the
// run made.
#include "scratch_folder.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apply_engine.h"
#include "file_compare.h"
#include "file_stream.h"
#include "heap_array.h"
#include "host_system.h"
#include "interrupt.h"
#include "interrupt_stop.h"
#include "patch_checks.h"
#include "run_progress.h"
#include "refusal.h"

// ---- What the exit handler removes -----------------------------------------------

namespace {

// State shared between scratch_folder's methods and the exit handler. It lives at file scope
// because atexit calls a function without arguments. Each flag says whether the path or message
// beside it counts, and all start out false. There is one set of paths, so one scratch folder and
// one temporary patch can be tracked at a time.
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
};

leftovers left;

// Removes a folder and everything in it, as far as it can: this runs while
// the program ends and reports nothing.
void remove_tree(const char* path)
{
    // A path that cannot be opened as a folder skips the loop and goes straight to remove_folder,
    // so make_state can call this before the game copy exists.
    DIR* stream = opendir(path);
    if (stream != nullptr) {
        for (dirent* item = readdir(stream); item != nullptr; item = readdir(stream)) {
            if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
                continue;
            char inner[4096];
            // The 2 covers the separator and the terminator. An entry whose path would not fit is
            // skipped rather than cut, since a cut path could name something else.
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
    // Comes last because a folder has to be empty before it can go; if an entry was left behind,
    // the folder stays too.
    remove_folder(path);
}

// The last line of the log that is not empty, in line (size bytes).
void read_last_log_line(char* line, size_t size)
{
    line[0] = '\0';
    FILE* log = fopen(left.log, "rb");
    if (log == nullptr)
        return;
    // A longer line is cut to its first 511 characters; the rest is read and dropped.
    char buffer[512];
    size_t held = 0;
    int c;
    while ((c = fgetc(log)) != EOF) {
        if (c == '\n' || c == '\r') {
            // Only a line with content replaces the result. With "failed\r\n", the \r stores
            // "failed" and the \n then finds held at 0 and leaves it alone.
            if (held > 0) {
                buffer[held] = '\0';
                snprintf(line, size, "%s", buffer);
            }
            held = 0;
        } else if (held < sizeof buffer - 1) {
            buffer[held++] = static_cast<char>(c);
        }
    }
    // The log may end without a line break, as when the tool stopped in mid-line; that last piece
    // counts as a line too.
    if (held > 0) {
        buffer[held] = '\0';
        snprintf(line, size, "%s", buffer);
    }
    fclose(log);
}

// Runs through atexit on a normal end as well. After close_scratch the diverted and scratch flags
// are already clear, so only a patch that is still tracked is left to remove.
void clean_up()
{
    if (left.diverted) {
        // Standard output comes back first, so that the messages below do not land in the log that
        // is about to be removed.
        restore_standard_output();
        left.diverted = false;
        if (left.in_patch_tool && interrupt_requested()) {
            // The engine stopped between two records of the scratch copy.
            say_interrupted();
        } else if (left.in_patch_tool) {
            // The patch tool ended the run; what it said is in the log.
            char line[512];
            read_last_log_line(line, sizeof line);
            say_line("%s; the patch tool's last words: %s",
                     left.tool_fault[0] != '\0' ? left.tool_fault : "the patch failed its proof",
                     line[0] != '\0' ? line : "(none)");
        }
    }
    // Files that the run left open would keep their names on some systems.
    close_open_files();
    // The log is inside this folder, so it must have been read before this point.
    if (left.have_scratch)
        remove_tree(left.scratch);
    left.have_scratch = false;
    if (left.have_patch)
        remove(left.patch);
    left.have_patch = false;
}

// Both track_temporary_patch and open_scratch call this, in either order; the flag keeps the
// handler from being registered twice.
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

// To be called once the patch has its final name. Only the flag is cleared; the file itself is not
// touched.
void forget_temporary_patch()
{
    left.have_patch = false;
}

// ---- Names once ------------------------------------------------------------------

void name_list::add(const char* name)
{
    if (name[0] == '\0')
        return;
    if (has(name))
        return;
    // Room is made before the copy is allocated, and count grows only once the copy is stored, so
    // names[0] to names[count - 1] are valid strings at every moment.
    make_room(&names, count, &capacity, 16, name);
    char* copy = static_cast<char*>(malloc(strlen(name) + 1));
    if (copy == nullptr)
        fatal_error(name, not_enough_memory);
    strcpy(copy, name);
    names[count++] = copy;
}

bool name_list::has(const char* name) const
{
    for (int i = 0; i < count; ++i)
        if (strcmp(names[i], name) == 0)
            return true;
    return false;
}

// Leaves an empty list that can be filled again or released a second time.
void name_list::release()
{
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
    *this = {0, 0, nullptr};
}

// ---- The scratch folder ----------------------------------------------------------

file_info* scratch_folder::open_patch(const char* path)
{
    file_info* opened = stat_file(path);
    open_file(opened, "rb");
    return opened;
}

bool scratch_folder::finds_applied(const char* path)
{
    // The patch is opened before start_patch_tool, so that a run that ends over opening it is not
    // reported as the patch tool's doing.
    file_info* patch = open_patch(path);
    start_patch_tool();
    bool applied = is_patch_applied(patch, game, false);
    stop_patch_tool();
    close_file(patch);
    return applied;
}

void scratch_folder::show_step(const char* what)
{
    begin_progress_part(run_part::proving);
    show_progress("proving", what);
    stop_if_interrupted();
}

void scratch_folder::fresh_log()
{
    // The log is already the target of standard output here, so the diversion is undone and made
    // anew. left.diverted stays set throughout, and the exit handler still restores the output if
    // this fails.
    restore_standard_output();
    if (!divert_standard_output(left.log))
        file_error(stat_file(left.log), could_not_open_file);
}

void scratch_folder::start_patch_tool()
{
    fresh_log();
    left.in_patch_tool = true;
}

void scratch_folder::stop_patch_tool()
{
    // last_log_line reads the log through a stream of its own and would miss whatever is still in
    // stdout's buffer.
    fflush(stdout);
    left.in_patch_tool = false;
}

void scratch_folder::name_tool_fault(const char* fault)
{
    // The text stays in force for later stages until another is named; an empty string brings back
    // the default message.
    snprintf(left.tool_fault, sizeof left.tool_fault, "%s", fault);
}

void scratch_folder::last_log_line(char* line, size_t size)
{
    read_last_log_line(line, size);
}

// Each call builds the copy from nothing, so states can be asked for in any order and no change
// from an earlier patch carries over.
void scratch_folder::make_state(int state)
{
    remove_tree(game);
    if (!make_folder(game))
        file_error(stat_file(game), could_not_make_folder);
    const folder_list* old_files = plan->old_files;
    for (int i = 0; i < old_files->count; ++i) {
        const folder_entry& entry = old_files->entries[i];
        // Folders are all copied, files only when named. open_scratch and whoever adds a series'
        // files must therefore have filled named before this.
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
            // There are no bytes to copy: opening for writing creates the file, and closing it
            // leaves it at length 0.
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
    // State 0 is the bare old release, so patches are counted from state 1: state 2 applies
    // patches[1], and only that one, to the old release.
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

namespace {

// What should stand under a name that the series names, and in which
// release; null for nothing.
const folder_entry* expected_entry(const scratch_folder& scratch, const char* name, bool applied,
                                   const folder_list** source)
{
    const folder_list* list = applied ? scratch.plan->new_files : scratch.plan->old_files;
    const folder_entry* want = find_entry(list, name);
    // open_scratch does not name kept files, but an older patch in the series may. Such a file is
    // absent from new_files and is expected with its old content.
    if (want == nullptr && applied && scratch.is_kept(name)) {
        list = scratch.plan->old_files;
        want = find_entry(list, name);
    }
    if (want != nullptr && want->is_folder)
        want = nullptr;
    // The caller needs the list as well as the entry, because the list's root tells which release
    // to read the bytes from.
    if (source != nullptr)
        *source = list;
    return want;
}

} // namespace

// Works in two halves: the walk catches whatever is extra or changed, and the count of matching
// files catches what is absent. The walk stops at the first difference.
bool scratch_folder::differs(bool applied, const name_list* ignored, char* which, size_t size)
{
    const folder_list* old_files = plan->old_files;
    int expected = 0;
    for (int i = 0; i < named.count; ++i)
        if (expected_entry(*this, named.names[i], applied, nullptr) != nullptr)
            ++expected;
    folder_list* found = list_folder(game);
    int files = 0;
    const char* first = nullptr;
    for (int i = 0; i < found->count && first == nullptr; ++i) {
        const folder_entry& entry = found->entries[i];
        if (entry.is_folder) {
            // Checked against the old release even when applied is true.
            const folder_entry* want = find_entry(old_files, entry.name);
            if (want == nullptr || !want->is_folder)
                first = entry.name;
            continue;
        }
        // An ignored file is not counted in files either, so ignored must hold only names that are
        // not expected; otherwise the count falls short.
        if (ignored != nullptr && ignored->has(entry.name))
            continue;
        const folder_list* source = nullptr;
        const folder_entry* want =
            named.has(entry.name) ? expected_entry(*this, entry.name, applied, &source) : nullptr;
        // A file that the series does not name has no place in the copy and counts as a
        // difference. Sizes are compared first, so same_bytes only sees files of equal length.
        if (want == nullptr || want->is_folder || want->size != entry.size) {
            first = entry.name;
            continue;
        }
        char path[4096];
        char source_path[4096];
        entry_path(path, sizeof path, game, entry.name);
        entry_path(source_path, sizeof source_path, source->root, want->name);
        begin_progress_item(entry.size);
        show_progress("checking", entry.name);
        if (entry.size > 0 && !same_bytes(path, source_path, entry.size))
            first = entry.name;
        ++files;
    }
    end_progress();
    // Each name stands once in the copy, so equal counts mean that every expected file was met.
    // With 5 expected and 4 matched, one is absent. After an early stop the count is incomplete
    // and is not consulted.
    if (first == nullptr && files != expected)
        first = "files are missing";
    // first may point into found, so the name is copied out before the list is freed.
    if (first != nullptr)
        snprintf(which, size, "%s", first);
    free_folder_list(found);
    return first != nullptr;
}

bool scratch_folder::is_kept(const char* name) const
{
    for (int i = 0; i < plan->count; ++i)
        if (plan->files[i].change == planned_change::kept &&
            strcmp(plan->files[i].name, name) == 0)
            return true;
    return false;
}

void open_scratch(scratch_folder* scratch, const char* patch_path, const char* patch_name,
                  const patch_plan* plan, const patch_series* series)
{
    *scratch = {};
    scratch->plan = plan;
    scratch->series = series;
    scratch->patch_path = patch_path;
    scratch->patch_name = patch_name;
    register_clean_up();
    char made[4096];
    // The 80 bytes held back leave room for "/game" and "/patch-tool.log", which are joined to
    // this path below.
    if (!make_scratch_folder(made, sizeof made - 80))
        file_error(stat_file(made), could_not_make_folder);
    // Recorded before any further step, so that a failure from here on still has the folder
    // removed.
    left.have_scratch = true;
    snprintf(left.scratch, sizeof left.scratch, "%s", made);
    if (!full_path(made, left.scratch, sizeof left.scratch - 80))
        file_error(stat_file(made), could_not_open_directory);
    entry_path(scratch->game, sizeof scratch->game, left.scratch, "game");
    entry_path(left.log, sizeof left.log, left.scratch, "patch-tool.log");
    if (!divert_standard_output(left.log))
        file_error(stat_file(left.log), could_not_open_file);
    // Set only after the diversion has succeeded; until then the exit handler has no output to
    // restore.
    left.diverted = true;
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        if (file.change == planned_change::kept)
            continue;
        scratch->named.add(file.name);
        // A file may be built from one of another name. That source must be in the copy as well,
        // or the patch would find nothing to read.
        if (file.source != nullptr)
            scratch->named.add(file.source);
    }
}

void close_scratch(scratch_folder* scratch)
{
    restore_standard_output();
    left.diverted = false;
    // The flag is cleared after the removal, so a run that ends in between leaves the rest to the
    // exit handler.
    remove_tree(left.scratch);
    left.have_scratch = false;
    end_progress();
    scratch->named.release();
}
