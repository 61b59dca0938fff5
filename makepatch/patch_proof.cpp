#include "patch_proof.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apply_engine.h"
#include "file_compare.h"
#include "host_system.h"
#include "interrupt.h"
#include "patch_format.h"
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
            fprintf(stderr, "makepatch: interrupted; no patch was written\n");
        } else if (left.in_patch_tool) {
            // The patch tool ended the run; what it said is in the log.
            char line[512];
            last_log_line(line, sizeof line);
            fprintf(stderr, "makepatch: the patch failed its proof; the patch tool's last "
                            "words: %s\n",
                    line[0] != '\0' ? line : "(none)");
        }
    }
    // Files that the run left open would keep their names on some systems.
    close_open_files();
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

struct proof {
    const patch_plan* plan;
    char game[4096]; // the scratch copy of the old release
    file_info* patch;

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

    void start_patch_tool()
    {
        left.in_patch_tool = true;
        seek_through_file(patch, patch_header_length, SEEK_SET);
    }

    void stop_patch_tool()
    {
        fflush(stdout);
        left.in_patch_tool = false;
    }

    // A report of the engines that says that a record did not go as planned.
    bool log_shows_mismatch()
    {
        fflush(stdout);
        static const char* const signs[] = {"did not match", "size mismatch", "already exists",
                                            "File not found"};
        FILE* log = fopen(left.log, "rb");
        if (log == nullptr)
            return true;
        char line[512];
        bool found = false;
        while (!found && fgets(line, sizeof line, log) != nullptr)
            for (const char* sign : signs)
                if (strstr(line, sign) != nullptr)
                    found = true;
        fclose(log);
        return found;
    }

    void copy_old_release()
    {
        const folder_list* old_files = plan->old_files;
        for (int i = 0; i < old_files->count; ++i) {
            const folder_entry& entry = old_files->entries[i];
            char from[4096];
            char to[4096];
            entry_path(from, sizeof from, old_files->root, entry.name);
            entry_path(to, sizeof to, game, entry.name);
            if (entry.is_folder) {
                if (!make_folder(to))
                    file_error(stat_file(to), "Could not make folder");
            } else if (entry.size == 0) {
                file_info* file = stat_file(to);
                open_file(file, "wb");
                close_file(file);
            } else {
                show_progress("copying", entry.name, i, old_files->count);
                copy_whole_file(from, to, entry.size);
            }
        }
        end_progress();
    }

    // Whether the scratch copy holds what it should: the new release (and
    // the kept files of the old one) after applying, the old one after
    // removing.
    void compare_scratch(bool applied, const char* stage)
    {
        const folder_list* old_files = plan->old_files;
        const folder_list* new_files = plan->new_files;
        folder_list* found = list_folder(game);
        int expected = applied ? new_files->count : old_files->count;
        if (applied)
            for (int i = 0; i < old_files->count; ++i)
                if (find_entry(new_files, old_files->entries[i].name) == nullptr &&
                    is_kept(old_files->entries[i].name, old_files->entries[i].is_folder))
                    ++expected;
        for (int i = 0; i < found->count; ++i) {
            const folder_entry& entry = found->entries[i];
            const folder_list* source = applied ? new_files : old_files;
            const folder_entry* want = find_entry(source, entry.name);
            if (want == nullptr && applied && is_kept(entry.name, entry.is_folder)) {
                source = old_files;
                want = find_entry(old_files, entry.name);
            }
            char path[4096];
            char source_path[4096];
            entry_path(path, sizeof path, game, entry.name);
            if (want == nullptr)
                failed(stage, entry.name);
            entry_path(source_path, sizeof source_path, source->root, want->name);
            if (want->is_folder != entry.is_folder || want->size != entry.size)
                failed(stage, entry.name);
            show_progress("checking", entry.name, i, found->count);
            if (!entry.is_folder && entry.size > 0 && !same_bytes(path, source_path, entry.size))
                failed(stage, entry.name);
        }
        end_progress();
        if (found->count != expected)
            failed(stage, "files are missing");
        free_folder_list(found);
    }

    // An entry of the old release that the new one lacks and that stays
    // with --keep-removed.
    bool is_kept(const char* name, bool is_folder)
    {
        if (is_folder)
            return plan->keep_removed && find_entry(plan->old_files, name) != nullptr &&
                   find_entry(plan->new_files, name) == nullptr;
        for (int i = 0; i < plan->count; ++i)
            if (plan->files[i].change == file_change::kept && strcmp(plan->files[i].name, name) == 0)
                return true;
        return false;
    }

    void run(const char* path)
    {
        register_clean_up();
        if (!make_scratch_folder(left.scratch, sizeof left.scratch - 80))
            file_error(stat_file(left.scratch), "Could not make folder");
        left.have_scratch = true;
        entry_path(game, sizeof game, left.scratch, "game");
        entry_path(left.log, sizeof left.log, left.scratch, "patch-tool.log");
        if (!make_folder(game))
            file_error(stat_file(game), "Could not make folder");
        copy_old_release();

        patch = stat_file(path);
        open_file(patch, "rb");
        if (!divert_standard_output(left.log))
            file_error(stat_file(left.log), "Could not open file");
        left.diverted = true;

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
        if (applied)
            refuse("patcher could not tell %s from %s: its check for an applied patch passes on "
                   "the old release (a patch that only cuts files shorter leaves nothing to "
                   "find)",
                   plan->old_files->root, plan->new_files->root);

        start_patch_tool();
        apply_patch(patch, game);
        stop_patch_tool();
        if (log_shows_mismatch())
            failed("applying it reports a mismatch", "");
        compare_scratch(true, "applied, it does not give the new release");

        start_patch_tool();
        applied = is_patch_applied(patch, game, true);
        stop_patch_tool();
        require_check(applied, "patcher's check for an applied patch fails on the new release");

        start_patch_tool();
        unapply_patch(patch, game);
        stop_patch_tool();
        if (log_shows_mismatch())
            failed("removing it reports a mismatch", "");
        compare_scratch(false, "removed, it does not give the old release back");

        close_file(patch);
        restore_standard_output();
        left.diverted = false;
        remove_tree(left.scratch);
        left.have_scratch = false;
    }
};

} // namespace

void prove_patch(const char* path, const patch_plan* plan)
{
    proof work = {};
    work.plan = plan;
    work.run(path);
}
