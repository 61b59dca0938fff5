#include "patch_driver.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apply_engine.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "preflight.h"
#include "progress_line.h"
#include "target_limits.h"
#include "unapply_engine.h"


// What runs once per run (the survey, the question, the order of the walks)
// is marked cold, which has the compiler build it for size: the DOS program
// keeps room in its code segment for the walks that run per record.

// Checks an open patch file's header and every record, so that a hostile or
// malformed patch stops the run before anything changes. The answer is
// validate_patch's.
static uint32_t check_patch(file_info* patch, const char* dir, bool* applied, bool checked)
{
    verify_patch_header(patch);
    return validate_patch(patch, dir, applied, checked);
}

__attribute__((cold)) const char* last_name_part(const char* path)
{
    const char* part = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            part = c + 1;
    return part;
}

// The object of the extra patch, shown as it would be in the folder.
__attribute__((cold)) static file_info* stat_file_shown_as(const char* path, const char* shown)
{
    file_info* file = stat_file(path);
    file->name = file->path + (shown - path);
    return file;
}

// The folder's list with the extra patch in it: in place of the entry of
// that name, else behind the others.
__attribute__((cold)) static void put_extra(dirlist* list, const char* extra)
{
    const char* name = last_name_part(extra);
    for (int i = 0; i < list->count; ++i)
        if (names_same_file(list->entries[i]->name, name, names_cut_to_8_3)) {
            close_file(list->entries[i]);
            list->entries[i] = stat_file_shown_as(extra, name);
            return;
        }
    file_info** grown = static_cast<file_info**>(
        malloc(sizeof(file_info*) * static_cast<size_t>(list->count + 1)));
    if (grown == nullptr)
        fatal_error(extra, not_enough_memory);
    memcpy(grown, list->entries, sizeof(file_info*) * static_cast<size_t>(list->count));
    free(list->entries);
    list->entries = grown;
    list->entries[list->count++] = stat_file_shown_as(extra, name);
}

// Whether the record keeps this object as one of the run's patches.
__attribute__((cold)) static bool holds(const patchdata& data, const file_info* patch)
{
    return patch != nullptr && (patch == data.latest || patch == data.applied ||
                                patch == data.run_patches[0] || patch == data.run_patches[1]);
}

patchdata* examine_patches(const char* dir)
{
    return examine_patches_with(dir, nullptr);
}

patchdata* examine_patches_with(const char* dir, const char* extra)
{
    patchdata* data = static_cast<patchdata*>(malloc(sizeof(patchdata)));
    if (data == nullptr)
        fatal_error(dir, not_enough_memory);
    data->dir = dir;
    data->applied = nullptr;
    data->latest = nullptr;
    data->run_patches[0] = data->run_patches[1] = nullptr;
    data->run_checks[0] = data->run_checks[1] = 0;
    data->interrupted = read_intent(dir, &data->run);

    file_info* folder = stat_file(dir);
    dirlist* list = list_dir(folder, patch_suffix);
    close_file(folder);
    if (extra != nullptr)
        put_extra(list, extra);
    reserve_files(dir, list->entries, list->count);

    // The survey opens and checks each patch once; the record keeps the
    // objects of the winners, open, with their checks, for the walks of the
    // run. Only those stay open: each open stream takes a handle and a
    // buffer, and a folder may hold many patches. With an intent file no
    // patch counts as applied: the interrupted run decides what is left to
    // do.
    file_info* latest = nullptr;
    file_info* applied = nullptr;
    bool by_name[2] = {false, false};
    for (int i = 0; i < list->count; ++i) {
        file_info* entry = list->entries[i];
        // The one handle that every walk of the run reads the patch through,
        // where the system can, with no other program writing the file.
        open_file_denying_writes(entry);
        const char* name = entry->name;
        printf("Found patch %s\n", name);
        // The applied check shares validation's walk, where it is asked.
        bool ask_applied = !data->interrupted &&
                           (applied == nullptr || strcmp(name, applied->name) > 0);
        bool is_applied = false;
        // The check of the intent file is computed here only for an
        // interrupted run, which compares it; the walks of a new run
        // compute it for their patches.
        uint32_t check =
            check_patch(entry, dir, ask_applied ? &is_applied : nullptr, data->interrupted);
        file_info* earlier_latest = latest;
        file_info* earlier_applied = applied;
        if (latest == nullptr || strcmp(name, latest->name) > 0)
            latest = entry;
        if (ask_applied && is_applied)
            applied = entry;
        // A walk takes the patch of its name, else one of its size and
        // check: the system may show the name otherwise (a long name that
        // DOS lists as its 8.3 alias).
        for (int w = 0; data->interrupted && w < data->run.count; ++w) {
            const intent_walk& walk = data->run.walks[w];
            bool named = names_same_file(entry->name, walk.name, names_cut_to_8_3);
            if (named ? !by_name[w]
                      : data->run_patches[w] == nullptr && recorded_size(entry) == walk.size &&
                            check == walk.check) {
                data->run_patches[w] = entry;
                data->run_checks[w] = check;
                by_name[w] = named;
            }
        }
        file_info* seen[] = {earlier_latest, earlier_applied, entry};
        for (file_info* candidate : seen)
            if (candidate != nullptr && !holds(*data, candidate) && candidate != latest &&
                candidate != applied)
                close_file_stream(candidate);
    }
    data->latest = latest;
    data->applied = applied;
    // The record owns the winners now.
    for (int i = 0; i < list->count; ++i)
        if (holds(*data, list->entries[i]))
            list->entries[i] = nullptr;
    free_dirlist(list);
    return data;
}

__attribute__((cold)) void free_patchdata(patchdata* data)
{
    // One object may stand in several places of the record.
    file_info* owned[] = {data->applied, data->latest, data->run_patches[0],
                          data->run_patches[1]};
    for (int i = 0; i < 4; ++i) {
        bool first = owned[i] != nullptr;
        for (int j = 0; j < i && first; ++j)
            first = owned[j] != owned[i];
        if (first)
            close_file(owned[i]);
    }
    free(data);
    release_reserved_files();
}

// How an apply stands in its run.
enum class apply_role {
    alone,       // the run's only walk: its intent file is written before it
    second_walk, // after a removal: a refusal deletes the run's intent file,
                 // since the folder is then as a refusal leaves it
    finishing,   // the rest of an interrupted apply: a refusal keeps the
                 // intent file, the run is still to be finished
};

// An apply refused; reason as for refuse.
[[noreturn]] __attribute__((cold)) static void refuse_apply(patchdata data, apply_role role,
                                                           const char* reason)
{
    if (role == apply_role::second_walk)
        remove_intent(data.dir);
    if (reason != nullptr)
        refuse_run("%s", reason);
    refuse_run(nullptr);
}

// The apply of a patch; redo: a finishing run's position in it.
__attribute__((cold)) static walk_report apply_latest(patchdata data, file_info* patch,
                                                      apply_role role,
                                                      const walk_position* redo)
{
    // The intent file's line has the same length whatever the check; the
    // check comes from the needs' walk, before the line is written.
    intent run;
    run.count = 1;
    if (role == apply_role::alone)
        plan_walk(&run.walks[0], walk_kind::apply, patch, 0);
    int32_t beside = role == apply_role::alone ? intent_length(run) : 0;
    // The check of the files shares the needs' walk; a finishing run has
    // checked the folder against its position, and its needs, already.
    bool unexpected = false;
    if (redo == nullptr &&
        !check_apply_needs(patch, data.dir, 0, 0, beside, &unexpected,
                           role == apply_role::alone ? &run.walks[0].check : nullptr))
        // This message is the tool's text to the letter, without a line end.
        refuse_apply(data, role,
                     unexpected ? "Cannot apply patch! Missing or unexpected version of binaries "
                                  "found."
                                : nullptr);
    // The apply is the run's first walk, or its second after a removal.
    int walk = role == apply_role::alone ? 0 : redo != nullptr ? redo->walk : 1;
    if (role == apply_role::alone)
        write_intent(data.dir, run);
    // The apply that follows a removal begins a part of the run.
    if (role == apply_role::second_walk)
        record_position(walk_position{1, patch_header_length, 0, 0});
    return apply_patch_at(patch, data.dir, walk, redo, redo != nullptr ? data.settled_until : 0);
}

// The removal of the applied patch, with its intent file written first;
// also_applies: the latest patch is applied after it in the same run.
__attribute__((cold)) static walk_report remove_applied(patchdata data, bool also_applies)
{
    intent run;
    run.count = also_applies ? 2 : 1;
    plan_walk(&run.walks[0], walk_kind::removal, data.applied, 0);
    if (also_applies)
        plan_walk(&run.walks[1], walk_kind::apply, data.latest, 0);
    if (!check_removal_needs(data.applied, data.dir, 0, 0, intent_length(run),
                             also_applies ? data.latest : nullptr, &run.walks[0].check,
                             also_applies ? &run.walks[1].check : nullptr))
        refuse_run(nullptr);
    write_intent(data.dir, run);
    return unapply_patch_at(data.applied, data.dir, 0, nullptr, 0);
}

__attribute__((cold)) walk_report do_upgrade(patchdata data)
{
    walk_report report = {0, 0, 0};
    if (data.applied != nullptr)
        report = remove_applied(data, true);
    report.add(apply_latest(data, data.latest,
                            data.applied != nullptr ? apply_role::second_walk : apply_role::alone,
                            nullptr));
    remove_intent(data.dir);
    return report;
}

__attribute__((cold)) walk_report do_downgrade(patchdata data)
{
    walk_report report = remove_applied(data, false);
    remove_intent(data.dir);
    return report;
}

// Finishing an interrupted run happens rarely and once: built small.
__attribute__((cold)) void find_finish(patchdata* data)
{
    const intent& run = data->run;
    for (int w = 0; w < run.count; ++w) {
        file_info* patch = data->run_patches[w];
        if (patch != nullptr) {
            intent_walk now;
            plan_walk(&now, run.walks[w].kind, patch, data->run_checks[w]);
            if (now.size != run.walks[w].size || now.check != run.walks[w].check)
                patch = nullptr;
        }
        if (patch == nullptr) {
            refuse_run("Cannot finish the interrupted upgrade! Patch %s is missing or has changed.\n",
                   run.walks[w].name);
        }
    }
}

// The folder against the interrupted run's position, and what the rest of
// the run needs, before the finishing run's first change.
__attribute__((cold)) static finish_point check_position(const patchdata& data)
{
    const walk_position& position = data.run.position;
    planned_walk walk = {data.run.walks[position.walk].kind, data.run_patches[position.walk]};
    char culprit[work_buffer_size];
    file_info* then_apply =
        data.run.walks[position.walk].kind == walk_kind::removal && data.run.count == 2
            ? data.run_patches[1]
            : nullptr;
    finish_point point = check_finish_point(walk, position, data.dir, culprit, then_apply);
    if (point.kind == finish_kind::not_recorded)
        refuse_run("Cannot finish the interrupted upgrade! File '%s' is damaged.\n",
                   intent_file_path());
    if (point.kind == finish_kind::no_fit)
        refuse_run("Cannot finish the interrupted upgrade! File '%s' is not as the interrupted run "
                   "left it.\n",
                   culprit);
    if (!point.needs_met)
        refuse_run(nullptr);
    return point;
}

__attribute__((cold)) void report_interrupted(patchdata data)
{
    int walk = data.run.position.walk;
    bool removal = data.run.walks[walk].kind == walk_kind::removal;
    printf("%s patch %s was interrupted; this run finishes it", removal ? "Removing" : "Applying",
           data.run_patches[walk]->name);
    if (removal && data.run.count == 2)
        printf(" and applies patch %s", data.run_patches[1]->name);
    printf(".\n");
}

__attribute__((cold)) walk_report do_finish(patchdata data)
{
    if (!check_intent_writable(data.dir))
        refuse_run(nullptr);
    data.settled_until = check_position(data).settled_until;
    const walk_position& position = data.run.position;
    file_info* patch = data.run_patches[position.walk];
    walk_report report = {0, 0, 0};
    if (data.run.walks[position.walk].kind == walk_kind::removal) {
        report = unapply_patch_at(patch, data.dir, 0, &position, data.settled_until);
        if (data.run.count == 2)
            report.add(apply_latest(data, data.run_patches[1], apply_role::second_walk, nullptr));
    } else {
        report = apply_latest(data, patch, apply_role::finishing, &position);
    }
    remove_intent(data.dir);
    return report;
}

__attribute__((cold)) char get_option(const char* accepted)
{
    char line[work_buffer_size];
    int stored = 0;
    bool last_accepted = false;
    // The prompt stands before the answer is read. A terminal echoes the
    // answer with its line end; an answer from elsewhere leaves the line of
    // the prompt open.
    fflush(stdout);
    if (!is_terminal(stdin))
        hold_progress_line();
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

__attribute__((cold)) dirlist* list_dir(const file_info* dir, const char* suffix)
{
    DIR* stream = opendir(dir->path);
    if (stream == nullptr)
        file_error(dir, could_not_open_directory);
    int counted = 0;
    for (dirent* entry = readdir(stream); entry != nullptr; entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix))
            ++counted;
    closedir(stream);

    stream = opendir(dir->path);
    if (stream == nullptr)
        file_error(dir, could_not_open_directory);
    dirlist* list = static_cast<dirlist*>(malloc(sizeof(dirlist)));
    file_info** entries = static_cast<file_info**>(
        malloc(sizeof(file_info*) * static_cast<size_t>(counted > 0 ? counted : 1)));
    if (list == nullptr || entries == nullptr)
        fatal_error(dir->name, not_enough_memory);
    int stored = 0;
    // Entries that appeared since the first pass beyond its count are left out.
    for (dirent* entry = readdir(stream); entry != nullptr && stored < counted;
         entry = readdir(stream))
        if (suffix == nullptr || has_suffix(entry->d_name, suffix)) {
            char path[work_buffer_size];
            size_t at = strlen(dir->path) + 1;
            if (at + strlen(entry->d_name) >= sizeof path)
                fatal_error(entry->d_name, path_too_long);
            concat_path(path, dir->path, entry->d_name);
            file_info* file = stat_file(path);
            file->name = file->path + at;
            entries[stored++] = file;
        }
    closedir(stream);
    list->count = stored;
    list->entries = entries;
    return list;
}

__attribute__((cold)) void free_dirlist(dirlist* list)
{
    for (int i = 0; i < list->count; ++i)
        if (list->entries[i] != nullptr)
            close_file(list->entries[i]);
    free(list->entries);
    free(list);
}
