// makepatch: read both releases, choose the records, write the patch under a
// temporary name, mark it for its series (writing it again where marked) and
// prove it in one scratch folder, give it its name, report.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decimal_text.h"
#include "exclude_pattern.h"
#include "file_access.h"
#include "file_names.h"
#include "file_system.h"
#include "file_window.h"
#include "folder_check.h"
#include "folder_walk.h"
#include "game_written_files.h"
#include "host_system.h"
#include "interrupt.h"
#include "name_checks.h"
#include "patch_builder.h"
#include "patch_format.h"
#include "patch_listing.h"
#include "patch_proof.h"
#include "patch_series.h"
#include "run_progress.h"
#include "refusal.h"
#include "release_checks.h"
#include "scratch_folder.h"

static const char version_text[] = "makepatch 1.0 (Norvath II upgrade kit)\n";

static const char help_text[] =
    "Usage: makepatch [OPTION...] OLD_DIR NEW_DIR PATCH_FILE\n"
    "       makepatch --list PATCH_FILE\n"
    "       makepatch --check PATCH_FILE GAME_DIR\n"
    "\n"
    "Writes the patch that turns the files of OLD_DIR, a release of the game's\n"
    "folder, into those of NEW_DIR, for patcher to apply and remove. Subfolders\n"
    "are included. Each file of NEW_DIR becomes the cheapest record that gives\n"
    "it: patched in place, renamed or copied from an old file with the same\n"
    "bytes or with mostly the same (then followed by data records), or added;\n"
    "files equal in both are left out. A patch cannot delete files: one that\n"
    "NEW_DIR lacks is renamed, with data records, onto a file whose name only\n"
    "NEW_DIR has, while one is left.\n"
    "\n"
    "Before PATCH_FILE gets its name, the patch is applied to a copy of the\n"
    "files of OLD_DIR that it names, in the temporary folder, checked against\n"
    "NEW_DIR byte for byte, removed again and checked against OLD_DIR; the\n"
    "files it does not name are compared where they stand.\n"
    "\n"
    "  --force         replace PATCH_FILE if it exists\n"
    "  --keep-removed  leave the files that NEW_DIR lacks and that no rename\n"
    "                  takes as they are; without it they are refused\n"
    "  --older PATCH   a patch published before for the same OLD_DIR (one\n"
    "                  --older each): see below\n"
    "  --exclude PATTERN\n"
    "                  leave the files whose names match PATTERN out of both\n"
    "                  releases; a shell pattern on the name below the folder,\n"
    "                  parts joined with \"/\", case ignored (repeatable)\n"
    "  --long-names    let through names that only DOS refuses (longer than\n"
    "                  8.3, more than one dot, a blank or [ ] + , ; = inside):\n"
    "                  the patch is then not for DOS\n"
    "  --dry-run       build, mark and prove the patch as without it and print\n"
    "                  the same, then remove it: no PATCH_FILE is written\n"
    "  --list          print the records of PATCH_FILE as patcher reports\n"
    "                  them, and its total\n"
    "  --check         say what patcher would do in GAME_DIR with PATCH_FILE\n"
    "                  beside the patch files there, changing nothing\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "The options before --list build a patch; --list and --check take none.\n"
    "\n"
    "Build every patch against the original release: patcher removes an\n"
    "applied upgrade before it applies the latest one. PATCH_FILE must end in\n"
    "\"pat\" and lie outside both folders. Every name that the patch carries, and\n"
    "PATCH_FILE's own, must be one that patcher creates as that same file on\n"
    "DOS, Windows and Linux: 8.3 with one dot at most, of ASCII letters, digits\n"
    "and ! # $ % & ' ( ) - @ ^ _ ` { } ~, and no device name. One line per file\n"
    "and a total go to standard output.\n"
    "\n"
    "A series: patcher takes the greatest name for the latest patch, so\n"
    "PATCH_FILE's name must sort after each older one, byte for byte and\n"
    "upper-cased. Each older patch must apply to OLD_DIR. Where one is applied,\n"
    "patcher must not take PATCH_FILE for applied: makepatch then adds records\n"
    "that change nothing on OLD_DIR and tell the two apart, or refuses where\n"
    "the format has none. The proof upgrades a folder with each older patch\n"
    "applied, all of the series beside it, to NEW_DIR.\n"
    "\n"
    "Exit status: 0 when the patch is written (with --dry-run, when it would\n"
    "be); 1 when makepatch refuses the releases, the series or the command\n"
    "line, saying why on standard error; 2 when the run is interrupted; 255\n"
    "when a file or folder cannot be read or written (one that is not there,\n"
    "a file that cannot be read, a full disk), with the system's reason. Only\n"
    "a run of status 0 leaves a patch file. --list ends with 0, or with\n"
    "patcher's own status (255) for a file that patcher refuses; --check with\n"
    "0 when patcher would apply PATCH_FILE, 1 when it would not, and 255\n"
    "where a patch file in GAME_DIR would stop patcher.\n";

[[noreturn]] static void usage_error(const char* what, const char* detail)
{
    say_line("%s%s", what, detail);
    fprintf(stderr, "Try 'makepatch --help' for more.\n");
    exit(1);
}

// Whether the folder at path, or a folder that holds it, is the folder of
// that identity. Folders are told apart by identity, not by name, so that a
// link, a short name or another case of the name reaches the same folder.
static bool lies_within(const char* path, const entry_identity& folder)
{
    char current[4096];
    // A path that cannot be resolved counts as lying outside. check_patch_name resolves the
    // patch's folder itself beforehand and reports a failure there.
    if (!full_path(path, current, sizeof current))
        return false;
    // Each pass compares one folder and then cuts the last part off: /a/b, then /a, then /. The
    // start folder is compared too, so a folder lies within itself.
    for (;;) {
        entry_identity identity;
        // A folder on the way up that cannot be identified does not end the climb; the ones above
        // it are still compared.
        if (identify_entry(current, &identity) && same_entry(identity, folder))
            return true;
        char* cut = nullptr;
        for (char* c = current; *c != '\0'; ++c)
            if (*c == '/' || *c == '\\')
                cut = c;
        // A root ("/", "C:\") holds no folder above it.
        if (cut == nullptr || cut[1] == '\0')
            return false;
        // Here the separator is part of the root and must stay: "/a" becomes "/" and "C:\a"
        // becomes "C:\", not "C:", which Windows reads as the current folder of that drive. The
        // root is then compared in the next pass, after which the test above ends the loop.
        if (cut == current || cut[-1] == ':')
            ++cut;
        *cut = '\0';
    }
}

// The identity of a folder that must exist. When identify_entry fails nothing has been stored in
// identity, so the return below relies on file_error ending the run.
static entry_identity identify_folder(const char* folder)
{
    entry_identity identity;
    if (!identify_entry(folder, &identity))
        file_error(stat_file(folder), could_not_open_directory);
    return identity;
}

// The two releases: two folders, neither inside the other.
static void check_release_folders(const char* old_dir, const char* new_dir)
{
    entry_identity old_identity = identify_folder(old_dir);
    entry_identity new_identity = identify_folder(new_dir);
    // Tested before the two calls below, because lies_within is also true for the folder itself
    // and would report one folder as lying inside the other.
    if (same_entry(old_identity, new_identity))
        refuse("%s and %s are one folder: there is nothing to patch", old_dir, new_dir);
    // Both directions are needed, as each call climbs from one folder only: with /game and
    // /game/new only the climb from /game/new meets the other.
    if (lies_within(new_dir, old_identity))
        refuse("%s lies inside %s: the two releases must be folders apart, neither inside the "
               "other",
               new_dir, old_dir);
    if (lies_within(old_dir, new_identity))
        refuse("%s lies inside %s: the two releases must be folders apart, neither inside the "
               "other",
               old_dir, new_dir);
}

// PATCH_FILE: a name patcher finds, not inside either release, and not
// replaced without --force; true when the name is not for DOS. Its path in
// its folder's real place goes to real (real_size bytes): the file layer
// follows no link where it writes, and the folder may well be reached
// through one.
static bool check_patch_name(const char* patch, const char* old_dir, const char* new_dir,
                             bool force, uint8_t name_rules, char* real, int real_size)
{
    const char* base = last_name_part(patch);
    if (!has_suffix(base, patch_suffix))
        refuse("%s: patcher finds only patch files whose names end in \"pat\"", patch);
    bool not_for_dos = check_patch_file_name(patch, base, name_rules);
    int32_t size = 0;
    entry_kind kind = stat_entry(patch, &size);
    if (kind == entry_kind::folder || kind == entry_kind::other)
        refuse("%s is not a file", patch);
    if (kind != entry_kind::failed && !force)
        refuse("%s exists; --force replaces it", patch);

    char folder[4096];
    size_t folder_length = static_cast<size_t>(base - patch);
    if (folder_length >= sizeof folder)
        fatal_error(patch, path_too_long);
    if (folder_length == 0) {
        strcpy(folder, ".");
    } else {
        memcpy(folder, patch, folder_length);
        folder[folder_length] = '\0';
    }
    char full_folder[4096];
    if (!full_path(folder, full_folder, sizeof full_folder))
        file_error(stat_file(folder), could_not_open_directory);
    entry_path(real, real_size, full_folder, base);
    if (lies_within(folder, identify_folder(old_dir)))
        refuse("%s lies inside %s: the patch must be written outside both releases", patch,
               old_dir);
    if (lies_within(folder, identify_folder(new_dir)))
        refuse("%s lies inside %s: the patch must be written outside both releases", patch,
               new_dir);
    return not_for_dos;
}

static void print_summary(const patch_plan* plan, const char* patch, int32_t length,
                          bool dry_run)
{
    int data_records = 0;
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        data_records += file.data_records;
        switch (file.change) {
        case planned_change::copy:
        case planned_change::rename:
            printf("%s: %s from %s", file.name,
                   file.change == planned_change::copy ? "copied" : "renamed", file.source);
            if (file.with_data)
                printf(" with %d data record%s", file.data_records, plural(file.data_records));
            printf("\n");
            break;
        case planned_change::inplace:
            if (file.marks_only)
                printf("%s: unchanged, named for the series with %d data record%s\n",
                       file.name, file.data_records, plural(file.data_records));
            else
                printf("%s: patched in place with %d data record%s\n", file.name,
                       file.data_records, plural(file.data_records));
            break;
        case planned_change::add:
            printf("%s: added with %d data record%s\n", file.name, file.data_records,
                   plural(file.data_records));
            break;
        case planned_change::kept:
            printf("%s: not in %s, left as it is\n", file.name, plan->new_files->root);
            break;
        }
    }
    print_series_marks(plan);
    int files = plan->count - plan->kept;
    printf("%s: %d file%s, %d data record%s, %ld bytes", patch, files, plural(files),
           data_records, plural(data_records), static_cast<long>(length));
    if (plan->unchanged > 0)
        printf("; %d unchanged file%s left out", plan->unchanged, plural(plan->unchanged));
    if (dry_run)
        printf("; not written (--dry-run)");
    printf("\n");
}

// What the summary adds where options left files out or let long names
// through, and the warning of files that the game writes.
static void print_notes(const patch_plan* plan, const char* patch, const char* old_dir,
                        int old_excluded, const char* new_dir, int new_excluded, bool not_for_dos)
{
    if (old_excluded + new_excluded > 0)
        printf("%s: --exclude left out %d file%s of %s and %d of %s\n", patch, old_excluded,
               plural(old_excluded), old_dir, new_excluded, new_dir);
    if (not_for_dos || plan->not_for_dos)
        printf("%s is not for DOS: it or a file it names has a name that DOS cannot hold "
               "(longer than 8.3, with more than one dot or nothing before a dot, or with a "
               "character that DOS refuses)\n",
               patch);
    warn_of_game_files(plan);
}

// Writes the patch of the plan to the stream, a file just made and empty;
// its length. The file layer's reports name it shown, the temporary name as
// the author gave PATCH_FILE.
static int32_t write_patch_to(patch_plan* plan, FILE* stream, const char* shown)
{
    file_info* written = stat_file(shown);
    written->stream = stream;
    // Unbuffered like every stream that the file layer opens: a write that
    // fails is reported as the write, not as the seek or close after it.
    window_opened(written);
    int32_t length = write_patch(plan, written);
    close_file(written);
    return length;
}

// The forms of the command line, and the names that each takes.
enum class command_form { build, list, check };
static int names_of(command_form form)
{
    return form == command_form::build ? 3 : form == command_form::list ? 1 : 2;
}

// What the command line asks.
struct arguments {
    bool force;
    bool keep_removed;
    bool dry_run;
    uint8_t name_rules;
    const char** excluded; // the --exclude patterns; owned
    int excluded_count;
    const char** older; // the --older patches; owned
    int older_count;
    command_form form;
    // The meaning goes by position and form: a build has the old folder, the new folder and the
    // patch; --list has the patch alone; --check has the patch and the game folder.
    const char* names[3];
};

// The option that word gives if it is one of those that build a patch
// (--exclude=PATTERN as --exclude), else null: --list and --check build
// none, and a command line that gives them one is refused rather than
// doing less than it says.
static const char* build_option(const char* word)
{
    static const char* const options[] = {"--force",    "--keep-removed", "--dry-run",
                                          "--long-names", "--exclude",    "--older"};
    for (const char* option : options) {
        size_t length = strlen(option);
        if (strncmp(word, option, length) == 0 && (word[length] == '\0' || word[length] == '='))
            return option;
    }
    return nullptr;
}

// The command line read: the options, and the names of its form. --help and
// --version end the run here.
static arguments read_arguments(int argc, char** argv)
{
    arguments in = {false, false, false, portable_name_rules, nullptr, 0, nullptr, 0, command_form::build, {}};
    // At most one pattern and one older patch for every word of the line.
    in.excluded = static_cast<const char**>(malloc(sizeof(char*) * static_cast<size_t>(argc)));
    in.older = static_cast<const char**>(malloc(sizeof(char*) * static_cast<size_t>(argc)));
    if (in.excluded == nullptr || in.older == nullptr)
        fatal_error("makepatch", not_enough_memory);
    const char* expected = "OLD_DIR NEW_DIR PATCH_FILE";
    int named = 0;
    bool options_end = false;
    const char* building = nullptr; // the first option given that builds a patch
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (!options_end && word[0] == '-' && word[1] != '\0') {
            if (building == nullptr)
                building = build_option(word);
            if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0 ||
                strcmp(word, "--version") == 0) {
                fputs(strcmp(word, "--version") == 0 ? version_text : help_text, stdout);
                free(in.excluded);
                free(in.older);
                exit(0);
            }
            if (strcmp(word, "--force") == 0)
                in.force = true;
            else if (strcmp(word, "--keep-removed") == 0)
                in.keep_removed = true;
            else if (strcmp(word, "--dry-run") == 0)
                in.dry_run = true;
            else if (strcmp(word, "--list") == 0 && in.form == command_form::build)
                in.form = command_form::list, expected = "PATCH_FILE after --list";
            else if (strcmp(word, "--check") == 0 && in.form == command_form::build)
                in.form = command_form::check, expected = "PATCH_FILE GAME_DIR after --check";
            else if (strcmp(word, "--list") == 0 || strcmp(word, "--check") == 0)
                usage_error("--list and --check are two forms: give one of them, once", "");
            else if (strcmp(word, "--long-names") == 0)
                in.name_rules = long_name_rules;
            else if (strcmp(word, "--exclude") == 0 && i + 1 < argc)
                in.excluded[in.excluded_count++] = argv[++i];
            else if (strncmp(word, "--exclude=", 10) == 0)
                in.excluded[in.excluded_count++] = word + 10;
            else if (strcmp(word, "--exclude") == 0)
                usage_error("--exclude needs a PATTERN", "");
            else if (strcmp(word, "--older") == 0 && i + 1 < argc)
                in.older[in.older_count++] = argv[++i];
            else if (strncmp(word, "--older=", 8) == 0 && word[8] != '\0')
                in.older[in.older_count++] = word + 8;
            else if (strcmp(word, "--older") == 0 || strcmp(word, "--older=") == 0)
                usage_error("--older needs a patch file", "");
            else if (strcmp(word, "--") == 0)
                options_end = true;
            else
                usage_error("unknown option ", word);
            continue;
        }
        if (named == names_of(in.form))
            usage_error("too many arguments: ", word);
        in.names[named++] = word;
    }
    if (named < names_of(in.form))
        usage_error("expected ", expected);
    if (named > names_of(in.form))
        usage_error("too many arguments: ", in.names[names_of(in.form)]);
    if (in.form != command_form::build && building != nullptr) {
        char what[128];
        snprintf(what, sizeof what, "%s is for building a patch, and %s builds none", building,
                 in.form == command_form::list ? "--list" : "--check");
        usage_error(what, "");
    }
    return in;
}

// The releases compared and the patch planned, with what the options left
// out and whether a name keeps the patch from DOS.
struct build {
    folder_list* old_files;
    folder_list* new_files;
    patch_series* series;
    patch_plan* plan;
    int old_excluded;
    int new_excluded;
    bool not_for_dos;
    char real_patch[4096]; // PATCH_FILE where it is written (check_patch_name)
};

// The work of the run, for the progress line: the bytes of the files of
// either release, and of those that only one of them has.
static void plan_run_progress(const folder_list* old_files, const folder_list* new_files,
                              const patch_series* series)
{
    int64_t sides[2] = {0, 0};
    int64_t one_side = 0;
    for (int side = 0; side < 2; ++side) {
        const folder_list* list = side == 0 ? old_files : new_files;
        const folder_list* other = side == 0 ? new_files : old_files;
        for (int i = 0; i < list->count; ++i) {
            const folder_entry& entry = list->entries[i];
            sides[side] += entry.size;
            if (!entry.is_folder && find_entry(other, entry.name) == nullptr)
                one_side += entry.size;
        }
    }
    plan_progress(sides[1], sides[0], one_side, series->count > 0 ? 2 : 1,
                  proof_steps(series));
}

static void plan_build(build& made, const arguments& in, const char* old_dir,
                       const char* new_dir, const char* patch)
{
    list_releases(old_dir, new_dir, &made.old_files, &made.new_files);
    check_release_folders(old_dir, new_dir);
    made.not_for_dos = check_patch_name(patch, old_dir, new_dir, in.force || in.dry_run,
                                        in.name_rules, made.real_patch, sizeof made.real_patch);
    made.series = read_series(in.older, in.older_count, patch);
    made.series->excluded = in.excluded;
    made.series->excluded_count = in.excluded_count;
    // What a release may hold is checked on the whole release: a file that
    // --exclude leaves out of the patch still stands in the folders of the
    // players who installed that release.
    check_original_releases(made.old_files, made.new_files);
    warn_of_kit_files(made.old_files, made.new_files);
    leave_out_of_releases(made.old_files, made.new_files, in.excluded, in.excluded_count,
                          &made.old_excluded, &made.new_excluded);
    refuse_linked_files(made.old_files, made.new_files);
    plan_run_progress(made.old_files, made.new_files, made.series);
    made.plan = plan_patch(made.old_files, made.new_files, in.keep_removed, in.name_rules);
    if (made.series->count == 0)
        refuse_empty_plan(made.plan);
}

// The patch written beside its final place, under a name that no file
// holds (its path in temporary, its name as the author gave PATCH_FILE in
// shown, size bytes each); its length.
static int32_t write_temporary(const build& made, const char* patch, char* temporary,
                               char* shown, size_t size)
{
    const char* real = made.real_patch;
    if (strlen(real) + 8 > size || strlen(patch) + 8 > size)
        fatal_error(patch, path_too_long);
    FILE* stream = nullptr;
    for (int attempt = 0; stream == nullptr; ++attempt) {
        if (attempt == 100)
            refuse("%s: no free temporary name beside it", patch);
        char suffix[8] = ".tmp";
        if (attempt > 0)
            snprintf(suffix, sizeof suffix, ".tmp%d", attempt);
        snprintf(temporary, size, "%s%s", real, suffix);
        snprintf(shown, size, "%s%s", patch, suffix);
        stream = create_new_file(temporary);
        if (stream == nullptr && errno != EEXIST)
            file_error(stat_file(shown), could_not_open_file);
    }
    track_temporary_patch(temporary);
    return write_patch_to(made.plan, stream, shown);
}

// The patch written again under its temporary name, with the marks of its
// series; its length. Made anew under the same name, as the first time:
// nothing that took the name meanwhile is written through.
static int32_t rewrite_temporary(const build& made, const char* temporary, const char* shown)
{
    file_info* old = stat_file(temporary);
    delete_file(old);
    close_file(old);
    FILE* stream = create_new_file(temporary);
    if (stream == nullptr)
        file_error(stat_file(shown), could_not_open_file);
    return write_patch_to(made.plan, stream, shown);
}

// The proved patch takes its name, in place of a file there (--force).
static void give_name(const char* temporary, const char* patch)
{
    // main calls this only after prove_patch, so an older file at patch stays untouched while the
    // new one is written and proved.
    file_info* from = stat_file(temporary);
    file_info* to = stat_file(patch);
    int32_t size = 0;
    // The old file is deleted first, because rename in the Windows C library does not replace an
    // existing file. A file too large to measure counts as present too; size is not used.
    if (stat_entry(patch, &size) != entry_kind::failed)
        delete_file(to);
    rename_file(from, to);
    // Follows the rename: until then the temporary file is still there under its own name.
    forget_temporary_patch();
    close_file(to);
    close_file(from);
}

// A dry run's patch goes once it is proved.
static void drop_temporary(const char* temporary)
{
    file_info* file = stat_file(temporary);
    delete_file(file);
    forget_temporary_patch();
    close_file(file);
}

static void report(const build& made, const arguments& in, int32_t length)
{
    const char* patch = in.names[2];
    print_summary(made.plan, patch, length, in.dry_run);
    print_notes(made.plan, patch, in.names[0], made.old_excluded, in.names[1],
                made.new_excluded, made.not_for_dos);
}

static void release(build& made, arguments& in)
{
    // The plan goes before the folder lists, since it holds pointers to both of them.
    free_patch_plan(made.plan);
    free_series(made.series);
    free_folder_list(made.new_files);
    free_folder_list(made.old_files);
    free(in.excluded);
    free(in.older);
}

int main(int argc, char** argv)
{
    guard_standard_streams();
    arguments in = read_arguments(argc, argv);
    if (in.form != command_form::build) {
        free(in.excluded);
        free(in.older);
        if (in.form == command_form::list) {
            list_patch(in.names[0]);
            return 0;
        }
        return check_patch_in(in.names[0], in.names[1]);
    }
    hold_interrupts();
    const char* patch = in.names[2];
    build made = {};
    plan_build(made, in, in.names[0], in.names[1], patch);
    // A dry run is the real run up to the name: the records that tell this
    // patch from older ones are found on the patch as written, and the
    // proof needs a patch file.
    char temporary[4096];
    char shown[4096];
    int32_t length = write_temporary(made, patch, temporary, shown, sizeof temporary);
    scratch_folder scratch;
    open_scratch(&scratch, temporary, patch, made.plan, made.series);
    if (mark_series(&scratch, made.plan, made.series))
        length = rewrite_temporary(made, temporary, shown);
    refuse_empty_plan(made.plan);
    prove_patch(&scratch);
    close_scratch(&scratch);
    if (in.dry_run)
        drop_temporary(temporary);
    else
        give_name(temporary, made.real_patch);
    report(made, in, length);
    release(made, in);
    return 0;
}
