// What patcher would do with a patch in a game folder (--check), found by
// patcher's own survey and checks.
#include "folder_check.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include "apply_engine.h"
#include "file_access.h"
#include "host_system.h"
#include "intent_file.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "preflight.h"
#include "refusal.h"
#include "run_plan.h"

// Says the reason and gives back 1, so that a caller can return it or store it as its status in
// one step. Both strings go along each time: a reason that needs one passes "" for a last "%s".
static int would_not(const char* format, const char* first, const char* second)
{
    say_line(format, first, second);
    return 1;
}

// The kind of run that plan_run finds decides the answer: an interrupted run or a removal comes
// before an apply, and the needs of the apply are checked only when the patch named is also the
// latest.
int check_patch_in(const char* path, const char* game_dir)
{
    char full[4096];
    if (!full_path(path, full, sizeof full))
        file_error(stat_file(path), could_not_open_file);
    const char* name = last_name_part(full);
    if (!has_suffix(name, patch_suffix))
        return would_not("%s: patcher finds only patch files whose names end in \"pat\"%s", path,
                         "");
    // Opened and closed again just to learn that it can be read; if not, the run ends here, before
    // the survey.
    DIR* listed = opendir(game_dir);
    if (listed == nullptr)
        file_error(stat_file(game_dir), could_not_open_directory);
    closedir(listed);
    // The game's folder as patcher, run there, would name it and its files.
    char folder[4096];
    // Room for "/", "." and the null: "game" becomes "game/.", which takes 4 + 3 = 7 bytes.
    if (strlen(game_dir) + 3 > sizeof folder)
        fatal_error(game_dir, path_too_long);
    concat_path(folder, game_dir, ".");

    run_plan run = plan_run(folder, full);
    patchdata* data = run.data;
    int status = 0;
    if (run.kind == run_kind::finish) {
        printf("The folder holds the intent file %s of an interrupted run.\n", intent_name);
        status = would_not("patcher would finish the interrupted run in %s first, not apply "
                           "%s",
                           game_dir, name);
    } else if (run.kind == run_kind::removal) {
        // The patch named is in the survey: there is a latest patch.
        say_run(run);
        const char* applied = data->applied->name;
        status = strcmp(applied, name) == 0
                     ? would_not("patcher would take %s for applied in %s and offer to remove it",
                                 name, game_dir)
                     : would_not("patcher would offer to remove %s, whose name sorts after %s",
                                 applied, name);
    } else {
        say_run(run);
        // With B.pat named and C.pat unapplied in the folder, the latest is C.pat. The checks
        // further down are then skipped, as they would speak of another patch.
        const char* latest = data->latest->name;
        if (strcmp(latest, name) != 0) {
            status = would_not("patcher would apply %s, whose name sorts after %s", latest, name);
        } else if (data->applied != nullptr) {
            // What the apply then finds is what the removal leaves; of that
            // the removal's own needs can be known beforehand.
            file_info* applied = data->applied;
            // One run of two walks, the removal before the apply. The count must agree with the
            // walks filled in, since intent_length is given the plan as a whole.
            intent plan;
            plan.count = 2;
            plan_walk(&plan.walks[0], walk_kind::removal, applied,
                      validate_patch(applied, folder));
            plan_walk(&plan.walks[1], walk_kind::apply, data->latest,
                      validate_patch(data->latest, folder));
            if (!check_removal_needs(applied, folder, 0, 0, intent_length(plan), data->latest))
                status = would_not("patcher could not remove %s in %s", applied->name,
                                   game_dir);
        } else {
            file_info* patch = data->latest;
            intent plan;
            plan.count = 1;
            plan_walk(&plan.walks[0], walk_kind::apply, patch, validate_patch(patch, folder));
            // Asked first: the needs of the apply are looked at only when the folder's files are
            // those that the patch expects.
            if (!is_patch_unapplied(patch, folder, true)) {
                printf("Cannot apply patch! Missing or unexpected version of binaries found.\n");
                status = would_not("patcher would refuse %s in %s", name, game_dir);
            } else {
                if (!check_apply_needs(patch, folder, 0, 0, intent_length(plan)))
                    status = would_not("patcher would refuse %s in %s", name, game_dir);
            }
        }
    }
    if (status == 0)
        printf("patcher would apply %s in %s.\n", name, game_dir);
    // Freed last, because the names of the applied and the latest patch in the messages above come
    // from data.
    free_patchdata(data);
    return status;
}
