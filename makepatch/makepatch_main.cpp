// makepatch: read both releases, choose the records, write the patch under a
// temporary name, prove it, give it its name, report.
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_access.h"
#include "folder_walk.h"
#include "host_system.h"
#include "interrupt.h"
#include "patch_builder.h"
#include "patch_driver.h"
#include "patch_format.h"
#include "patch_proof.h"
#include "patch_series.h"
#include "refusal.h"

static const char version_text[] = "makepatch 1.0 (Norvath II upgrade kit)\n";

static const char help_text[] =
    "Usage: makepatch [--force] [--keep-removed] [--older PATCH]... OLD_DIR NEW_DIR\n"
    "                 PATCH_FILE\n"
    "\n"
    "Writes the patch that turns the files of OLD_DIR, a release of the game's\n"
    "folder, into those of NEW_DIR, for patcher to apply and remove. Subfolders\n"
    "are included. Each file of NEW_DIR becomes the cheapest record that gives\n"
    "it: patched in place, renamed or copied from an old file with the same\n"
    "bytes, or added; files equal in both are left out.\n"
    "\n"
    "Before PATCH_FILE gets its name, the patch is applied to a copy of the\n"
    "files of OLD_DIR that it names, in the temporary folder, checked against\n"
    "NEW_DIR byte for byte, removed again and checked against OLD_DIR; the\n"
    "files it does not name are compared where they stand.\n"
    "\n"
    "  --force         replace PATCH_FILE if it exists\n"
    "  --keep-removed  leave files that NEW_DIR lacks as they are (a patch\n"
    "                  cannot delete them); without it they are refused\n"
    "  --older PATCH   a patch published before for the same OLD_DIR (one\n"
    "                  --older each): see below\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Build every patch against the original release: patcher removes an\n"
    "applied upgrade before it applies the latest one. PATCH_FILE must end in\n"
    "\"pat\" and lie outside both folders. One line per file and a total go to\n"
    "standard output; refusals go to standard error with exit status 1, and an\n"
    "interrupted run ends with status 2. Either way no patch file is written.\n"
    "\n"
    "A series: patcher takes the greatest name for the latest patch, so\n"
    "PATCH_FILE's name must sort after each older one, byte for byte and\n"
    "upper-cased. Each older patch must apply to OLD_DIR. Where one is applied,\n"
    "patcher must not take PATCH_FILE for applied: makepatch then adds records\n"
    "that change nothing on OLD_DIR and tell the two apart, or refuses where\n"
    "the format has none. The proof upgrades a folder with each older patch\n"
    "applied, all of the series beside it, to NEW_DIR.\n";

void refuse(const char* format, ...)
{
    end_progress();
    fflush(stdout);
    fprintf(stderr, "makepatch: ");
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fprintf(stderr, "\n");
    exit(1);
}

void stop_if_interrupted()
{
    if (!interrupt_requested())
        return;
    end_progress();
    fflush(stdout);
    fprintf(stderr, "makepatch: interrupted; no patch was written\n");
    exit(interrupted_status);
}

[[noreturn]] static void usage_error(const char* what, const char* detail)
{
    fprintf(stderr, "makepatch: %s%s\n", what, detail);
    fprintf(stderr, "Try 'makepatch --help' for more.\n");
    exit(1);
}

static bool same_text(const char* a, const char* b, size_t length)
{
    if (!names_ignore_case())
        return strncmp(a, b, length) == 0;
    for (size_t i = 0; i < length; ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether the full path lies inside the full path of a folder.
static bool lies_inside(const char* path, const char* folder)
{
    size_t length = strlen(folder);
    if (length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\'))
        --length;
    if (strlen(path) <= length || !same_text(path, folder, length))
        return false;
    return path[length] == '/' || path[length] == '\\';
}

// PATCH_FILE: a name patcher finds, not inside either release, and not
// replaced without --force.
static void check_patch_name(const char* patch, const char* old_dir, const char* new_dir,
                             bool force)
{
    const char* base = patch;
    for (const char* c = patch; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    if (!has_suffix(base, patch_suffix))
        refuse("%s: patcher finds only patch files whose names end in \"pat\"", patch);
    int32_t size = 0;
    entry_kind kind = stat_entry(patch, &size);
    if (kind == entry_kind::folder || kind == entry_kind::other)
        refuse("%s is not a file", patch);
    if (kind != entry_kind::failed && !force)
        refuse("%s exists; --force replaces it", patch);

    char folder[4096];
    size_t folder_length = static_cast<size_t>(base - patch);
    if (folder_length >= sizeof folder)
        fatal_error(patch, "Path too long");
    if (folder_length == 0) {
        strcpy(folder, ".");
    } else {
        memcpy(folder, patch, folder_length);
        folder[folder_length] = '\0';
    }
    char full_folder[4096];
    char full_old[4096];
    char full_new[4096];
    if (!full_path(folder, full_folder, sizeof full_folder))
        file_error(stat_file(folder), "Could not open directory");
    if (!full_path(old_dir, full_old, sizeof full_old))
        file_error(stat_file(old_dir), "Could not open directory");
    if (!full_path(new_dir, full_new, sizeof full_new))
        file_error(stat_file(new_dir), "Could not open directory");
    char full_patch[4096];
    if (strlen(full_folder) + strlen(base) + 2 > sizeof full_patch)
        fatal_error(patch, "Path too long");
    concat_path(full_patch, full_folder, base);
    if (lies_inside(full_patch, full_old))
        refuse("%s lies inside %s: the patch must be written outside both releases", patch,
               old_dir);
    if (lies_inside(full_patch, full_new))
        refuse("%s lies inside %s: the patch must be written outside both releases", patch,
               new_dir);
}

static const char* plural(int count)
{
    return count == 1 ? "" : "s";
}

// The marks that a series needed, each with the older patches it serves.
static void print_marks(const patch_plan* plan)
{
    for (int i = 0; i < plan->mark_count; ++i) {
        const series_mark& mark = plan->marks[i];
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

static void print_summary(const patch_plan* plan, const char* patch, int32_t length)
{
    int data_records = 0;
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        data_records += file.data_records;
        switch (file.change) {
        case file_change::copy:
            printf("%s: copied from %s\n", file.name, file.source);
            break;
        case file_change::rename:
            printf("%s: renamed from %s\n", file.name, file.source);
            break;
        case file_change::inplace:
            if (file.marks_only)
                printf("%s: unchanged, named for the series with %d data record%s\n",
                       file.name, file.data_records, plural(file.data_records));
            else
                printf("%s: patched in place with %d data record%s\n", file.name,
                       file.data_records, plural(file.data_records));
            break;
        case file_change::add:
            printf("%s: added with %d data record%s\n", file.name, file.data_records,
                   plural(file.data_records));
            break;
        case file_change::kept:
            printf("%s: not in %s, left as it is\n", file.name, plan->new_files->root);
            break;
        }
    }
    print_marks(plan);
    int files = plan->count - plan->kept;
    printf("%s: %d file%s, %d data record%s, %ld bytes", patch, files, plural(files),
           data_records, plural(data_records), static_cast<long>(length));
    if (plan->unchanged > 0)
        printf("; %d unchanged file%s left out", plan->unchanged, plural(plan->unchanged));
    printf("\n");
}

static int32_t write_patch_file(patch_plan* plan, const char* path)
{
    file_info* written = stat_file(path);
    open_file(written, "w+b");
    int32_t length = write_patch(plan, written);
    close_file(written);
    return length;
}

int main(int argc, char** argv)
{
    bool force = false;
    bool keep_removed = false;
    const char* names[3];
    int named = 0;
    const char** older = static_cast<const char**>(malloc(sizeof(char*) * static_cast<size_t>(argc)));
    int older_count = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (!options_end && word[0] == '-' && word[1] != '\0') {
            if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
                fputs(help_text, stdout);
                free(older);
                return 0;
            }
            if (strcmp(word, "--version") == 0) {
                fputs(version_text, stdout);
                free(older);
                return 0;
            }
            if (strcmp(word, "--force") == 0)
                force = true;
            else if (strcmp(word, "--keep-removed") == 0)
                keep_removed = true;
            else if (strcmp(word, "--older") == 0) {
                if (i + 1 >= argc)
                    usage_error("--older needs a patch file", "");
                older[older_count++] = argv[++i];
            }
            else if (strcmp(word, "--") == 0)
                options_end = true;
            else
                usage_error("unknown option ", word);
            continue;
        }
        if (named == 3)
            usage_error("too many arguments: ", word);
        names[named++] = word;
    }
    if (named < 3)
        usage_error("expected OLD_DIR NEW_DIR PATCH_FILE", "");
    hold_interrupts();
    const char* old_dir = names[0];
    const char* new_dir = names[1];
    const char* patch = names[2];

    folder_list* old_files = list_folder(old_dir);
    folder_list* new_files = list_folder(new_dir);
    check_patch_name(patch, old_dir, new_dir, force);
    patch_series* series = read_series(older, older_count, patch);
    patch_plan* plan = plan_patch(old_files, new_files, keep_removed);

    // The patch is written beside its final place, under a name that no file
    // holds, and has its name only once proved.
    char temporary[4096];
    if (strlen(patch) + 8 > sizeof temporary)
        fatal_error(patch, "Path too long");
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100)
            refuse("%s: no free temporary name beside it", patch);
        if (attempt == 0)
            snprintf(temporary, sizeof temporary, "%s.tmp", patch);
        else
            snprintf(temporary, sizeof temporary, "%s.tmp%d", patch, attempt);
        int32_t size = 0;
        if (stat_entry(temporary, &size) == entry_kind::failed)
            break;
    }
    track_temporary_patch(temporary);
    int32_t length = write_patch_file(plan, temporary);
    if (prepare_series(temporary, patch, plan, series))
        length = write_patch_file(plan, temporary);
    prove_patch(temporary, patch, plan, series);

    file_info* from = stat_file(temporary);
    file_info* to = stat_file(patch);
    int32_t size = 0;
    if (stat_entry(patch, &size) != entry_kind::failed)
        delete_file(to);
    rename_file(from, to);
    forget_temporary_patch();
    close_file(to);
    close_file(from);

    print_summary(plan, patch, length);
    free_patch_plan(plan);
    free_series(series);
    free(older);
    free_folder_list(new_files);
    free_folder_list(old_files);
    return 0;
}
